// orvel-log run unattended: the ways its surroundings could turn it against
// the files, the meter or the password it holds, each refused or survived.
// The real binary runs as a child in a temporary folder, on a pty.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "childprogram.h"
#include "ptypair.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "YYYY-MM-DD" of the UTC day `days` from now.
std::string UtcDay(int days)
{
    const std::time_t t = std::time(nullptr) + std::time_t(days) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// In the child: opening a terminal device (with O_NOCTTY, as the port and
// nothing else at start is opened) fails with EPERM, as it does for a
// service under a device allow-list.
void RefuseTerminalOpens()
{
    const uint32_t flagsLow = offsetof(seccomp_data, args[2]) +
                              (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(uint32_t) : 0);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_NOCTTY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(126);
}

// A TCP port on 127.0.0.1 that refuses connections while this lives: a
// broker that is not there, so the publisher never sends its login.
class ClosedPort {
public:
    ClosedPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() { close(fd_); }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What a case works in: a temporary folder with a file outside the record
// folder that must never change, a pty for the port, and room for a first
// recorder.
struct Scene {
    fs::path dir, rec, target;
    PtyPair port, otherPort;
    ChildProgram first;
    ClosedPort broker;
};

const char kTarget[] = "another file, without a line end";

struct FaultCase {
    const char *name;
    // {PORT}, {REC}, {DIR} and {BROKER} stand for the scene's.
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errHas;   // texts standard error holds
    std::vector<std::string> errLacks; // texts it must not hold
    std::function<void(Scene &)> prepare;
    std::function<void()> inChild;
};

class OrvelLogFault : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-log-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scene_.dir = tmpl;
        scene_.rec = scene_.dir / "rec";
        scene_.target = scene_.dir / "target";
        std::ofstream(scene_.target) << kTarget;
        ASSERT_TRUE(scene_.port.open());
        ASSERT_TRUE(scene_.otherPort.open());
    }
    void TearDown() override { fs::remove_all(scene_.dir); }

    std::string fill(std::string arg) const
    {
        const std::pair<const char *, std::string> names[] = {
            {"{PORT}", scene_.port.slavePath()},
            {"{REC}", scene_.rec.string()},
            {"{DIR}", scene_.dir.string()},
            {"{BROKER}", scene_.broker.url()},
        };
        for (const auto &n : names)
            for (std::size_t at; (at = arg.find(n.first)) != std::string::npos;)
                arg.replace(at, std::strlen(n.first), n.second);
        return arg;
    }

    Scene scene_;
};

void MakeRec(Scene &s, fs::perms perms)
{
    fs::create_directory(s.rec);
    fs::permissions(s.rec, perms);
}

// Links planted at today's and tomorrow's readings file (a run at midnight
// opens either).
void PlantLinks(Scene &s, const fs::path &to)
{
    MakeRec(s, fs::perms(0755));
    for (int day : {0, 1})
        fs::create_symlink(to, s.rec / ("readings-" + UtcDay(day) + ".csv"));
}

TEST_P(OrvelLogFault, IsRefusedOrSurvived)
{
    const FaultCase &c = GetParam();
    if (c.prepare)
        c.prepare(scene_);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(fill(a));
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH, args, scene_.dir.string(), c.inChild));
    EXPECT_EQ(log.wait(), c.status) << log.err();
    for (const std::string &text : c.errHas)
        EXPECT_NE(log.err().find(fill(text)), std::string::npos) << text << " in:\n" << log.err();
    for (const std::string &text : c.errLacks)
        EXPECT_EQ(log.err().find(text), std::string::npos) << text << " in:\n" << log.err();
    EXPECT_EQ(log.out(), "");
    EXPECT_EQ(ReadWhole(scene_.target), kTarget);
    if (scene_.first.pid() > 0) {
        scene_.first.signal(SIGTERM);
        EXPECT_EQ(scene_.first.wait(), 0) << scene_.first.err();
    }
}

std::vector<std::string> Args(std::initializer_list<std::string> more, bool record = false)
{
    std::vector<std::string> args = {"--port", "{PORT}"};
    if (record)
        args.insert(args.end(), {"--record", "{REC}"});
    args.insert(args.end(), more);
    return args;
}

// Publishing to a broker that is not there, for a second, ends by itself
// where the options were taken.
std::vector<std::string> MqttArgs(std::initializer_list<std::string> more)
{
    std::vector<std::string> args = Args({"--duration", "1", "--mqtt", "{BROKER}"});
    args.insert(args.end(), more);
    return args;
}

const std::string kUsage = "Usage: orvel-log";

INSTANTIATE_TEST_SUITE_P(
    Cases, OrvelLogFault,
    testing::Values(
        // 1: the daily files are not followed through links, and the folder
        // is one recorder's and its user's.
        FaultCase{"LinkAtTheDaysReadingsFile",
                  Args({}, true),
                  4,
                  {"{REC}/readings-", "it is a symbolic link"},
                  {},
                  [](Scene &s) { PlantLinks(s, s.target); },
                  nullptr},
        FaultCase{"LinkToADeviceAtTheDaysReadingsFile",
                  Args({}, true),
                  4,
                  {"{REC}/readings-", "it is a symbolic link"},
                  {},
                  [](Scene &s) { PlantLinks(s, s.otherPort.slavePath()); },
                  nullptr},
        FaultCase{"RecordFolderOthersMayWrite",
                  Args({}, true),
                  4,
                  {"{REC}", "other users may write it (mode 0777)"},
                  {},
                  [](Scene &s) { MakeRec(s, fs::perms::all); },
                  nullptr},
        FaultCase{"SecondRecorderOnTheFolder",
                  Args({}, true),
                  4,
                  {"another recorder holds the record folder {REC}"},
                  {},
                  [](Scene &s) {
                      ASSERT_TRUE(s.first.start(
                          ORVEL_LOG_PATH,
                          {"--port", s.otherPort.slavePath(), "--record", s.rec.string()},
                          s.dir.string()));
                      ASSERT_TRUE(s.first.waitForError("orvel-log: reading")) << s.first.err();
                  },
                  nullptr},
        // 6: a device policy is no matter of the dialout group.
        FaultCase{"PortRefusedByADevicePolicy",
                  Args({}),
                  3,
                  {"{PORT}: operation not permitted: a device policy refuses it"},
                  {"dialout", "permission denied"},
                  nullptr,
                  RefuseTerminalOpens},
        // 8: what libmosquitto would refuse is a bad option, said.
        FaultCase{"ClientIdNotUtf8",
                  MqttArgs({"--mqtt-client-id", "meter\xff"}),
                  2,
                  {"--mqtt-client-id is no MQTT string", kUsage},
                  {},
                  nullptr,
                  nullptr},
        FaultCase{"UserNameTooLong",
                  MqttArgs({"--mqtt-user", std::string(65536, 'u')}),
                  2,
                  {"--mqtt-user is no MQTT string", kUsage},
                  {},
                  nullptr,
                  nullptr},
        // 9: the prefix must hold the longest topic, not only PREFIX/status.
        FaultCase{"TopicPrefixTooLongForTheIntervalTopic",
                  MqttArgs({"--mqtt-topic", std::string(65535 - 8, 't')}),
                  2,
                  {"is no topic prefix", kUsage},
                  {},
                  nullptr,
                  nullptr},
        // 11: a duration rounded to no limit, or in a form not meant.
        FaultCase{"DurationBelowAMillisecond",
                  Args({"--duration", "0.0004"}),
                  2,
                  {"--duration", kUsage},
                  {},
                  nullptr,
                  nullptr},
        FaultCase{"DurationInHexadecimal",
                  Args({"--duration", "0x10"}),
                  2,
                  {"--duration", kUsage},
                  {},
                  nullptr,
                  nullptr},
        FaultCase{"DurationWithAnExponent",
                  Args({"--duration", "1e1"}),
                  2,
                  {"--duration", kUsage},
                  {},
                  nullptr,
                  nullptr},
        // 12: a password file others may read.
        FaultCase{"PasswordFileGroupMayRead",
                  MqttArgs({"--mqtt-user", "meter1", "--mqtt-password-file", "{DIR}/password"}),
                  2,
                  {"{DIR}/password may be read by other users", kUsage},
                  {"s3cret"},
                  [](Scene &s) {
                      std::ofstream(s.dir / "password") << "s3cret\n";
                      fs::permissions(s.dir / "password", fs::perms(0640));
                  },
                  nullptr}),
    [](const testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

// 10: started with standard descriptors closed, the port must not take one
// of their numbers: nothing the recorder prints may reach the meter.
struct ClosedCase {
    const char *name;
    std::vector<int> closed;
};

class OrvelLogClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(OrvelLogClosedDescriptors, NothingReachesTheMeter)
{
    char tmpl[] = "/tmp/orvel-log-fds-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    const std::vector<int> closed = GetParam().closed;
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          {"--port", pty.slavePath(), "--interval", "1", "--duration", "0.5"}, tmpl,
                          [closed] {
                              for (int fd : closed)
                                  close(fd);
                          }));
    EXPECT_EQ(log.wait(), 0) << log.err();
    // A mark sent after the run: whatever the recorder wrote to the port
    // arrives before it.
    const std::string mark = "end of run\n";
    const int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(write(slave, mark.data(), mark.size()), ssize_t(mark.size()));
    close(slave);
    std::string got;
    for (int i = 0; i < 100 && got.find(mark) == std::string::npos; ++i)
        got += pty.read(mark.size(), 100);
    EXPECT_EQ(got, mark);
    fs::remove_all(tmpl);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrvelLogClosedDescriptors,
                         testing::Values(ClosedCase{"InputAndOutput", {0, 1}},
                                         ClosedCase{"OutputAndError", {1, 2}},
                                         ClosedCase{"AllThree", {0, 1, 2}}),
                         [](const testing::TestParamInfo<ClosedCase> &info) {
                             return info.param.name;
                         });

// 12: once libmosquitto holds the password, the recorder holds no other
// copy: its writable memory (the environment's strings included) shows the
// password once, libmosquitto's.
struct PasswordCase {
    const char *name;
    bool fromFile;
};

class OrvelLogPassword : public testing::TestWithParam<PasswordCase> {};

// How often `needle` occurs in the child's writable memory.
int CountInMemory(pid_t pid, const std::string &needle)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0) << std::strerror(errno);
    int count = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[1] != 'w')
            continue;
        // The recorder's own memory is a few megabytes; terabytes reserved
        // but never touched (a sanitizer's shadow) hold nothing to find.
        if (to - from > (1ul << 30))
            continue;
        std::string bytes(to - from, '\0');
        const ssize_t n = pread(mem, &bytes[0], bytes.size(), off_t(from));
        if (n <= 0)
            continue;
        bytes.resize(std::size_t(n));
        for (std::size_t at = 0; (at = bytes.find(needle, at)) != std::string::npos; ++at)
            ++count;
    }
    close(mem);
    return count;
}

TEST_P(OrvelLogPassword, OnlyLibmosquittoKeepsACopy)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's heap lives in one mapping of terabytes: no scan reaches
    // it, so the copies are counted in the ordinary build only.
    GTEST_SKIP() << "a sanitized recorder's heap cannot be scanned";
#endif
    char tmpl[] = "/tmp/orvel-log-password-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    ClosedPort broker;
    // Looked for from its 33rd byte on: a freed buffer loses its first bytes
    // to the allocator. Longer than the vector registers hold together: bytes
    // of it left in them (from copies by the C library) may be saved on a
    // stack by the dynamic linker, in no buffer of the recorder's.
    const std::string password = "orvel-test-password-" + std::string(370, 'q') + "-tail-mark";
    std::vector<std::string> args = {"--port",     pty.slavePath(), "--mqtt",
                                     broker.url(), "--mqtt-user",   "meter1"};
    if (GetParam().fromFile) {
        std::ofstream(dir / "password") << password << "\n";
        fs::permissions(dir / "password", fs::perms::owner_read);
        args.insert(args.end(), {"--mqtt-password-file", (dir / "password").string()});
    } else {
        setenv("ORVEL_MQTT_PASSWORD", password.c_str(), 1);
    }
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH, args, dir.string()));
    unsetenv("ORVEL_MQTT_PASSWORD");
    ASSERT_TRUE(log.waitForError("orvel-log: reading")) << log.err();
    const std::string tail = password.substr(32);
    // libmosquitto's own: its login, and the connect packet it builds from it
    // (the connection is made asynchronously, so the packet may still be
    // queued, or freed unwiped, when the broker refuses).
    const int copies = CountInMemory(log.pid(), tail);
    EXPECT_GE(copies, 1);
    EXPECT_LE(copies, 2);
    EXPECT_EQ(ReadWhole("/proc/" + std::to_string(log.pid()) + "/environ").find(tail),
              std::string::npos);
    log.signal(SIGTERM);
    EXPECT_EQ(log.wait(), 0) << log.err();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrvelLogPassword,
                         testing::Values(PasswordCase{"FromAFile", true},
                                         PasswordCase{"FromTheEnvironment", false}),
                         [](const testing::TestParamInfo<PasswordCase> &info) {
                             return info.param.name;
                         });

// 6: the service's sandbox leaves the serial ports reachable. Each of these
// settings makes systemd keep a device allow-list (ProtectClock= only before
// 252); with one, the list must name every serial class.
TEST(OrvelLogService, SerialPortsStayReachable)
{
    const std::string unit =
        ReadWhole(fs::path(ORVEL_SOURCE_DIR) / "packaging/orvel-log@.service.in");
    ASSERT_FALSE(unit.empty());
    const char *const allowListSettings[] = {
        "ProtectClock=yes",    "PrivateDevices=yes", "DevicePolicy=closed",
        "DevicePolicy=strict", "DeviceAllow=",
    };
    std::string setBy;
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        for (const char *setting : allowListSettings)
            if (line.rfind(setting, 0) == 0)
                setBy = line;
    if (setBy.empty())
        return;
    for (const char *serial : {"char-ttyS", "char-ttyUSB", "char-ttyACM", "char-ttyAMA"})
        EXPECT_NE(unit.find(std::string("\nDeviceAllow=") + serial + " rw"), std::string::npos)
            << setBy << " sets a device allow-list without " << serial;
}

// 4: where boot waits for a set clock, the service starts after it. It is
// ordered after time-sync.target without pulling it in: only a service that
// waits for synchronisation makes the target wait. (A step of the clock
// itself cannot be played on a real orvel-log, which would have to set the
// system's clock: recorder_test's ClockStep cases step the recorder's
// settable clocks.)
TEST(OrvelLogService, StartsAfterTheClockIsSet)
{
    const std::string unit =
        ReadWhole(fs::path(ORVEL_SOURCE_DIR) / "packaging/orvel-log@.service.in");
    ASSERT_FALSE(unit.empty());
    std::istringstream lines(unit);
    bool after = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("After=", 0) == 0 && line.find("time-sync.target") != std::string::npos)
            after = true;
        EXPECT_FALSE(line.rfind("Wants=", 0) == 0 &&
                     line.find("time-sync.target") != std::string::npos)
            << line;
    }
    EXPECT_TRUE(after);
}

// 13: every exit status and option the program has is told in --help, the
// manual page and docs/recorder.md.
struct DocCase {
    const char *name;
    std::function<std::string()> text; // the document; the manual's \- read as -
    std::function<std::string(const std::string &)> exits;   // its exit status part
    std::function<std::string(int)> status;                  // how that part tells status n
    std::function<std::string(const std::string &)> options; // where options are listed
};

std::string HelpText()
{
    char tmpl[] = "/tmp/orvel-log-help-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    ChildProgram help;
    EXPECT_TRUE(help.start(ORVEL_LOG_PATH, {"--help"}, tmpl));
    EXPECT_EQ(help.wait(), 0);
    rmdir(tmpl);
    return help.out();
}

std::string SourceFile(const char *path)
{
    std::string text = ReadWhole(fs::path(ORVEL_SOURCE_DIR) / path);
    EXPECT_FALSE(text.empty()) << path;
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// The text from `from` to the next `to` (or the end).
std::string Between(const std::string &text, const std::string &from, const std::string &to)
{
    const std::size_t start = text.find(from);
    if (start == std::string::npos)
        return "";
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? end : end - start);
}

std::string Whole(const std::string &text) { return text; }

class OrvelLogDocs : public testing::TestWithParam<DocCase> {};

TEST_P(OrvelLogDocs, TellEveryExitStatusAndOption)
{
    const DocCase &c = GetParam();
    const std::string text = c.text();
    const std::string exits = c.exits(text);
    for (int status = 0; status <= 5; ++status)
        EXPECT_NE(exits.find(c.status(status)), std::string::npos)
            << "exit status " << status << " in:\n"
            << exits;
    const std::string options = c.options(text);
    std::istringstream help(HelpText());
    const std::regex optionLine("^  (--[a-z-]+)");
    int found = 0;
    for (std::string line; std::getline(help, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, optionLine))
            continue;
        ++found;
        EXPECT_NE(options.find(m[1].str()), std::string::npos) << m[1];
    }
    EXPECT_GE(found, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrvelLogDocs,
    testing::Values(
        DocCase{"Help", HelpText,
                [](const std::string &text) { return Between(text, "Exit status:", "\n\n"); },
                [](int n) { return (n == 0 ? ": " : ", ") + std::to_string(n) + " "; }, Whole},
        DocCase{"ManPage", [] { return SourceFile("packaging/man/orvel-log.1"); },
                [](const std::string &text) { return Between(text, ".SH EXIT STATUS", ".SH "); },
                [](int n) { return ".B " + std::to_string(n) + "\n"; }, Whole},
        DocCase{"RecorderMd", [] { return SourceFile("docs/recorder.md"); },
                [](const std::string &text) { return Between(text, "| exit status |", "\n\n"); },
                [](int n) { return "\n| " + std::to_string(n) + " |"; },
                [](const std::string &text) { return Between(text, "```\norvel-log", "```"); }}),
    [](const testing::TestParamInfo<DocCase> &info) { return info.param.name; });

} // namespace
