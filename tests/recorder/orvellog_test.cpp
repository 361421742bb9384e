// The real orvel-log binary, run as a child in a temporary folder, reading a
// pty played by the test (or the real simulator): what it writes to its
// files and its standard output, and how it ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "childprogram.h"
#include "instrumentframes.h"
#include "ptypair.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Row = std::vector<std::string>;

Row split(const std::string &line)
{
    Row fields;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        fields.push_back(f);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

// Every line of every file of a kind in the folder, oldest day first, with
// the header lines left out; fails the test when a line does not have the
// header's number of fields or a file does not end with a whole line.
std::vector<Row> readCsv(const fs::path &dir, const std::string &kind)
{
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(kind + "-", 0) == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Row> rows;
    for (const fs::path &f : files) {
        std::ifstream in(f);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(text.empty() || text.back() == '\n') << f;
        std::stringstream lines(text);
        std::string line, header;
        std::getline(lines, header);
        const std::size_t columns = split(header).size();
        while (std::getline(lines, line)) {
            rows.push_back(split(line));
            EXPECT_EQ(rows.back().size(), columns) << f << ": " << line;
        }
    }
    return rows;
}

// "2026-12-15T10:26:00.125Z" -> milliseconds since midnight.
long msOfDay(const std::string &t)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    EXPECT_EQ(std::sscanf(t.c_str() + 11, "%d:%d:%d.%d", &h, &m, &sec, &ms), 4) << t;
    return ((h * 60L + m) * 60 + sec) * 1000 + ms;
}

struct Sent {
    char code;
    int tenths;
    const char *quantity, *range, *value, *flag;
};

// Level and peak readings of the three ranges, below, above and in range.
// A round ends with a level in range, so it holds and the run has an Leq.
const Sent kReadings[] = {
    {'C', 0, "level", "HI", "", "under"},     {'C', 1856, "level", "HI", "", "over"},
    {'P', 1000, "peak", "HI", "", "under"},   {'c', 1301, "level", "LOW", "", "over"},
    {'C', 935, "level", "HI", "93.5", "ok"},  {'P', 1402, "peak", "HI", "140.2", "ok"},
    {'c', 801, "level", "LOW", "80.1", "ok"}, {'p', 750, "peak", "LOW", "75.0", "ok"},
    {'m', 1205, "level", "X", "120.5", "ok"}, {'M', 1750, "peak", "X", "175.0", "ok"},
};

// A copy of orvel-log in a folder of its own under /tmp that every user may
// enter, for a run as another user: the build tree may sit where that user
// cannot go (a home folder of mode 0700, /root).
class ProgramCopy {
public:
    explicit ProgramCopy(const std::string &program)
    {
        char tmpl[] = "/tmp/orvel-log-copy-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        std::error_code ec;
        fs::permissions(dir_, fs::perms(0755), ec);
        const fs::path copy = dir_ / fs::path(program).filename();
        if (!ec && fs::copy_file(program, copy, ec))
            fs::permissions(copy, fs::perms(0755), ec);
        if (!ec)
            path_ = copy.string();
    }
    ~ProgramCopy()
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    ProgramCopy(const ProgramCopy &) = delete;
    ProgramCopy &operator=(const ProgramCopy &) = delete;

    // Empty when the copy could not be made.
    const std::string &path() const { return path_; }

private:
    fs::path dir_;
    std::string path_;
};

class OrvelLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-log-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        link_ = dir_ / "port";
        rec_ = dir_ / "rec";
        ASSERT_TRUE(pty_.open());
        pointLinkAt(pty_.slavePath());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Swaps the link in one step, as udev does for a replugged adapter.
    void pointLinkAt(const std::string &target)
    {
        const fs::path tmp = dir_ / "port.new";
        fs::create_symlink(target, tmp);
        fs::rename(tmp, link_);
    }

    // Starts orvel-log on the link and waits until its port is open (the
    // header on standard output).
    void startLog(ChildProgram *log, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", link_.string(), "--baud", "115200"});
        ASSERT_TRUE(log->start(ORVEL_LOG_PATH, args, dir_.string()));
        ASSERT_TRUE(log->waitForError("orvel-log: reading " + link_.string())) << log->err();
    }

    // Waits until the readings files hold `count` rows.
    std::vector<Row> waitRows(std::size_t count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::vector<Row> rows;
        while ((rows = readCsv(rec_, "readings")).size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(rows.size(), count);
        return rows;
    }

    // The instrument sends every reading of the table; the test waits until
    // the recorder has written them.
    void sendAll()
    {
        const std::size_t before = fs::exists(rec_) ? readCsv(rec_, "readings").size() : 0;
        for (const Sent &s : kReadings)
            ASSERT_TRUE(instrument_->write(InstrumentFrame(s.code, s.tenths)));
        waitRows(before + std::size(kReadings));
    }

    static void expectRowsSent(const std::vector<Row> &rows, std::size_t from)
    {
        ASSERT_GE(rows.size(), from + std::size(kReadings));
        for (std::size_t i = 0; i < std::size(kReadings); ++i) {
            const Sent &s = kReadings[i];
            const Row &r = rows[from + i];
            EXPECT_EQ(r, (Row{r[0], std::string(1, s.code), s.quantity, s.range, s.value, s.flag}))
                << i;
        }
    }

    static constexpr const char *kHeader =
        "start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,"
        "l10_db,l50_db,l90_db,lpeak_db,le_db,readings,under,over,"
        "valid_s,energy_pa2s,above_s,events,rolling_leq_db";

    fs::path dir_, link_, rec_;
    PtyPair pty_;
    PtyPair *instrument_ = &pty_; // the pty the instrument talks on now
};

TEST_F(OrvelLog, RowsEqualWhatWasSentAndASilenceGivesOneGapRow)
{
    ChildProgram log;
    ASSERT_NO_FATAL_FAILURE(startLog(&log, {"--record", rec_.string(), "--interval", "1"}));
    ASSERT_NO_FATAL_FAILURE(sendAll());
    // More than 2000 ms without a message: one gap row, written when it is due.
    waitRows(std::size(kReadings) + 1);
    ASSERT_NO_FATAL_FAILURE(sendAll());
    log.signal(SIGTERM);
    EXPECT_EQ(log.wait(), 0) << log.err();

    // The rows, the gap between the two sendings and the run end's gap.
    const std::vector<Row> rows = readCsv(rec_, "readings");
    ASSERT_EQ(rows.size(), 2 * std::size(kReadings) + 2);
    EXPECT_EQ(rows.back()[5], "gap");
    expectRowsSent(rows, 0);
    EXPECT_EQ(rows[std::size(kReadings)],
              (Row{rows[std::size(kReadings)][0], "", "", "", "", "gap"}));
    // Stamped where the last reading stopped holding.
    EXPECT_EQ(msOfDay(rows[std::size(kReadings)][0]) - msOfDay(rows[std::size(kReadings) - 1][0]),
              2000);
    expectRowsSent(rows, std::size(kReadings) + 1);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1][0], rows[i][0]) << "times run backwards at row " << i;

    // Standard output: the header, the intervals file's rows, then the run.
    std::stringstream out(log.out());
    std::vector<Row> printed;
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, kHeader);
    while (std::getline(out, line))
        printed.push_back(split(line));
    const std::vector<Row> intervals = readCsv(rec_, "intervals");
    ASSERT_GE(intervals.size(), 3u); // the silence alone spans two whole seconds
    ASSERT_EQ(printed.size(), intervals.size() + 1);
    EXPECT_TRUE(std::equal(intervals.begin(), intervals.end(), printed.begin()));
    const Row &run = printed.back();
    ASSERT_EQ(run.size(), 20u);
    EXPECT_EQ(run[0], intervals.front()[0]); // from the first block's start
    EXPECT_EQ(run[1], intervals.back()[1]);  // to the last one's end
    EXPECT_NE(run[4], "");                   // an Leq
    EXPECT_EQ(run[10], "175.0");             // the highest peak in range
    EXPECT_EQ(run[12], "12");                // level readings: 6 a round
    EXPECT_EQ(run[13], "2");                 // below range
    EXPECT_EQ(run[14], "4");                 // above range
    EXPECT_EQ(run[17], "");                  // no limit: no time above it
    EXPECT_EQ(run[18], "");                  // nor alarms
    // Last on standard error, the run's exposure: valid levels were held,
    // 120.5 dB above the OSHA threshold.
    const std::regex exposure("\norvel-log: lex8h_db=[0-9]+\\.[0-9] dose_eu_pct=[0-9]+\\.[0-9] "
                              "dose_osha_pct=[0-9]+\\.[0-9] twa_osha_db=[0-9]+\\.[0-9] "
                              "projected_dose_eu_pct=[0-9]+\\.[0-9] "
                              "projected_dose_osha_pct=[0-9]+\\.[0-9]\n$");
    EXPECT_TRUE(std::regex_search(log.err(), exposure)) << log.err();
}

TEST_F(OrvelLog, VanishedDeviceIsReportedAndTakenBack)
{
    ChildProgram log;
    ASSERT_NO_FATAL_FAILURE(startLog(&log, {"--record", rec_.string(), "--quiet"}));
    ASSERT_NO_FATAL_FAILURE(sendAll());
    pty_.closeMaster();
    EXPECT_TRUE(log.waitForError(link_.string() + " vanished")) << log.err();

    PtyPair replugged;
    ASSERT_TRUE(replugged.open());
    pointLinkAt(replugged.slavePath());
    EXPECT_TRUE(log.waitForError(link_.string() + " is back")) << log.err();
    instrument_ = &replugged;
    ASSERT_NO_FATAL_FAILURE(sendAll());
    log.signal(SIGINT);
    EXPECT_EQ(log.wait(), 0) << log.err();
    EXPECT_EQ(log.out(), "");

    // The rows, the gap between the two sendings and the run end's gap.
    const std::vector<Row> rows = readCsv(rec_, "readings");
    ASSERT_EQ(rows.size(), 2 * std::size(kReadings) + 2);
    EXPECT_EQ(rows.back()[5], "gap");
    expectRowsSent(rows, 0);
    EXPECT_EQ(rows[std::size(kReadings)][5], "gap");
    expectRowsSent(rows, std::size(kReadings) + 1);
}

TEST_F(OrvelLog, KillNineLeavesFilesThatParse)
{
    ChildProgram sim;
    const fs::path simLink = dir_ / "sim.tty";
    ASSERT_TRUE(sim.start(ORVEL_SIM_PATH,
                          {"--link", simLink.string(), "--baud", "115200", "--range", "all"},
                          dir_.string()));
    ASSERT_NE(sim.readLine().find("orvel-sim: port"), std::string::npos) << sim.err();
    ChildProgram log;
    const std::vector<std::string> args = {"--port",   simLink.string(), "--baud",     "115200",
                                           "--record", rec_.string(),    "--interval", "1"};
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH, args, dir_.string()));
    // Killed while rows flow and at least one block has been written.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while ((!fs::exists(rec_) || readCsv(rec_, "intervals").empty() ||
            readCsv(rec_, "readings").size() < 2000) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.signal(SIGKILL);
    EXPECT_EQ(log.wait(), 128 + SIGKILL);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);

    const std::vector<Row> intervals = readCsv(rec_, "intervals");
    const std::vector<Row> readings = readCsv(rec_, "readings");
    EXPECT_FALSE(intervals.empty());
    EXPECT_GE(readings.size(), 2000u);
    for (const Row &r : readings)
        EXPECT_TRUE(r[5] == "ok" || r[5] == "under" || r[5] == "over") << r[0];
}

// Exit codes and messages of runs that cannot start.
TEST_F(OrvelLog, RunsThatCannotStart)
{
    std::ofstream(dir_ / "file") << "a file, not a folder";
    const int holder = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    PtyPair locked; // no permission: root tries as nobody, anyone else on a port without rights
    ASSERT_TRUE(locked.open());
    PtyPair spare; // a port that opens
    ASSERT_TRUE(spare.open());
    const bool root = geteuid() == 0;
    if (!root) {
        ASSERT_EQ(chmod(locked.slavePath().c_str(), 0), 0);
    }
    const std::function<void()> asNobody = [] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
    };
    const ProgramCopy forNobody(ORVEL_LOG_PATH);
    ASSERT_NE(forNobody.path(), "");
    const struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err; // texts standard error holds
        bool nobody;
    } cases[] = {
        {"unknown option", {"--bogus"}, 2, {"--bogus", "Usage: orvel-log"}, false},
        {"interval out of range",
         {"--interval", "0"},
         2,
         {"--interval", "Usage: orvel-log"},
         false},
        {"missing configuration file", {"--config", "none.ini"}, 2, {"none.ini"}, false},
        {"missing device",
         {"--port", "/dev/orvel-no-such-tty"},
         3,
         {"/dev/orvel-no-such-tty", "does not exist"},
         false},
        {"port without a device", {"--port", "200"}, 3, {"/dev/ttyS199", "does not exist"}, false},
        {"busy port", {"--port", pty_.slavePath()}, 3, {pty_.slavePath(), "busy"}, false},
        {"no permission",
         {"--port", locked.slavePath()},
         3,
         {locked.slavePath(), "permission denied", "dialout"},
         root},
        {"record folder under a file",
         {"--port", spare.slavePath(), "--record", (dir_ / "file" / "rec").string()},
         4,
         {(dir_ / "file").string()},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ChildProgram log;
        ASSERT_TRUE(log.start(c.nobody ? forNobody.path() : ORVEL_LOG_PATH, c.args, dir_.string(),
                              c.nobody ? asNobody : nullptr));
        EXPECT_EQ(log.wait(), c.status) << log.err();
        for (const std::string &text : c.err)
            EXPECT_NE(log.err().find(text), std::string::npos) << text << " in:\n" << log.err();
        EXPECT_EQ(log.out(), "");
    }
    close(holder);
    EXPECT_FALSE(fs::exists(dir_ / "file" / "rec"));

    ChildProgram version;
    ASSERT_TRUE(version.start(ORVEL_LOG_PATH, {"--version"}, dir_.string()));
    EXPECT_EQ(version.wait(), 0);
    EXPECT_EQ(version.out(), std::string("orvel-log ") + ORVEL_VERSION + "\n");
    ChildProgram help;
    ASSERT_TRUE(help.start(ORVEL_LOG_PATH, {"--help"}, dir_.string()));
    EXPECT_EQ(help.wait(), 0);
    EXPECT_EQ(help.out().rfind("Usage: orvel-log", 0), 0u) << help.out();
}

// A port or configuration that cannot be used as written ends the run with
// the reason; no device is ever opened in its place.
TEST_F(OrvelLog, UnusablePortOrConfigurationIsRefusedWithTheReason)
{
    const std::string longPath = "/tmp/" + std::string(251, 'p'); // 256 bytes
    const std::string ports = "[ports]\nCOM2=" + link_.string() + "\n";
    const struct {
        const char *what;
        std::string orvelIni; // "" : no ./orvel.ini
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err; // texts standard error holds
    } cases[] = {
        {"--port path of 256 bytes", "", {"--port", longPath}, 3, {"too long", "256 bytes"}},
        {"[ports] path of 300 bytes",
         "[serial]\nport=2\n[ports]\nCOM2=/tmp/" + std::string(295, 'p') + "\n",
         {},
         3,
         {"COM2", "too long", "300 bytes"}},
        {"byte order mark of a Windows editor",
         "\xEF\xBB\xBF[serial]\nport=2\nbaud=115200\n" + ports,
         {"--duration", "1"},
         0,
         {"reading " + link_.string() + " at 115200 baud"}},
        {"control character begins line 3",
         "[serial]\nport=2\n\tbaud=115200\n" + ports,
         {},
         2,
         {"./orvel.ini:3: ", "control character"}},
        {"byte order mark inside the file",
         "[serial]\nport=2\n\xEF\xBB\xBF\n" + ports,
         {},
         2,
         {"./orvel.ini:3: ", "239"}},
        {"--config names a folder",
         "",
         {"--config", dir_.string()},
         2,
         {dir_.string() + ": ", "folder"}},
        {"./orvel.ini is a folder", "/", {}, 2, {"./orvel.ini: ", "folder"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "orvel.ini");
        if (c.orvelIni == "/")
            fs::create_directory(dir_ / "orvel.ini");
        else if (!c.orvelIni.empty())
            std::ofstream(dir_ / "orvel.ini", std::ios::binary) << c.orvelIni;
        ChildProgram log;
        ASSERT_TRUE(log.start(ORVEL_LOG_PATH, c.args, dir_.string()));
        EXPECT_EQ(log.wait(), c.status) << log.err();
        for (const std::string &text : c.err)
            EXPECT_NE(log.err().find(text), std::string::npos) << text << " in:\n" << log.err();
        EXPECT_EQ(log.err().find("/dev/ttyS"), std::string::npos) << log.err();
        EXPECT_EQ(log.err().find("Failing on char"), std::string::npos) << log.err();
        if (c.status != 0) {
            EXPECT_EQ(log.out(), "");
        }
    }
}

TEST_F(OrvelLog, FullDiskStopsTheRecordingAndTheRunGoesOn)
{
    // A small tmpfs as the record folder; where mounting is not allowed, a
    // limit on the size of files stands in for it.
    const fs::path disk = dir_ / "disk";
    fs::create_directory(disk);
    const bool mounted =
        mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    std::shared_ptr<void> unmount(nullptr, [&](void *) {
        if (mounted)
            umount2(disk.c_str(), MNT_DETACH);
    });
    const std::function<void()> limitFiles = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{32768, 32768};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    rec_ = disk / "rec";
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          {"--port", link_.string(), "--record", rec_.string(), "--interval", "1"},
                          dir_.string(), mounted ? nullptr : limitFiles));
    ASSERT_TRUE(log.waitForError("orvel-log: reading")) << log.err();
    std::string round;
    for (const Sent &r : kReadings)
        round += InstrumentFrame(r.code, r.tenths);
    int rounds = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (log.err().find("recording to files stopped") == std::string::npos &&
           Clock::now() < deadline) {
        for (int i = 0; i < 20; ++i, ++rounds)
            ASSERT_TRUE(pty_.write(round));
        log.waitForError("recording to files stopped", 100);
    }
    ASSERT_NE(log.err().find("recording to files stopped"), std::string::npos) << log.err();
    // Reading goes on: the next interval's row comes, and the run counts every reading.
    const std::size_t printed = log.out().size();
    for (int i = 0; i < 5; ++i, ++rounds)
        ASSERT_TRUE(pty_.write(round));
    const auto more = Clock::now() + std::chrono::seconds(10);
    while (log.out().size() == printed && Clock::now() < more)
        log.readLine(100);
    EXPECT_GT(log.out().size(), printed);
    log.signal(SIGTERM);
    EXPECT_EQ(log.wait(), 0) << log.err();
    std::stringstream out(log.out());
    std::string line, last;
    while (std::getline(out, line))
        last = line;
    EXPECT_EQ(split(last)[12], std::to_string(6 * rounds)) << last;

    const std::vector<Row> readings = readCsv(rec_, "readings");
    EXPECT_GT(readings.size(), 100u);
    EXPECT_LT(readings.size(), std::size(kReadings) * std::size_t(rounds));
}

} // namespace
