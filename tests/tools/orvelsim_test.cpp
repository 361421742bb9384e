// The real orvel-sim binary, run in a temporary directory; its port is read
// through the link as the program reads it and parsed by the program's parser.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "childprogram.h"
#include "recordcounter.h"
#include "simframes.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds since the steady clock's epoch; only differences between two values mean anything.
double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// One run of the simulator with its standard output and error collected.
class SimProcess : public ChildProgram {
public:
    // Starts orvel-sim in `dir`; `maxFds` > 0 limits the descriptors it may open.
    void start(const std::vector<std::string> &args, const fs::path &dir, rlim_t maxFds = 0)
    {
        // The hook sets both the soft and the hard descriptor limit to maxFds, so the process
        // cannot raise the limit again; maxFds of 0 skips it.
        ASSERT_TRUE(ChildProgram::start(ORVEL_SIM_PATH, args, dir.string(), [maxFds] {
            if (maxFds > 0) {
                rlimit lim{maxFds, maxFds};
                setrlimit(RLIMIT_NOFILE, &lim);
            }
        }));
    }

    // The key=value pairs of the closing "orvel-sim: sent ..." line.
    std::map<std::string, double> report() const
    {
        std::map<std::string, double> values;
        // Only the first report line counts; with none, the map is empty, so callers check for the
        // key "messages" before they use it.
        std::size_t at = out().find("orvel-sim: sent ");
        if (at == std::string::npos)
            return values;
        // If the line has no newline, find returns npos and substr takes the rest of the output.
        std::istringstream words(out().substr(at, out().find('\n', at) - at));
        std::string word;
        while (words >> word) {
            std::size_t eq = word.find('=');
            // Words without '=' such as "sent" are skipped; "C=5" gives values["C"] = 5 and
            // "seconds=1.250" gives 1.25.
            if (eq != std::string::npos)
                values[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
        }
        return values;
    }
};

// What arrived at the port side: parsed records, and after each read the
// time and the number of records so far.
struct PortReading {
    RecordCounter parsed;
    std::vector<std::pair<double, std::size_t>> progress;
    bool hungUp = false;
};

// Opens the link like the program opens a serial port, in raw mode, and reads
// until the simulator goes away (or the deadline passes).
void readPort(const fs::path &link, int timeoutMs, PortReading *reading)
{
    // O_NONBLOCK makes read return EAGAIN instead of waiting, and the 100 ms poll lets the loop
    // check the deadline between reads.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << link << ": " << std::strerror(errno);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // In raw mode the terminal does not rewrite bytes, so each message's closing '\r' reaches the
    // parser unchanged.
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            reading->parsed.feed(buf, std::size_t(n));
            // progress stores the time and the running count of records, which the rate test uses
            // to measure throughput.
            reading->progress.emplace_back(seconds(Clock::now()), reading->parsed.records().size());
        } else if (n == 0 || errno != EAGAIN) {
            reading->hungUp = true;
            break;
        }
    }
    close(fd);
}

class OrvelSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        link_ = dir_ / "port";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the simulator on link_ and waits for its start line.
    void startSim(SimProcess *sim, std::vector<std::string> args)
    {
        // --link goes first, so every start uses this fixture's path.
        args.insert(args.begin(), {"--link", link_.string()});
        sim->start(args, dir_);
        std::string line = sim->readLine();
        // rfind with position 0 is a prefix test: the start line must name the link and a
        // /dev/pts/ device.
        ASSERT_EQ(line.rfind("orvel-sim: port " + link_.string() + " -> /dev/pts/", 0), 0u) << line;
    }

    fs::path dir_;
    fs::path link_;
};

TEST_F(OrvelSim, CountsByCodeMatchWhatTheParserReceives)
{
    struct Case {
        std::vector<std::string> args;
        int codes; // ranges whose codes must appear: 1 or 3
    } cases[] = {
        {{"--count", "3000", "--rate", "100000", "--seed", "5"}, 1},
        {{"--count", "6000", "--rate", "100000", "--seed", "6", "--range", "all", "--faults",
          "0.3"},
         3},
        {{"--count", "900", "--baud", "115200", "--range", "x", "--mode", "ramp:0.2", "--faults",
          "0.5", "--fault-kinds", "trunc,noise"},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(startSim(&sim, c.args));
        PortReading reading;
        ASSERT_NO_FATAL_FAILURE(readPort(link_, 20000, &reading));
        ASSERT_EQ(sim.wait(), 0) << sim.err();
        EXPECT_TRUE(reading.hungUp);
        auto sent = sim.report();
        ASSERT_EQ(sent.count("messages"), 1u) << sim.out();
        // In every case "--count" comes first, so args[1] is the number of messages asked for.
        EXPECT_EQ(sent["messages"], std::stod(c.args[1]));
        uint64_t wellFormed = 0;
        int present = 0;
        // The six codes in kSimCodes order; the count the parser got for each letter must equal
        // the simulator's count for it.
        for (int i = 0; i < 6; ++i) {
            const std::string code(1, kSimCodes[i]);
            EXPECT_EQ(double(reading.parsed.byCode(i)), sent[code]) << code;
            wellFormed += reading.parsed.byCode(i);
            present += reading.parsed.byCode(i) > 0;
        }
        // With 6 codes and 1 or 3 ranges, each range accounts for two codes: one range gives 2
        // codes, all three give 6.
        EXPECT_EQ(present, 2 * c.codes);
        EXPECT_EQ(reading.parsed.records().size(), wellFormed);
        // No record was dropped by the parser's queue, so the record counts are complete.
        EXPECT_EQ(reading.parsed.overflows(), 0u);
        double dropped = 0;
        // The kinds that lose their message; noise is left out because its message still arrives.
        for (const char *kind : {"badhex", "term", "code", "trunc"})
            dropped += sent[kind];
        // Every message sent is either parsed or counted as lost to a fault.
        EXPECT_EQ(double(wellFormed) + dropped, sent["messages"]);
        // On normal exit the simulator removes the link it made.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
}

TEST_F(OrvelSim, FaultMixFollowsTheProportion)
{
    SimProcess sim;
    ASSERT_NO_FATAL_FAILURE(startSim(&sim, {"--count", "20000", "--rate", "100000", "--seed", "9",
                                            "--range", "all", "--faults", "0.25"}));
    PortReading reading;
    ASSERT_NO_FATAL_FAILURE(readPort(link_, 20000, &reading));
    ASSERT_EQ(sim.wait(), 0) << sim.err();
    auto sent = sim.report();
    double faults = 0;
    for (const char *kind : {"noise", "badhex", "term", "code", "trunc"}) {
        // A fifth of a quarter of 20000 each: 1000, spread about 30.
        EXPECT_NEAR(sent[kind], 1000.0, 150.0) << kind;
        faults += sent[kind];
    }
    EXPECT_NEAR(faults, 5000.0, 300.0);
    // Noise leaves its message intact; the other kinds lose theirs.
    EXPECT_EQ(double(reading.parsed.records().size()), 20000.0 - faults + sent["noise"]);
}

TEST_F(OrvelSim, PacedRateHoldsOverSeconds)
{
    struct Case {
        std::vector<std::string> args;
        double perSecond;
    } cases[] = {
        {{"--baud", "115200", "--frame", "8N2"}, 115200.0 / 11 / 6},
        {{"--rate", "200"}, 200.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Every case runs for 3.5 s with the same seed.
        args.insert(args.end(), {"--duration", "3.5", "--seed", "1"});
        SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(startSim(&sim, args));
        PortReading reading;
        ASSERT_NO_FATAL_FAILURE(readPort(link_, 15000, &reading));
        ASSERT_EQ(sim.wait(), 0) << sim.err();
        ASSERT_FALSE(reading.progress.empty());
        // Leave out the first half second, in which the port may have held a
        // backlog from before it was opened.
        const double from = reading.progress.front().first + 0.5;
        auto first = reading.progress.begin();
        while (first != reading.progress.end() && first->first < from)
            ++first;
        ASSERT_NE(first, reading.progress.end());
        const auto &last = reading.progress.back();
        // At least two seconds must remain after the first half second to measure over.
        ASSERT_GT(last.first - first->first, 2.0);
        // Records received between the two samples, divided by the seconds between them.
        const double rate = double(last.second - first->second) / (last.first - first->first);
        EXPECT_NEAR(rate, c.perSecond, c.perSecond * 0.05);
    }
}

TEST_F(OrvelSim, StopSignalRemovesTheLinkAndReports)
{
    // Each stop signal must lead to the same clean exit.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(startSim(&sim, {}));
        ASSERT_TRUE(fs::is_symlink(link_));
        // The link points to a pseudo-terminal under /dev/pts/.
        EXPECT_EQ(fs::read_symlink(link_).string().rfind("/dev/pts/", 0), 0u);
        sim.signal(sig);
        EXPECT_EQ(sim.wait(), 0) << sim.err();
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
        // A stopped run still prints its report line.
        EXPECT_EQ(sim.report().count("messages"), 1u) << sim.out();
    }
}

TEST_F(OrvelSim, SilenceStopsTheStreamForItsTime)
{
    SimProcess sim;
    ASSERT_NO_FATAL_FAILURE(startSim(&sim, {"--rate", "100", "--silence-every", "1",
                                            "--silence-for", "705", "--duration", "1.903"}));
    PortReading reading;
    ASSERT_NO_FATAL_FAILURE(readPort(link_, 10000, &reading));
    ASSERT_EQ(sim.wait(), 0) << sim.err();
    // Due at 0 .. 0.99 s, then silent until 1.705 s, then due at 1.705 ..
    // 1.895 s: 100 + 20 messages.
    EXPECT_EQ(sim.report()["messages"], 120.0);
    EXPECT_EQ(reading.parsed.records().size(), 120u);
}

TEST_F(OrvelSim, BadOptionsGiveTheUsageAndStatusTwo)
{
    const std::vector<std::vector<std::string>> cases = {{"--bogus"},           {"--rate"},
                                                         {"--rate", "fast"},    {"--faults", "2"},
                                                         {"--range", "middle"}, {"--frame", "8N1"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        SimProcess sim;
        std::vector<std::string> withLink = args;
        withLink.insert(withLink.begin(), {"--link", link_.string()});
        sim.start(withLink, dir_);
        // A bad option gives status 2, the usage on standard error, nothing on standard output,
        // and no link.
        EXPECT_EQ(sim.wait(), 2);
        EXPECT_NE(sim.err().find("Usage: orvel-sim"), std::string::npos) << sim.err();
        EXPECT_TRUE(sim.out().empty()) << sim.out();
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
    SimProcess help;
    // --help and --version exit with 0 and write to standard output instead.
    help.start({"--help"}, dir_);
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("Usage: orvel-sim"), std::string::npos);
    SimProcess version;
    version.start({"--version"}, dir_);
    EXPECT_EQ(version.wait(), 0);
    EXPECT_EQ(version.out(), "orvel-sim " ORVEL_VERSION "\n");
}

TEST_F(OrvelSim, PathThatIsNotASimulatorLinkIsLeftAlone)
{
    struct Case {
        const char *what;
        void (*make)(const fs::path &);
    } cases[] = {
        {"file", [](const fs::path &p) { std::ofstream(p) << "keep me"; }},
        {"directory", [](const fs::path &p) { fs::create_directory(p); }},
        {"link to a device", [](const fs::path &p) { fs::create_symlink("/dev/null", p); }},
        {"link into a missing directory", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case without make points at a path whose directory is never created.
        fs::path target = c.make ? link_ : dir_ / "missing" / "port";
        if (c.make)
            c.make(target);
        const auto before = fs::symlink_status(target).type();
        SimProcess sim;
        sim.start({"--link", target.string(), "--count", "1"}, dir_);
        // Status 3 means the simulator refused the path; its error names the path, and the path
        // keeps its type.
        EXPECT_EQ(sim.wait(), 3);
        EXPECT_NE(sim.err().find(target.string()), std::string::npos) << sim.err();
        EXPECT_EQ(fs::symlink_status(target).type(), before);
        if (c.make && fs::is_symlink(target)) {
            EXPECT_EQ(fs::read_symlink(target), "/dev/null");
        }
        if (c.make && fs::is_regular_file(target)) {
            std::ifstream in(target);
            std::string text;
            std::getline(in, text);
            EXPECT_EQ(text, "keep me");
        }
        // Every case with make uses the same link_, so it is removed before the next case.
        fs::remove_all(target);
    }
}

TEST_F(OrvelSim, StaleLinkOfAnEarlierRunIsReplaced)
{
    // A dangling link left in the link's place; the simulator must replace it and still deliver
    // all 10 messages.
    fs::create_symlink("/dev/pts/999999", link_);
    SimProcess sim;
    ASSERT_NO_FATAL_FAILURE(startSim(&sim, {"--count", "10", "--rate", "1000"}));
    PortReading reading;
    ASSERT_NO_FATAL_FAILURE(readPort(link_, 10000, &reading));
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    EXPECT_EQ(reading.parsed.records().size(), 10u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(OrvelSim, FailedPseudoTerminalGivesStatusFour)
{
    SimProcess sim;
    // Standard input, output and error plus one: no room for both ends.
    sim.start({"--link", link_.string()}, dir_, 4);
    // Status 4 is the exit for a pseudo-terminal that cannot be opened; the link must not be left
    // behind.
    EXPECT_EQ(sim.wait(), 4);
    EXPECT_NE(sim.err().find("pseudo-terminal"), std::string::npos) << sim.err();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

} // namespace
