// prefs_t, ReadIni and WriteIni against the configuration file, and the
// "[ports]" section that names a device for a port.
#include "setup.h"

#include <charconv>
#include <clocale>
#include <cstdio>

#include <gtest/gtest.h>

#include "inifile.h"
#include "kdrdiag.h"
#include "kdrwser.h"
#include "prefscopy.h"
#include "ptypair.h"
#include "settings_fixture.h"

namespace {

// The exact bytes WriteIni produces from a default prefs_t when no file exists: [serial] then
// [general], each closed by a blank line. Later tests build their expected files on it.
const char firstRunFile[] = "[serial]\n"
                            "port=1\n"
                            "baud=19200\n"
                            "parity=None\n"
                            "wordlen=8\n"
                            "stopbits=1\n"
                            "auto_connect=0\n"
                            "\n"
                            "[general]\n"
                            "enable_countdown=0\n"
                            "countdown=30\n"
                            "\n";

class Prefs : public ScratchDir {
protected:
    // Every test uses this one name in its scratch directory, so File() and Path("orvel.ini") name
    // the same file.
    std::string File() const { return Path("orvel.ini"); }
};

TEST_F(Prefs, ConstructionDefaults)
{
    prefs_t p;
    // PersistedPrefs renders the fields that reach the file as one line. Baud and parity are
    // codes, and baud code 3 is the one written as baud=19200 in firstRunFile.
    EXPECT_EQ(PersistedPrefs(p),
              "port=1 baud=3 parity=0 wordlen=8 stop=0 auto=0 enable=0 countdown=30");
    // The OR is zero only when all three spare integers are zero.
    EXPECT_EQ(p.spare_int1 | p.spare_int2 | p.spare_int3, 0);
    // The spare flags start true on construction; the missing-file test below shows ReadIni sets
    // them false.
    EXPECT_TRUE(p.spare_flag1 && p.spare_flag2);
    EXPECT_EQ(p.spare_rect, (rect_t{0, 0, 0, 0}));
    EXPECT_EQ(p.log_file, "log.dat");
    EXPECT_EQ(p.serial.dev_name, "/dev/cua0");
    EXPECT_EQ(p.serial.com_name, "COM1");
    for (int v : p.spare_serial)
        EXPECT_EQ(v, 0);
}

TEST_F(Prefs, FirstRunWritesTheTwelveLinesAndReadsBackTheDefaults)
{
    prefs_t p;
    // WriteIni returns 1 here. The failure test below shows it returns 1 also when nothing could
    // be saved, so the file bytes are what is checked.
    EXPECT_EQ(WriteIni(File(), p), 1);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), firstRunFile);
    prefs_t back;
    EXPECT_EQ(ReadIni(File(), back), 1);
    EXPECT_EQ(PersistedPrefs(back), PersistedPrefs(p));
}

// The file name is the file system's bytes, whatever their encoding: a
// Latin-1 name (no UTF-8) is written and read under that very name.
TEST_F(Prefs, FileNameIsTakenByteForByte)
{
    const std::string name = "m\xe9sures.ini";
    prefs_t p;
    p.port = 6;
    EXPECT_EQ(WriteIni(Path(name), p), 1);
    // A single listed name shows the file was created under exactly these bytes and that no
    // temporary file remained.
    EXPECT_EQ(Listing(), name + " ");
    prefs_t back;
    EXPECT_EQ(ReadIni(Path(name), back), 1);
    EXPECT_EQ(back.port, 6);
}

TEST_F(Prefs, MissingFileReadsAsMissingKeysAndLeavesUnpersistedFields)
{
    prefs_t p;
    p.serial.dev_name = "/dev/cua4";
    p.serial.com_name = "COM5";
    p.log_file = "other.dat";
    p.spare_rect = rect_t{1, 2, 3, 4};
    p.spare_serial[2] = 9;
    p.spare_int2 = 5;
    // A missing file is not an error: ReadIni returns 1 and applies the missing-key rule to each
    // persisted key.
    EXPECT_EQ(ReadIni(File(), p), 1);
    EXPECT_EQ(PersistedPrefs(p),
              "port=0 baud=3 parity=0 wordlen=8 stop=0 auto=0 enable=0 countdown=30");
    // The device and COM names, the log file and spare_rect are left as they were by reading.
    EXPECT_EQ(p.serial.dev_name, "/dev/cua4");
    EXPECT_EQ(p.serial.com_name, "COM5");
    EXPECT_EQ(p.log_file, "other.dat");
    EXPECT_EQ(p.spare_rect, (rect_t{1, 2, 3, 4}));
    // spare_serial, the spare integers and the spare flags, by contrast, are reset by ReadIni.
    EXPECT_EQ(p.spare_serial[2], 0);
    EXPECT_EQ(p.spare_int2, 0);
    EXPECT_FALSE(p.spare_flag1 || p.spare_flag2);
}

TEST_F(Prefs, RoundTrips)
{
    // Each case writes these values, reads the file into a fresh record and compares. readBack
    // holds the result where reading changes a value. Port 16 comes back as 1 because reading
    // keeps ports 0 to 8 only; port=9 and port=-1 in the rule table also give 1.
    struct {
        int port, baud, parity, wordlen, stop;
        bool autoConnect, enable;
        int countdown;
        const char *readBack; // nullptr: the same record
    } cases[] = {
        {8, 5, 2, 7, 1, true, true, 60, nullptr},
        {0, 0, 1, 8, 0, false, true, 1, nullptr},
        // The setup page allows ports up to 16; the file keeps it, reading gives 1.
        {16, 4, 0, 8, 0, false, false, 30,
         "port=1 baud=4 parity=0 wordlen=8 stop=0 auto=0 enable=0 countdown=30"},
        // Codes outside their tables are stored empty and read as the defaults.
        {1, 9, -1, 8, 0, false, false, 30,
         "port=1 baud=3 parity=0 wordlen=8 stop=0 auto=0 enable=0 countdown=30"},
    };
    for (const auto &c : cases) {
        prefs_t p;
        p.port = c.port;
        p.baud_code = c.baud;
        p.parity_code = c.parity;
        p.wordlen = c.wordlen;
        p.stop_code = c.stop;
        p.auto_connect = c.autoConnect;
        p.enable_countdown = c.enable;
        p.countdown = c.countdown;
        // Each case writes over the previous case's file; the return values are not checked here.
        WriteIni(File(), p);
        prefs_t back;
        ReadIni(File(), back);
        // A null readBack expects the written record back unchanged.
        EXPECT_EQ(PersistedPrefs(back), c.readBack ? c.readBack : PersistedPrefs(p));
    }
}

// Every rule of the key table: one file, one field, one expected value.
struct RuleCase {
    // A file body written verbatim, so a case can hold text WriteIni would never produce.
    const char *file;
    // Exactly one of intField and boolField is set in each case; which one is set decides how the
    // value is read back.
    int prefs_t::*intField;
    bool prefs_t::*boolField;
    // The value expected after ReadIni, with a bool counted as 0 or 1.
    int expected;
};

// From the cases: section and key names match without regard to case, but a blank before '=' makes
// a different key. Blanks and tabs after '=' are skipped, while a trailing blank spoils a number
// (baud=9600 with a trailing blank gives code 3, not 2). A value that is empty or not a number
// reads like a missing key, while a number out of range takes the default (port 9 gives 1, port
// abc gives 0). Each key counts only in its own section.
const RuleCase rules[] = {
    {"[serial]\nport=0\n", &prefs_t::port, nullptr, 0},
    {"[serial]\nport=8\n", &prefs_t::port, nullptr, 8},
    {"[serial]\nport=9\n", &prefs_t::port, nullptr, 1},
    {"[serial]\nport=-1\n", &prefs_t::port, nullptr, 1},
    {"[serial]\nport=abc\n", &prefs_t::port, nullptr, 0},
    {"[serial]\nport=\n", &prefs_t::port, nullptr, 0},
    {"[serial]\nbaud=1\n", &prefs_t::port, nullptr, 0},
    {"[serial]\nport = 5\n", &prefs_t::port, nullptr, 0},
    {"[serial]\nport=99999999999\n", &prefs_t::port, nullptr, 1},
    {"[SERIAL]\nPORT=4\n", &prefs_t::port, nullptr, 4},
    {"[serial]\nbaud=115200\n", &prefs_t::baud_code, nullptr, 5},
    {"[serial]\nbaud=1200\n", &prefs_t::baud_code, nullptr, 0},
    {"[serial]\nbaud= 9600\n", &prefs_t::baud_code, nullptr, 2},
    {"[serial]\nbaud=\t 2400\n", &prefs_t::baud_code, nullptr, 1},
    {"[serial]\nbaud=9600 \n", &prefs_t::baud_code, nullptr, 3},
    {"[serial]\nbaud=fast\n", &prefs_t::baud_code, nullptr, 3},
    {"[serial]\nbaud=4800\n", &prefs_t::baud_code, nullptr, 3},
    {"[serial]\nBaud=57600\n", &prefs_t::baud_code, nullptr, 4},
    {"[serial]\n", &prefs_t::baud_code, nullptr, 3},
    {"[serial]\nparity=Even\n", &prefs_t::parity_code, nullptr, 2},
    {"[serial]\nparity=e\n", &prefs_t::parity_code, nullptr, 2},
    {"[serial]\nparity=  odd\n", &prefs_t::parity_code, nullptr, 1},
    {"[serial]\nparity=None\n", &prefs_t::parity_code, nullptr, 0},
    {"[serial]\nparity=Mark\n", &prefs_t::parity_code, nullptr, 0},
    {"[serial]\nparity=\n", &prefs_t::parity_code, nullptr, 0},
    {"[serial]\n", &prefs_t::parity_code, nullptr, 0},
    {"[serial]\nwordlen=7\n", &prefs_t::wordlen, nullptr, 7},
    {"[serial]\nwordlen=9\n", &prefs_t::wordlen, nullptr, 8},
    {"[serial]\nwordlen=6\n", &prefs_t::wordlen, nullptr, 8},
    {"[serial]\n", &prefs_t::wordlen, nullptr, 8},
    {"[serial]\nstopbits=2\n", &prefs_t::stop_code, nullptr, 1},
    {"[serial]\nstopbits=1\n", &prefs_t::stop_code, nullptr, 0},
    {"[serial]\nstopbits=3\n", &prefs_t::stop_code, nullptr, 0},
    {"[serial]\nstopbits=0\n", &prefs_t::stop_code, nullptr, 0},
    {"[serial]\n", &prefs_t::stop_code, nullptr, 0},
    {"[serial]\nauto_connect=1\n", nullptr, &prefs_t::auto_connect, 1},
    {"[serial]\nauto_connect=2\n", nullptr, &prefs_t::auto_connect, 1},
    {"[serial]\nauto_connect=yes\n", nullptr, &prefs_t::auto_connect, 0},
    {"[general]\nauto_connect=1\n", nullptr, &prefs_t::auto_connect, 0},
    {"[general]\nenable_countdown=1\n", nullptr, &prefs_t::enable_countdown, 1},
    {"[general]\nenable_countdown=true\n", nullptr, &prefs_t::enable_countdown, 0},
    {"[general]\n", nullptr, &prefs_t::enable_countdown, 0},
    {"[general]\ncountdown=60\n", &prefs_t::countdown, nullptr, 60},
    {"[general]\ncountdown=1\n", &prefs_t::countdown, nullptr, 1},
    {"[general]\ncountdown=61\n", &prefs_t::countdown, nullptr, 30},
    {"[general]\ncountdown=0\n", &prefs_t::countdown, nullptr, 30},
    {"[serial]\ncountdown=10\n", &prefs_t::countdown, nullptr, 30},
    // Reading stops at a line that begins with a TAB: later keys are missing.
    {"[general]\ncountdown=10\n\tx=1\n[serial]\nport=3\n", &prefs_t::port, nullptr, 0},
};

TEST_F(Prefs, EveryReadingRule)
{
    // Baud rates map to codes 0 to 5 in the order 1200, 2400, 9600, 19200, 57600, 115200, and a
    // rate outside the table, such as 4800, gives 3. wordlen keeps only 7 or 8. stopbits=2 gives
    // code 1 and any other value 0. auto_connect is true for any nonzero number. countdown keeps 1
    // to 60 and otherwise reads 30.
    for (const RuleCase &r : rules) {
        WriteBytes(Path("orvel.ini"), r.file);
        prefs_t p;
        // Whatever ReadIni prints to standard output for these malformed files is captured and
        // dropped, keeping the test log readable.
        testing::internal::CaptureStdout();
        ReadIni(File(), p);
        testing::internal::GetCapturedStdout();
        // The member pointer that is set picks the field; a bool is widened to 0 or 1 to compare
        // with expected.
        int got = r.intField ? p.*r.intField : int(p.*r.boolField);
        // Printing the file body names the failing case among the many in one loop.
        EXPECT_EQ(got, r.expected) << r.file;
    }
}

TEST_F(Prefs, UnknownContentSurvivesWriteIni)
{
    // A hand-edited file with a comment before any section, a '#' comment, mixed-case names,
    // unknown keys and two sections the program does not own.
    WriteBytes(Path("orvel.ini"), "; my settings\n"
                                  "[Serial]\n"
                                  "port = 3\n"
                                  "# meter on the bench\n"
                                  "BAUD=9600\n"
                                  "extra=kept\n"
                                  "[ports]\n"
                                  "COM1=/dev/ttyUSB0\n"
                                  "[other]\n"
                                  "a=b\n");
    prefs_t p;
    ReadIni(File(), p);
    EXPECT_EQ(p.port, 0); // "port " is another key
    p.countdown = 45;
    // WriteIni keeps every line it does not own, in order. It turns the '#' comment into a ';'
    // line placed right after the section header and adds a blank line before each section header.
    // It appends missing keys at the end of their section and adds the missing [general] section
    // last. The "port = 3" line stays, and port=0 is added beside it, since reading took that line
    // for another key.
    WriteIni(File(), p);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), "; my settings\n"
                                            "\n"
                                            "[Serial]\n"
                                            "; meter on the bench\n"
                                            "port = 3\n"
                                            "BAUD=9600\n"
                                            "extra=kept\n"
                                            "port=0\n"
                                            "parity=None\n"
                                            "wordlen=8\n"
                                            "stopbits=1\n"
                                            "auto_connect=0\n"
                                            "\n"
                                            "[ports]\n"
                                            "COM1=/dev/ttyUSB0\n"
                                            "\n"
                                            "[other]\n"
                                            "a=b\n"
                                            "\n"
                                            "[general]\n"
                                            "enable_countdown=0\n"
                                            "countdown=45\n"
                                            "\n");
}

// A configuration that cannot be saved leaves the old file whole and the
// record as it was.
ssize_t FullDisk(int, const void *, size_t)
{
    // Has write()'s signature and fails every call with ENOSPC, as a full disk does.
    errno = ENOSPC;
    return -1;
}

TEST_F(Prefs, FailedSaveKeepsOldFileAndValues)
{
    WriteBytes(Path("orvel.ini"), firstRunFile);
    prefs_t p;
    p.port = 5;
    // Only the write slot is replaced; fsync, close and rename stay the real system calls.
    const IniWriteOps full = {FullDisk, ::fsync, ::close, ::rename};
    IniSetWriteOps(&full);
    // WriteIni returns 1 even though nothing was saved, so the checks below look at the file
    // itself.
    EXPECT_EQ(WriteIni(File(), p), 1);
    // nullptr restores the default operations; without it every later write in this process would
    // fail.
    IniSetWriteOps(nullptr);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), firstRunFile);
    EXPECT_EQ(p.port, 5);
    // Only the old file is listed: the failed save left no partial or temporary file.
    EXPECT_EQ(Listing(), "orvel.ini ");

    // A directory that is not there: nothing is written, nothing breaks.
    EXPECT_EQ(WriteIni(Path("missing/orvel.ini"), p), 1);
    // The missing directory is not created either.
    EXPECT_EQ(Listing(), "orvel.ini ");
}

// ---------------------------------------------------------------------------
// "[ports]"
// ---------------------------------------------------------------------------

TEST_F(Prefs, PortDevicePaths)
{
    // Section and key names match without regard to case. An empty value, a blank before '=' and
    // an absent key all mean no device is named. Blanks after '=' are skipped.
    WriteBytes(Path("orvel.ini"), "[Ports]\n"
                                  "COM1=/dev/ttyUSB0\n"
                                  "com2=/dev/serial/by-id/usb-meter\n"
                                  "COM3=\n"
                                  "COM4= \t/dev/ttyACM0\n"
                                  "COM5 =/dev/ttyS9\n");
    const std::string file = Path("orvel.ini");
    struct {
        int port;
        const char *path; // nullptr: none named
    } cases[] = {{1, "/dev/ttyUSB0"}, {2, "/dev/serial/by-id/usb-meter"},
                 {3, nullptr},        {4, "/dev/ttyACM0"},
                 {5, nullptr},        {6, nullptr}};
    for (const auto &c : cases) {
        // path starts as a marker, so the check can see it is left untouched when no device is
        // named.
        std::string path = "unchanged";
        EXPECT_EQ(GetPortDevicePath(file, c.port, path), c.path != nullptr) << c.port;
        EXPECT_EQ(path, c.path ? c.path : "unchanged") << c.port;
    }
    std::string path;
    // A file that does not exist names no device.
    EXPECT_FALSE(GetPortDevicePath(Path("missing.ini"), 1, path));
}

TEST_F(Prefs, ResolverReadsTheFileAtEveryOpen)
{
    // The pty's slave side is a real terminal device, so opening it can succeed.
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    const std::string file = Path("orvel.ini");
    WriteBytes(file, "[ports]\nCOM7=" + Path("no-such-device") + "\n");
    // The resolver is handed the file name as its context. The const_cast only fits the pointer to
    // the parameter type. The string must outlive every open made while the resolver is set.
    KDRSetPortResolver(ResolveIniPortName, const_cast<std::string *>(&file));

    KDRW32SerialData block;
    KDRW32Serial_InitData(&block);
    block.portNum = 7;
    // COM7 is mapped to a path that does not exist, so the open fails rather than using another
    // device.
    EXPECT_EQ(KDRW32Serial_InitPort(&block), KDR_INVALID_SERIAL_PORT);

    // A mapping written while the program runs counts at the next open.
    WriteBytes(file, "[ports]\nCOM7=" + pty.slavePath() + "\n");
    EXPECT_EQ(KDRW32Serial_InitPort(&block), KDR_NO_ERROR);
    // Closing the handle lets the same block be opened again below.
    KDRPortClose(&block.hComm);

    // A device path too long for the link fails the open instead of
    // falling back to the default port.
    WriteBytes(file, "[ports]\nCOM7=/dev/" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(KDRW32Serial_InitPort(&block), KDR_INVALID_SERIAL_PORT);
    // Clearing the resolver before the test ends keeps later opens from reading a file that
    // TearDown removes.
    KDRSetPortResolver(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// "[record]" and "[alarm]"
// ---------------------------------------------------------------------------

// Two decimals with a decimal point, whatever the locale.
std::string Hundredths(double v)
{
    char text[32];
    // std::to_chars ignores the C locale, so a comma locale cannot turn the point into a comma
    // here; 72.5 gives "72.50". An error gives an empty string.
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(text, end) : "";
}

// The recording and alarm fields in one line.
std::string RecordAndAlarm(const prefs_t &p)
{
    // to_string of a bool gives 0 or 1, and any source other than leq and rolling prints as level.
    return "record=" + std::to_string(p.record_enabled) + "," + p.record_folder + "," +
           std::to_string(p.record_interval) + " alarm=" + std::to_string(p.alarm_enabled) + "," +
           Hundredths(p.alarm_limit) + "," +
           (p.alarm_source == ALARM_SOURCE_LEQ       ? "leq"
            : p.alarm_source == ALARM_SOURCE_ROLLING ? "rolling"
                                                     : "level") +
           "," + Hundredths(p.alarm_hysteresis) + "," + std::to_string(p.alarm_min_duration);
}

// The values read from an empty file: recording off, in folder records, every 60; alarm off at
// 85.00 on level, with hysteresis 1.00 and a minimum duration of 1.
const char defaultRecordAndAlarm[] = "record=0,records,60 alarm=0,85.00,level,1.00,1";

TEST_F(Prefs, RecordAndAlarmReadingRules)
{
    struct {
        const char *file;
        const char *expected;
    } cases[] = {
        {"", defaultRecordAndAlarm},
        {"[record]\nenabled=1\nfolder=/var/lib/orvel\ninterval=86400\n",
         "record=1,/var/lib/orvel,86400 alarm=0,85.00,level,1.00,1"},
        {"[RECORD]\nEnabled=2\nFolder= \tnoise data\nInterval= 1 \n",
         "record=1,noise data,1 alarm=0,85.00,level,1.00,1"},
        {"[record]\nenabled=yes\nfolder=\ninterval=0\n", defaultRecordAndAlarm},
        {"[record]\nfolder=   \ninterval=86401\n", defaultRecordAndAlarm},
        {"[record]\ninterval=60s\n", defaultRecordAndAlarm},
        {"[record]\ninterval=-5\n", defaultRecordAndAlarm},
        {"[record]\ninterval=99999999999\n", defaultRecordAndAlarm},
        {"[alarm]\nenabled=1\nlimit=140.0\nsource=leq\nhysteresis=20.0\nmin_duration=3600\n",
         "record=0,records,60 alarm=1,140.00,leq,20.00,3600"},
        {"[alarm]\nlimit=30\nsource= LEQ\nhysteresis=0\nmin_duration=0\n",
         "record=0,records,60 alarm=0,30.00,leq,0.00,0"},
        {"[alarm]\nsource=Rolling\n", "record=0,records,60 alarm=0,85.00,rolling,1.00,1"},
        // Tenths: the figure the setup page shows.
        {"[alarm]\nlimit=85.25\nhysteresis=0.04\n",
         "record=0,records,60 alarm=0,85.30,level,0.00,1"},
        {"[alarm]\nlimit=29.9\nhysteresis=20.1\nmin_duration=3601\n", defaultRecordAndAlarm},
        {"[alarm]\nlimit=140.1\nhysteresis=-0.5\nmin_duration=-1\n", defaultRecordAndAlarm},
        // A decimal comma, words, exponents, infinities and trailing text are not numbers here.
        {"[alarm]\nlimit=85,5\nhysteresis=1,5\n", defaultRecordAndAlarm},
        {"[alarm]\nlimit=loud\nsource=peak\nhysteresis=\nmin_duration=one\n",
         defaultRecordAndAlarm},
        {"[alarm]\nlimit=9e1\nhysteresis=inf\nmin_duration=1.5\n", defaultRecordAndAlarm},
        {"[alarm]\nlimit=nan\nsource=levels\nmin_duration=2x\n", defaultRecordAndAlarm},
        {"[alarm]\nenabled=on\n", defaultRecordAndAlarm},
        // Keys of one section do not count in another.
        {"[record]\nlimit=100\n[alarm]\ninterval=10\n", defaultRecordAndAlarm},
    };
    // From the cases: enabled takes any nonzero number as on and words as off. folder is trimmed
    // at both ends, and a blank one keeps records. interval keeps 1 to 86400 and allows trailing
    // blanks ("Interval= 1 " gives 1). limit keeps 30 to 140, hysteresis 0 to 20 and min_duration
    // 0 to 3600. source matches leq, rolling or level without regard to case. Limit and hysteresis
    // are rounded to tenths: 85.25 reads as 85.3 and 0.04 as 0.0.
    for (const auto &c : cases) {
        WriteBytes(Path("orvel.ini"), c.file);
        prefs_t p;
        ReadIni(File(), p);
        // Printing the file body names the failing case.
        EXPECT_EQ(RecordAndAlarm(p), c.expected) << c.file;
    }
}

// Switches numbers to a decimal comma where the system has such a locale.
class CommaLocale {
public:
    // Tries the locales in order and keeps the first one the system has. active stays null when
    // none is installed, and then the test runs in the C locale.
    CommaLocale()
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"})
            if (setlocale(LC_NUMERIC, name)) {
                active = name;
                return;
            }
    }
    // Puts LC_NUMERIC back to C, the state the other tests expect.
    ~CommaLocale() { setlocale(LC_NUMERIC, "C"); }
    const char *active = nullptr;
};

TEST_F(Prefs, RecordAndAlarmRoundTripWithDecimalPoints)
{
    CommaLocale comma;
    // The trace names the locale in any failure message, so a pass under the C locale is not
    // mistaken for a comma-locale pass.
    SCOPED_TRACE(comma.active ? comma.active : "no comma locale installed: C locale");
    prefs_t p;
    p.record_enabled = true;
    // The folder holds ';', '#', '=' and brackets, which must come back as part of the value, not
    // as a comment, key or section.
    p.record_folder = "/srv/m\xc3\xa9sures;#=[x]";
    p.record_interval = 900;
    p.alarm_enabled = true;
    p.alarm_limit = 72.5;
    p.alarm_source = ALARM_SOURCE_LEQ;
    p.alarm_hysteresis = 2.5;
    p.alarm_min_duration = 10;
    WriteIni(File(), p);
    // Both sections are added after the owned ones because their values differ from the defaults.
    // Numbers are written with a point and tenths even under a comma locale.
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), std::string(firstRunFile) +
                                                "[record]\n"
                                                "enabled=1\n"
                                                "folder=/srv/m\xc3\xa9sures;#=[x]\n"
                                                "interval=900\n"
                                                "\n"
                                                "[alarm]\n"
                                                "enabled=1\n"
                                                "limit=72.5\n"
                                                "source=leq\n"
                                                "hysteresis=2.5\n"
                                                "min_duration=10\n"
                                                "\n");
    prefs_t back;
    ReadIni(File(), back);
    EXPECT_EQ(RecordAndAlarm(back), RecordAndAlarm(p));
}

// A section is added only for values other than its defaults; once in the
// file it is kept up to date in its place, beside whatever else it holds.
TEST_F(Prefs, RecordAndAlarmSectionsAreAddedWhenUsedAndKeptInPlace)
{
    prefs_t p;
    p.alarm_limit = 90.0;
    // Only alarm_limit differs from its default, so only [alarm] is added, with all five keys, and
    // [record] stays out.
    WriteIni(File(), p);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), std::string(firstRunFile) + "[alarm]\n"
                                                                        "enabled=0\n"
                                                                        "limit=90.0\n"
                                                                        "source=level\n"
                                                                        "hysteresis=1.0\n"
                                                                        "min_duration=1\n"
                                                                        "\n");

    WriteBytes(Path("orvel.ini"), "[alarm]\n"
                                  "; set by hand\n"
                                  "limit=95.0\n"
                                  "siren=off\n"
                                  "[other]\n"
                                  "a=b\n"
                                  "[record]\n"
                                  "enabled=0\n");
    prefs_t q;
    // [alarm] and [record] are already in the file, so they are updated in place even though every
    // value is a default. The hand comment and the unknown siren key stay, and the missing keys
    // follow them. [serial] and [general], absent before, come last, with port=0 because the file
    // had no [serial] section.
    ReadIni(File(), q);
    WriteIni(File(), q);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), "[alarm]\n"
                                            "; set by hand\n"
                                            "limit=95.0\n"
                                            "siren=off\n"
                                            "enabled=0\n"
                                            "source=level\n"
                                            "hysteresis=1.0\n"
                                            "min_duration=1\n"
                                            "\n"
                                            "[other]\n"
                                            "a=b\n"
                                            "\n"
                                            "[record]\n"
                                            "enabled=0\n"
                                            "folder=records\n"
                                            "interval=60\n"
                                            "\n"
                                            "[serial]\n"
                                            "port=0\n"
                                            "baud=19200\n"
                                            "parity=None\n"
                                            "wordlen=8\n"
                                            "stopbits=1\n"
                                            "auto_connect=0\n"
                                            "\n"
                                            "[general]\n"
                                            "enable_countdown=0\n"
                                            "countdown=30\n"
                                            "\n");
}

// ---------------------------------------------------------------------------
// "[figures]"
// ---------------------------------------------------------------------------

std::string Figures(const prefs_t &p)
{
    // The timezone is printed in brackets, so an empty one, or stray blanks, shows in the string.
    const int *h = p.figures_periods;
    return std::to_string(p.figures_rolling) + " " + std::to_string(h[0]) + "," +
           std::to_string(h[1]) + "," + std::to_string(h[2]) + " [" + p.figures_timezone + "] " +
           Hundredths(p.figures_osha_threshold);
}

TEST_F(Prefs, FiguresReadingRules)
{
    // A rolling window of 900, periods 7, 19 and 23, no timezone and an osha_threshold of 80.
    const char *const defaults = "900 7,19,23 [] 80.00";
    struct {
        const char *file;
        const char *expected;
    } cases[] = {
        {"", defaults},
        {"[figures]\nrolling=60\nperiods=6,18,22\ntimezone= Europe/Rome \nosha_threshold=90\n",
         "60 6,18,22 [Europe/Rome] 90.00"},
        {"[figures]\nrolling=86400\nperiods=1,12,24\nosha_threshold=80.0\n",
         "86400 1,12,24 [] 80.00"},
        {"[figures]\nrolling=0\nperiods=7,19\nosha_threshold=85\n", defaults},
        {"[figures]\nrolling=86401\nperiods=7,19,23,1\nosha_threshold=90.5\n", defaults},
        // Out of order, a night of no hours, blanks or words inside.
        {"[figures]\nperiods=19,7,23\n", defaults},
        {"[figures]\nperiods=0,19,24\n", defaults},
        {"[figures]\nperiods=7, 19,23\n", defaults},
        {"[figures]\nperiods=7,19,23x\nrolling=15m\n", defaults},
    };
    // From the cases: rolling keeps 1 to 86400. periods needs exactly three increasing numbers
    // from 1 to 24, with nothing else between the commas. timezone is trimmed at both ends. In the
    // fifth case every value, osha_threshold=90.5 included, reads as its default.
    for (const auto &c : cases) {
        WriteBytes(Path("orvel.ini"), c.file);
        prefs_t p;
        ReadIni(File(), p);
        EXPECT_EQ(Figures(p), c.expected) << c.file;
    }
}

// A file written before "[figures]" and the rolling source existed is read
// and written back byte for byte; the section appears once a value differs
// from its default, and then reads back.
TEST_F(Prefs, OlderFileKeepsItsBytesAndFiguresAreAddedWhenUsed)
{
    // Every key of the owned sections is present here, so reading and writing back has nothing to
    // add.
    const std::string older = std::string(firstRunFile) + "[record]\n"
                                                          "enabled=1\n"
                                                          "folder=rec\n"
                                                          "interval=900\n"
                                                          "\n"
                                                          "[alarm]\n"
                                                          "enabled=1\n"
                                                          "limit=100.0\n"
                                                          "source=leq\n"
                                                          "hysteresis=1.0\n"
                                                          "min_duration=1\n"
                                                          "\n";
    WriteBytes(Path("orvel.ini"), older);
    prefs_t p;
    ReadIni(File(), p);
    WriteIni(File(), p);
    // The figures keep their defaults, so no [figures] section is written.
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), older);

    p.alarm_source = ALARM_SOURCE_ROLLING;
    // Changing one period is enough for the whole [figures] section to be appended after the
    // others.
    p.figures_periods[0] = 6;
    p.figures_timezone = "Europe/Rome";
    WriteIni(File(), p);
    std::string expected = older;
    // 10 is the length of "source=leq". That line is rewritten in place and nothing else in the
    // older bytes moves.
    expected.replace(expected.find("source=leq"), 10, "source=rolling");
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), expected + "[figures]\n"
                                                       "rolling=900\n"
                                                       "periods=6,19,23\n"
                                                       "timezone=Europe/Rome\n"
                                                       "osha_threshold=80.0\n"
                                                       "\n");
    prefs_t back;
    ReadIni(File(), back);
    EXPECT_EQ(Figures(back), Figures(p));
    EXPECT_EQ(RecordAndAlarm(back), RecordAndAlarm(p));
}

// A folder name with a line break would write a line of its own into the
// file: the file keeps the folder it had.
TEST_F(Prefs, FolderWithALineBreakIsNotStored)
{
    WriteBytes(Path("orvel.ini"), "[record]\nfolder=/data/old\n");
    prefs_t p;
    // The line breaks would put an [alarm] header and enabled=1 into the file.
    p.record_folder = "/tmp/x\n[alarm]\nenabled=1";
    // WriteIni keeps the folder line the file already had instead of this value.
    WriteIni(File(), p);
    prefs_t back;
    ReadIni(File(), back);
    EXPECT_EQ(back.record_folder, "/data/old");
    // No injected line reached the file.
    EXPECT_FALSE(back.alarm_enabled);

    // Without a folder in the file, nothing is added for it.
    std::remove(Path("orvel.ini").c_str());
    // With no folder line to keep, no [record] section is added. The other values are defaults, so
    // the file equals firstRunFile.
    WriteIni(File(), p);
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), firstRunFile);
}

} // namespace
