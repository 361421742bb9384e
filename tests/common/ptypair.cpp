/*
 * Opens a pseudo-terminal pair for tests and moves raw bytes through its master side. open first
 * drops any earlier pair, then sets both ends to raw mode and flushes them. write loops until
 * every byte is out, and read polls against one shared deadline until the requested count arrives.
 * close and the destructor release both descriptors, while closeMaster releases only the master.
 */
#include "ptypair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::~PtyPair() { close(); }

bool PtyPair::open()
{
    // Closing first means a second open does not leak the descriptors of the first.
    close();
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return false;
    slavePath_ = name;
    // Raw mode on both ends turns off echo, line editing and character translation, so bytes pass
    // unchanged in both directions.
    for (int fd : {master_, slave_}) {
        termios t{};
        if (tcgetattr(fd, &t) != 0)
            return false;
        cfmakeraw(&t);
        if (tcsetattr(fd, TCSANOW, &t) != 0)
            return false;
        // Discards anything queued before the test begins, in both directions.
        tcflush(fd, TCIOFLUSH);
    }
    return true;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // -1 marks the side as closed, so later calls to closeMaster or close do nothing for it.
    master_ = -1;
}

void PtyPair::close()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

bool PtyPair::write(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A short write continues from where it stopped, and EINTR retries; any other error, or a
        // write of zero, fails.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PtyPair::read(std::size_t count, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    // One deadline covers every round, so timeoutMs bounds the whole read and not each poll.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        // A poll time-out, an error or an event without POLLIN goes back to check the deadline.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[256];
        // Asks only for what is still missing, capped at the buffer: with count 6 and 4 bytes
        // already read, at most 2 are read.
        ssize_t n =
            ::read(master_, buf, sizeof buf < count - got.size() ? sizeof buf : count - got.size());
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}
