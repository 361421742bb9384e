// A save killed part-way (kill -9) leaves its hidden temporary file beside
// orvel.ini; the next start removes it, and only it: a file a running
// process may be writing and files of other names stay.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "guifixture.h"
#include "main.h"
#include "staletemps.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SaveFilesOf(pid_t writer)
{
    std::vector<std::string> found;
    const std::string head = ".orvel.ini." + std::to_string(writer) + "-";
    for (const fs::directory_entry &entry : fs::directory_iterator("."))
        if (entry.path().filename().string().compare(0, head.size(), head) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

void Touch(const std::string &name) { std::ofstream(name) << "x"; }

using StaleSaveTest = FrameTest;

} // namespace

TEST_F(StaleSaveTest, StartRemovesTheTemporaryFileOfASaveKilledPartWay)
{
    WriteConfig("[general]\ncountdown=7\n");
    // A child saving again and again, killed while one of its saves has its
    // temporary file open; tried until a kill leaves one behind.
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 50 && left.empty(); attempt++) {
        ChildProcess saver([] {
            prefs_t prefs;
            for (;;)
                WriteIni("./orvel.ini", prefs);
        });
        ASSERT_TRUE(YieldUntil([&] { return !SaveFilesOf(saver.pid()).empty(); }));
        const pid_t pid = saver.pid();
        const int status = saver.kill(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        left = SaveFilesOf(pid);
    }
    ASSERT_FALSE(left.empty()) << "no kill came during a save";

    // A writer that still runs, and names that are not a save's of this file.
    ChildProcess running([] { pause(); });
    const std::string live = ".orvel.ini." + std::to_string(running.pid()) + "-1.tmp";
    const std::vector<std::string> others = {
        live, ".orvel.ini.bak", ".orvel.ini.x-1.tmp", "orvel.ini.1-1.tmp",
        ".other.ini." + std::to_string(left.size() + 999999) + "-1.tmp"};
    for (const std::string &name : others)
        Touch(name);

    ASSERT_NE(StartProgram(), nullptr);
    for (const std::string &name : left)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const std::string &name : others)
        EXPECT_TRUE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::exists("orvel.ini"));
}
