/*
 * Runs a program in a child with its standard output and error on two pipes, which pump drains
 * into strings. readLine, waitForError and wait call pump in slices of at most 100 ms until their
 * deadline. readLine hands out outText_ line by line through the outTaken_ offset and leaves the
 * text whole for out().
 */
#include "childprogram.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds until deadline, clamped to 0 once it has passed, so the result can go to poll
// as a timeout.
int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

ChildProgram::~ChildProgram()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_})
        if (fd >= 0)
            close(fd);
}

bool ChildProgram::start(const std::string &program, const std::vector<std::string> &args,
                         const std::string &dir, const std::function<void()> &inChild)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these ends out of the exec'd program, while the copies that dup2 makes on
    // descriptors 1 and 2 have close-on-exec cleared and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // The test's own descriptors (a pty's instrument side) stay the test's.
        close_range(3, ~0u, 0);
        if (inChild)
            inChild();
        execv(argv[0], argv.data());
        // Reached only when execv failed, so wait then returns 127.
        _exit(127);
    }
    // The parent closes the write ends so that a read returns 0 once the child has closed its own.
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    return true;
}

bool ChildProgram::pump(int timeoutMs)
{
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(p, 2, timeoutMs) <= 0)
        return false;
    bool got = false;
    std::string *to[2] = {&outText_, &errText_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP is taken too, so the last read of a closed pipe returns 0; the descriptor is
        // then set to -1, which poll skips.
        if (!(p[i].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[65536];
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) {
            to[i]->append(buf, std::size_t(n));
            got = true;
        } else if (n == 0) {
            close(p[i].fd); // the child closed it: poll no more
            (i == 0 ? out_ : err_) = -1;
        }
    }
    return got;
}

std::string ChildProgram::readLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t nl = outText_.find('\n', outTaken_);
        if (nl != std::string::npos) {
            std::string line = outText_.substr(outTaken_, nl - outTaken_);
            // Example: with outText_ "a\nb" and outTaken_ 0, this returns "a" and sets outTaken_
            // to 2; "b" waits for its newline.
            outTaken_ = nl + 1;
            return line;
        }
        if (msLeft(deadline) == 0 || (out_ < 0 && err_ < 0))
            return "";
        pump(std::min(msLeft(deadline), 100));
    }
}

bool ChildProgram::waitForError(const std::string &text, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (errText_.find(text) == std::string::npos) {
        if (msLeft(deadline) == 0 || (out_ < 0 && err_ < 0))
            return false;
        pump(std::min(msLeft(deadline), 100));
    }
    return true;
}

void ChildProgram::signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int ChildProgram::wait(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (msLeft(deadline) == 0)
            return -1;
        pump(10);
    }
    pid_ = -1;
    // After reaping, this reads on for up to two seconds so output written just before the end
    // reaches out() and err().
    const auto drained = Clock::now() + std::chrono::seconds(2);
    while ((out_ >= 0 || err_ >= 0) && msLeft(drained) > 0)
        pump(200);
    // Example: a child ended by SIGTERM gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
