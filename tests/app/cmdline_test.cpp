// The window's command line: parsed in-process as a table, and the real
// program run as a child: --help and --version without a display, and the
// settings file made where the command line and the environment say.
#include "cmdline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "version.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One row of the table: the arguments after the program name and what ParseCommandLine should give
// for them.
struct ParseCase {
    const char *name;
    std::vector<std::string> args;
    int exitCode; // -1: the program runs
    // Compared only when the program is expected to run.
    ConfigPlace place;
    // Compared in every case, including exits; BothPlaces still records the file named first.
    std::string configFile;
    std::string out; // expected in standard output
    bool errorText;  // a reason on standard error
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesRunOrExitAndThePlace)
{
    const ParseCase &c = GetParam();
    // argv[0] is fixed, so the table lists only the options.
    std::vector<const char *> argv{"orvel"};
    for (const std::string &a : c.args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    // Both streams are captured, so a case can look for help text and check whether a reason was
    // written.
    const CommandLine cl = ParseCommandLine(int(argv.size()), argv.data(), out, err);

    // run must be true exactly when the case expects no exit code; the exit code is checked only
    // for exiting cases, the place only for running ones.
    EXPECT_EQ(cl.run, c.exitCode < 0);
    if (c.exitCode >= 0)
        EXPECT_EQ(cl.exitCode, c.exitCode);
    else
        EXPECT_EQ(cl.place, c.place);
    EXPECT_EQ(cl.configFile, c.configFile);
    // An empty expected text matches any output, since find("") returns 0.
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    EXPECT_EQ(!err.str().empty(), c.errorText) << err.str();
}

// The place given for cases that exit or name none; short so the table rows stay narrow.
const auto W = ConfigPlace::WorkingDirectory;
INSTANTIATE_TEST_SUITE_P(
    Options, ParseTest,
    ::testing::Values(
        ParseCase{"None", {}, -1, W, "", "", false},
        ParseCase{"Config",
                  {"--config", "/srv/meter/a.ini"},
                  -1,
                  ConfigPlace::Named,
                  "/srv/meter/a.ini",
                  "",
                  false},
        ParseCase{
            "ConfigWithEquals", {"--config=rel.ini"}, -1, ConfigPlace::Named, "rel.ini", "", false},
        ParseCase{"XdgConfig", {"--xdg-config"}, -1, ConfigPlace::UserConfig, "", "", false},
        ParseCase{"Help", {"--help"}, 0, W, "", "--xdg-config", false},
        ParseCase{"HelpWinsOverTheRest", {"--xdg-config", "-h"}, 0, W, "", "--config FILE", false},
        ParseCase{"Version", {"--version"}, 0, W, "", "orvel " ORVEL_VERSION "\n", false},
        ParseCase{"UnknownOption", {"--bogus"}, 2, W, "", "", true},
        ParseCase{"ConfigWithoutFile", {"--config"}, 2, W, "", "", true},
        ParseCase{"BothPlaces", {"--config", "a.ini", "--xdg-config"}, 2, W, "a.ini", "", true},
        ParseCase{"StrayArgument", {"orvel.ini"}, 2, W, "", "", true}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// UserConfigDir takes both variables as arguments, so no process environment is touched. An unset,
// empty or relative XDG_CONFIG_HOME falls back to HOME/.config, and without an absolute HOME the
// result is empty.
TEST(UserConfigDirTest, FollowsXdgConfigHomeThenHome)
{
    struct {
        const char *xdg, *home, *expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/orvel"},
        {nullptr, "/home/u", "/home/u/.config/orvel"},
        {"", "/home/u", "/home/u/.config/orvel"},
        {"relative/cfg", "/home/u", "/home/u/.config/orvel"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(UserConfigDir(c.xdg, c.home), c.expected);
    }
}

// ---------------------------------------------------------------------------
// The real program as a child process

class Program {
public:
    // A child still running when the test ends is killed and reaped, so no process or zombie
    // outlives the test.
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts orvel in dir with the environment changed by env (an empty value
    // unsets the variable); its output goes to files in dir.
    void start(const std::vector<std::string> &args, const fs::path &dir,
               const std::map<std::string, std::string> &env)
    {
        out_ = dir / "stdout";
        err_ = dir / "stderr";
        // The parent returns at once; the child only adjusts its environment, output and directory
        // and then execs.
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        // Runs in the child only, so the test process's own environment stays unchanged.
        for (const auto &[name, value] : env)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        // Any failure to set up the child ends it with 127, the same status as a failed exec.
        const int outFd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // execv takes argv[0] as the path itself and searches no PATH, so ORVEL_PATH must name the
        // program file.
        std::vector<char *> argv{const_cast<char *>(ORVEL_PATH)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    // The exit status once it ends, -1 if still running at the deadline.
    int wait(int timeoutMs = 20000)
    {
        // Polls with WNOHANG every 5 ms instead of blocking, so a hung program fails the test
        // rather than hanging it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Once the child is reaped, pid_ is cleared so the destructor signals nothing.
        pid_ = -1;
        // A child ended by a signal reports 128 plus its number, as a shell does; SIGKILL (9)
        // gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // waitpid with WNOHANG returns 0 only while the child still runs; an ended child is reaped by
    // this call.
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

    // A missing file reads as an empty string, which the settings polling loop relies on before
    // the file exists.
    static std::string slurp(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    pid_t pid_ = -1;
    fs::path out_, err_;
};

class ProgramTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory: cwd becomes the child's working directory and home its
    // HOME.
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-cmdline-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directory(dir_ / "cwd");
        fs::create_directory(dir_ / "home");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// With DISPLAY and WAYLAND_DISPLAY unset, these answers must come before any window is needed, and
// none of them may write a settings file.
TEST_F(ProgramTest, AnswersWithoutADisplay)
{
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"--help"}, 0, "--xdg-config"},
        {{"--version"}, 0, "orvel " ORVEL_VERSION "\n"},
        {{"--bogus"}, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Program orvel;
        orvel.start(c.args, dir_ / "cwd", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_EQ(orvel.wait(), c.status) << orvel.err();
        EXPECT_NE(orvel.out().find(c.out), std::string::npos) << orvel.out();
        // Standard error must be empty exactly for the successful cases; the usage error must give
        // a reason.
        EXPECT_EQ(orvel.err().empty(), c.status == 0) << orvel.err();
        EXPECT_FALSE(fs::exists(dir_ / "cwd" / "orvel.ini"));
    }
}

// The first start writes the defaults, so the file shows where the program
// keeps its settings. Needs a display: the file is written by the window's
// start-up.
TEST_F(ProgramTest, KeepsTheSettingsWhereToldAndMakesTheFolders)
{
    const std::string d = dir_.string();
    struct {
        const char *what;
        std::vector<std::string> args;
        std::string xdgConfigHome; // "" unsets it
        std::string file;
        std::vector<std::string> madeFolders; // must be mode 0700
    } cases[] = {
        {"working directory", {}, "", d + "/cwd/orvel.ini", {}},
        {"named file", {"--config", d + "/named.ini"}, d + "/xdg", d + "/named.ini", {}},
        {"XDG_CONFIG_HOME",
         {"--xdg-config"},
         d + "/xdg",
         d + "/xdg/orvel/orvel.ini",
         {d + "/xdg", d + "/xdg/orvel"}},
        {"HOME",
         {"--xdg-config"},
         "",
         d + "/home/.config/orvel/orvel.ini",
         {d + "/home/.config", d + "/home/.config/orvel"}},
        {"relative XDG_CONFIG_HOME",
         {"--xdg-config"},
         "xdg",
         d + "/home/.config/orvel/orvel.ini",
         {d + "/home/.config", d + "/home/.config/orvel"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier case made is removed, so each case sees only what its own run wrote and
        // made.
        fs::remove_all(dir_ / "xdg");
        fs::remove_all(dir_ / "home" / ".config");
        fs::remove(dir_ / "cwd" / "orvel.ini");
        Program orvel;
        // HOME always points into the test directory; an empty XDG_CONFIG_HOME value unsets it.
        orvel.start(c.args, dir_ / "cwd",
                    {{"HOME", d + "/home"}, {"XDG_CONFIG_HOME", c.xdgConfigHome}});
        // The program keeps its window open and does not exit, so the loop waits until the file
        // has a [general] section, the child ends, or 30 seconds pass.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Program::slurp(c.file).find("[general]") == std::string::npos && orvel.running() &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A child that ended before writing fails here, showing its standard error.
        ASSERT_TRUE(orvel.running()) << orvel.err();
        EXPECT_NE(Program::slurp(c.file).find("[serial]\nport=1\n"), std::string::npos);
        for (const std::string &folder : c.madeFolders) {
            struct stat st {};
            ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
            // Only the permission bits are compared: each folder made must be open to its owner
            // alone.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
        // When the settings go elsewhere, nothing may be written into the working directory.
        if (c.file != d + "/cwd/orvel.ini") {
            EXPECT_FALSE(fs::exists(dir_ / "cwd" / "orvel.ini"));
        }
    }
}

} // namespace
