/*
 * Forks a child to run one function; kill signals and reaps it, then resets pid_ so a second kill
 * returns -1.
 */
#include "childprocess.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const std::function<void()> &body)
{
    pid_ = fork();
    if (pid_ == 0) {
        body();
        _exit(0);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0)
        kill(SIGKILL);
}

int ChildProcess::kill(int signal)
{
    int status = 0;
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    // Retries only when a signal interrupted waitpid.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}
