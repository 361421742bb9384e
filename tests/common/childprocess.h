// A child process of the test, running one function: for what needs a real
// process of its own (a kill -9 part-way, a writer that still runs). The
// child must not touch the toolkit; it ends with _exit, never returning into
// the test.
#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <sys/types.h>

#include <functional>

class ChildProcess {
public:
    // Forks; the child runs `body`, then exits with status 0.
    explicit ChildProcess(const std::function<void()> &body);
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // Sends the signal and waits for the child's end; its wait status.
    int kill(int signal);

private:
    pid_t pid_ = -1;
};

#endif
