/*
 * Gives each settings test a private directory under /tmp, made before the test and removed with
 * all its contents after it. It also offers whole-file byte reads and writes, and a way to run a
 * check in a forked child. Path and Listing rely on dir, which SetUp fills. RunUnprivileged passes
 * the child's message back through a pipe and folds the exit status into it, so an empty result
 * means the check passed.
 */
#include "settings_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void ScratchDir::SetUp()
{
    // mkdtemp fills in the six X's in place, so the name must be a writable array and is read back
    // from it after the call.
    char name[] = "/tmp/orvel-settings-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    // Others may enter, so that a check running as "nobody" reaches its files.
    chmod(dir.c_str(), 0755);
}

void ScratchDir::TearDown()
{
    // dir stays empty when mkdtemp failed, and then nothing is removed.
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

std::string ScratchDir::Listing() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorting gives a fixed order whatever order the directory is listed in; each name is followed
    // by a space, as in "orvel.ini ".
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto &n : names)
        out += n + " ";
    return out;
}

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string RunUnprivileged(std::string (*check)(const std::string &dir), const std::string &dir)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string message;
        // Only root can change user. The group goes first, because after setuid the process may no
        // longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            message = "cannot become nobody";
        else
            message = check(dir);
        if (!message.empty() && write(fds[1], message.data(), message.size()) < 0)
            _exit(2);
        _exit(message.empty() ? 0 : 1);
    }
    // The parent closes its write end so that read returns 0 once the child exits.
    close(fds[1]);
    std::string message;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        message.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "check did not exit: " + message;
    // A child that failed but could not write its message, exiting with 2, still reports a
    // failure.
    if (WEXITSTATUS(status) != 0 && message.empty())
        return "check failed";
    return message;
}
