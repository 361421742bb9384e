// The preferences record and the configuration file that keeps it.
#include "setup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "inifile.h"
#include "kdrdiag.h"

namespace {

// Bounds of the baud and parity tables that CodeText checks a code against before asking the table
// for its text.
const int BAUD_CODES = 6;
const int PARITY_CODES = 3;
const int DEFAULT_BAUD_CODE = 3; // 19200

const char DEFAULT_RECORD_FOLDER[] = "records";
const int DEFAULT_RECORD_INTERVAL = 60;
const double DEFAULT_ALARM_LIMIT = 85.0;
const double DEFAULT_ALARM_HYSTERESIS = 1.0;
const int DEFAULT_ALARM_MIN_DURATION = 1;
const int DEFAULT_FIGURES_ROLLING = 900;
const int DEFAULT_FIGURES_PERIODS[3] = {7, 19, 23};
const double DEFAULT_FIGURES_OSHA_THRESHOLD = 80.0;

// The text of a value without the blanks around it.
std::string Trimmed(const std::string &value)
{
    // Trailing spaces and tabs are popped here, so "  42\t" becomes "42"; an all-blank value ends
    // up empty.
    std::string text = SkipSpace(value.c_str());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The newer keys take a value only when all of it is a number in range;
// anything else (a word, "12abc", a comma as decimal mark) gives the default.
int WholeInt(const std::string &value, int lo, int hi, int def)
{
    std::string text = Trimmed(value);
    int n = 0;
    // std::from_chars takes no leading '+' and no blanks, so "+5" gives the default as well; the
    // end check turns down "12abc", whose parse stops after "12".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi)
        return def;
    return n;
}

// Decibels in tenths with a decimal point, whatever the locale.
double WholeTenths(const std::string &value, double lo, double hi, double def)
{
    std::string text = Trimmed(value);
    double v = 0.0;
    // The fixed format turns down exponents such as "8e1", and std::from_chars ignores the locale,
    // so "85,5" stops at the comma and gives the default.
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < lo ||
        v > hi)
        return def;
    // Rounds to tenths: 85.25 becomes 852.5, rounds to 853, then 85.3. A stored "-0.0" passes the
    // 0.0 lower bound of the hysteresis and leaves here as 0.0.
    return std::round(v * 10.0) / 10.0 + 0.0; // + 0.0: no "-0.0"
}

std::string TenthsText(double v)
{
    char text[32];
    // One decimal, so 85.0 is written "85.0". A failed conversion gives an empty value, which
    // WholeTenths later reads as the default.
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(text, end) : "";
}

// A line break or another control character would end the value's line in
// the file and could smuggle in keys of its own: such a folder is not stored.
bool StorableText(const std::string &text)
{
    // Read as unsigned char so that bytes of 0x80 and above, such as UTF-8 letters, are kept.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

typedef std::vector<std::pair<const char *, std::string>> SectionValues;

SectionValues RecordValues(const prefs_t &p, const std::string &storedFolder)
{
    // An unstorable folder is replaced by the one already in the file, so writing never changes
    // the stored folder for it.
    return {{"enabled", p.record_enabled ? "1" : "0"},
            {"folder", StorableText(p.record_folder) ? p.record_folder : storedFolder},
            {"interval", std::to_string(p.record_interval)}};
}

const char *AlarmSourceText(int source)
{
    // Any number other than the two named sources is written as "level".
    return source == ALARM_SOURCE_LEQ       ? "leq"
           : source == ALARM_SOURCE_ROLLING ? "rolling"
                                            : "level";
}

int AlarmSourceOf(const std::string &text)
{
    // Anything that matches neither word, an empty value included, selects the level.
    if (NcsStrcmp(text.c_str(), "leq") == 0)
        return ALARM_SOURCE_LEQ;
    if (NcsStrcmp(text.c_str(), "rolling") == 0)
        return ALARM_SOURCE_ROLLING;
    return ALARM_SOURCE_LEVEL;
}

// "7,19,23": three whole hours, the day before the evening before the
// night, the night at least an hour long.
bool ParsePeriods(const std::string &value, int (&hours)[3])
{
    const std::string text = Trimmed(value);
    const char *p = text.data(), *end = text.data() + text.size();
    int h[3] = {};
    for (int i = 0; i < 3; i++) {
        // Each hour must be followed by a comma, except the third, which must end the text; "7,19"
        // fails on the third parse and "7,19,23," fails the end check.
        auto [next, ec] = std::from_chars(p, end, h[i]);
        const bool last = i == 2;
        if (ec != std::errc() || (last ? next != end : next == end || *next != ','))
            return false;
        // Steps over the comma. After the third hour p runs past end, but it is not read again.
        p = next + 1;
    }
    // 24 - h[2] + h[0] is the night's length across midnight: "7,19,23" gives 24 - 23 + 7 = 8
    // hours, while "0,12,24" gives 0 and is refused.
    if (h[0] < 0 || h[0] >= h[1] || h[1] >= h[2] || h[2] > 24 || 24 - h[2] + h[0] < 1)
        return false;
    // The caller's hours change only on success. On failure PrefsFromStore copies in the defaults.
    std::copy(h, h + 3, hours);
    return true;
}

SectionValues FiguresValues(const prefs_t &p, const std::string &storedZone)
{
    const int *h = p.figures_periods;
    return {
        {"rolling", std::to_string(p.figures_rolling)},
        {"periods", std::to_string(h[0]) + "," + std::to_string(h[1]) + "," + std::to_string(h[2])},
        {"timezone", StorableText(p.figures_timezone) ? p.figures_timezone : storedZone},
        {"osha_threshold", TenthsText(p.figures_osha_threshold)}};
}

SectionValues AlarmValues(const prefs_t &p)
{
    return {{"enabled", p.alarm_enabled ? "1" : "0"},
            {"limit", TenthsText(p.alarm_limit)},
            {"source", AlarmSourceText(p.alarm_source)},
            {"hysteresis", TenthsText(p.alarm_hysteresis)},
            {"min_duration", std::to_string(p.alarm_min_duration)}};
}

// A section the file does not have is added only when it holds something
// other than the defaults.
void StoreSection(CIniFile &ini, const char *section, const SectionValues &values,
                  const SectionValues &defaults)
{
    // Both lists are built with the same stored folder or zone, so that value alone never makes an
    // absent section count as changed.
    if (ini.FindKey(section) < 0 && values == defaults)
        return;
    // With create set, a value the section lacks is added, and a value it has is overwritten in
    // place.
    for (const auto &v : values)
        ini.SetValue(section, v.first, v.second, true);
}

// The table text of a code; a code outside the table is stored as an empty
// value, which reads back as the default.
std::string CodeText(const char *(*text)(unsigned char), int code, int count)
{
    // A code outside 0..count-1 never reaches the table function, and a null text from it also
    // gives an empty value.
    const char *t = (code >= 0 && code < count) ? text((unsigned char)code) : nullptr;
    return t ? t : "";
}

// The device named for a port name ("COM1", ...) in the "[ports]" section.
bool LookUpPort(const std::string &file, const std::string &comName, std::string &path)
{
    CIniFile ini(file);
    // The result is not checked: a file that cannot be read leaves an empty store, and the look-up
    // then returns false.
    ini.ReadFile();
    return PortDeviceFromStore(ini, comName, path);
}

} // namespace

int ResolveIniPortName(const char *comName, char *path, size_t size, void *iniFile)
{
    std::string device;
    // iniFile must point to a std::string holding the file name. Any null argument or a zero size
    // returns 0 and leaves path untouched.
    if (!comName || !path || size == 0 || !iniFile ||
        !LookUpPort(*static_cast<const std::string *>(iniFile), comName, device))
        return 0;
    // A device that does not fit is not replaced by another one: the empty
    // path makes the open fail rather than reach the default port.
    if (device.size() >= size)
        device.clear();
    // Copies the terminator too. The size check above ensures device.size() + 1 <= size.
    memcpy(path, device.c_str(), device.size() + 1);
    return 1;
}

// Defaults for a file that lacks a value. The spare flags start true here, but PrefsFromStore sets
// them false.
prefs_t::prefs_t()
    : spare_int1(0), spare_int2(0), spare_flag1(true), spare_int3(0), spare_flag2(true),
      log_file("log.dat"), auto_connect(false), port(1), baud_code(DEFAULT_BAUD_CODE),
      parity_code(0), wordlen(8), stop_code(0), enable_countdown(false), countdown(30),
      record_enabled(false), record_folder(DEFAULT_RECORD_FOLDER),
      record_interval(DEFAULT_RECORD_INTERVAL), alarm_enabled(false),
      alarm_limit(DEFAULT_ALARM_LIMIT), alarm_source(ALARM_SOURCE_LEVEL),
      alarm_hysteresis(DEFAULT_ALARM_HYSTERESIS), alarm_min_duration(DEFAULT_ALARM_MIN_DURATION),
      figures_rolling(DEFAULT_FIGURES_ROLLING), figures_periods{DEFAULT_FIGURES_PERIODS[0],
                                                                DEFAULT_FIGURES_PERIODS[1],
                                                                DEFAULT_FIGURES_PERIODS[2]},
      figures_osha_threshold(DEFAULT_FIGURES_OSHA_THRESHOLD)
{
    serial.dev_name = "/dev/cua0";
    serial.com_name = "COM1";
    for (int i = 0; i < 5; ++i)
        spare_serial[i] = 0;
}

prefs_t::~prefs_t() {}

int ReadIni(const std::string &file, prefs_t &prefs)
{
    CIniFile ini(file);
    // A missing or unreadable file is not an error: every field then takes its fallback, and 1 is
    // always returned.
    ini.ReadFile();
    PrefsFromStore(ini, prefs);
    return 1;
}

void PrefsFromStore(const CIniFile &ini, prefs_t &prefs)
{
    int port = ini.GetValueI("serial", "port", 0);
    // Numbers 0 through 8 are kept; anything outside becomes port 1.
    prefs.port = (port < 0 || port > 8) ? 1 : port;

    std::string baud = ini.GetValue("serial", "baud", "");
    int baudCode = KDRSearchBaud(SkipSpace(baud.c_str()));
    // A negative result means the text named no baud rate in the table.
    prefs.baud_code = baudCode < 0 ? DEFAULT_BAUD_CODE : baudCode;

    std::string parity = ini.GetValue("serial", "parity", "");
    // Only the first non-blank letter counts, so "even", "E" and "Evn" all give 2. An empty value
    // gives its terminating null, hence 0.
    char first = *SkipSpace(parity.c_str());
    if (first >= 'a' && first <= 'z')
        first = char(first - 'a' + 'A');
    prefs.parity_code = first == 'E' ? 2 : first == 'O' ? 1 : 0;

    int wordlen = ini.GetValueI("serial", "wordlen", 0);
    prefs.wordlen = (wordlen < 7 || wordlen > 8) ? 8 : wordlen;

    int stopbits = ini.GetValueI("serial", "stopbits", 0);
    // Stored as 1 or 2 stop bits, kept as code 0 or 1; a missing value reads 0 and falls back to
    // one stop bit.
    prefs.stop_code = ((stopbits < 1 || stopbits > 2) ? 1 : stopbits) - 1;

    for (int i = 0; i < 5; ++i)
        prefs.spare_serial[i] = 0;
    prefs.auto_connect = ini.GetValueB("serial", "auto_connect", false);
    prefs.enable_countdown = ini.GetValueB("general", "enable_countdown", false);

    int countdown = ini.GetValueI("general", "countdown", 0);
    prefs.countdown = (countdown < 1 || countdown > 60) ? 30 : countdown;

    prefs.record_enabled = ini.GetValueB("record", "enabled", false);
    // Only leading blanks go; trailing ones stay part of the folder name.
    std::string folder = SkipSpace(ini.GetValue("record", "folder", "").c_str());
    prefs.record_folder = folder.empty() ? DEFAULT_RECORD_FOLDER : folder;
    prefs.record_interval =
        WholeInt(ini.GetValue("record", "interval"), 1, 86400, DEFAULT_RECORD_INTERVAL);

    prefs.alarm_enabled = ini.GetValueB("alarm", "enabled", false);
    prefs.alarm_limit =
        WholeTenths(ini.GetValue("alarm", "limit"), 30.0, 140.0, DEFAULT_ALARM_LIMIT);
    prefs.alarm_source = AlarmSourceOf(Trimmed(ini.GetValue("alarm", "source")));
    prefs.alarm_hysteresis =
        WholeTenths(ini.GetValue("alarm", "hysteresis"), 0.0, 20.0, DEFAULT_ALARM_HYSTERESIS);
    prefs.alarm_min_duration =
        WholeInt(ini.GetValue("alarm", "min_duration"), 0, 3600, DEFAULT_ALARM_MIN_DURATION);

    prefs.figures_rolling =
        WholeInt(ini.GetValue("figures", "rolling"), 1, 86400, DEFAULT_FIGURES_ROLLING);
    if (!ParsePeriods(ini.GetValue("figures", "periods"), prefs.figures_periods))
        std::copy(DEFAULT_FIGURES_PERIODS, DEFAULT_FIGURES_PERIODS + 3, prefs.figures_periods);
    // Empty selects the system's zone.
    prefs.figures_timezone = Trimmed(ini.GetValue("figures", "timezone"));
    const double osha = WholeTenths(ini.GetValue("figures", "osha_threshold"), 80.0, 90.0,
                                    DEFAULT_FIGURES_OSHA_THRESHOLD);
    // Only 80.0 and 90.0 are allowed: an in-range 85.0 becomes 80.0.
    prefs.figures_osha_threshold = osha == 90.0 ? 90.0 : DEFAULT_FIGURES_OSHA_THRESHOLD;

    prefs.spare_int1 = 0;
    prefs.spare_int2 = 0;
    prefs.spare_int3 = 0;
    prefs.spare_flag1 = false;
    prefs.spare_flag2 = false;
}

bool PortDeviceFromStore(const CIniFile &ini, const std::string &comName, std::string &path)
{
    // Leading blanks are no part of any device path (as for the baud value).
    const std::string value = SkipSpace(ini.GetValue("ports", comName).c_str());
    // A missing or blank entry leaves path unchanged.
    if (value.empty())
        return false;
    path = value;
    return true;
}

int WriteIni(const std::string &file, prefs_t &prefs)
{
    CIniFile ini(file);
    // The existing file is read first, so sections, values and comments that this record does not
    // cover, "[ports]" among them, are written back unchanged.
    ini.ReadFile();
    ini.SetValueI("serial", "port", prefs.port, true);
    ini.SetValue("serial", "baud", CodeText(KDRGetBaudcodeText, prefs.baud_code, BAUD_CODES), true);
    ini.SetValue("serial", "parity",
                 CodeText(KDRGetParitycodeText, prefs.parity_code, PARITY_CODES), true);
    ini.SetValueI("serial", "wordlen", prefs.wordlen, true);
    // Back from code 0 or 1 to 1 or 2 stop bits.
    ini.SetValueI("serial", "stopbits", prefs.stop_code + 1, true);
    ini.SetValueB("serial", "auto_connect", prefs.auto_connect, true);
    ini.SetValueB("general", "enable_countdown", prefs.enable_countdown, true);
    ini.SetValueI("general", "countdown", prefs.countdown, true);

    // A default-built record provides the values that decide whether an absent section needs
    // writing.
    const prefs_t defaults;
    // The default stands in when the file has no folder, matching what an unstorable folder falls
    // back to.
    const std::string storedFolder = ini.GetValue("record", "folder", DEFAULT_RECORD_FOLDER);
    StoreSection(ini, "record", RecordValues(prefs, storedFolder),
                 RecordValues(defaults, storedFolder));
    StoreSection(ini, "alarm", AlarmValues(prefs), AlarmValues(defaults));
    const std::string storedZone = ini.GetValue("figures", "timezone");
    StoreSection(ini, "figures", FiguresValues(prefs, storedZone),
                 FiguresValues(defaults, storedZone));
    // The write's result is ignored; 1 is returned either way.
    ini.WriteFile();
    return 1;
}

bool GetPortDevicePath(const std::string &file, int port, std::string &path)
{
    // Port 3 is looked up as "COM3".
    return LookUpPort(file, "COM" + std::to_string(port), path);
}
