/*
 * Owns the pseudo-terminal that stands in for the instrument's serial port. open creates the
 * master side and opens the port side, both raw and non-blocking. publish puts the port's path
 * under a symbolic link, and unpublish removes that link again, also from the destructor. Every
 * wait goes through ppoll on the master with the caller's signal mask, so stop signals arrive only
 * inside waits, and any input the reader sends is read and thrown away. Once the master reports
 * end of file or an error, hungUp_ stops it from being polled, and waits simply sleep.
 */
#include "simport.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Monotonic, so wall-clock changes do not disturb the pacing.
double SimNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

// cfmakeraw turns off canonical input, echo and CR/LF translation.
bool makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Returns an empty string when the path is not a link or cannot be read; readlink adds no
// terminator, so the length it returns is used.
std::string readLink(const std::string &path)
{
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, std::size_t(n));
}

} // namespace

// The link goes before the descriptors are closed.
SimPort::~SimPort()
{
    unpublish();
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
}

bool SimPort::open(std::string *error)
{
    // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    portName_ = name;
    // The simulator keeps its own port-side descriptor, which linger uses to measure unread bytes.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A new terminal is in canonical mode with echo and CR-to-LF mapping:
    // raw first, then drop anything taken in before.
    if (slave_ < 0 || !makeRaw(slave_) || !makeRaw(master_) || tcflush(slave_, TCIOFLUSH) != 0 ||
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        *error = "cannot set up the pseudo-terminal " + portName_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SimPort::publish(const std::string &link, std::string *error)
{
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone is still recognised.
    if (lstat(link.c_str(), &st) == 0) {
        // Only an existing symbolic link into /dev/pts/ is replaced; anything else at the path is
        // left alone.
        if (!S_ISLNK(st.st_mode) || readLink(link).rfind("/dev/pts/", 0) != 0) {
            *error = link + " exists and is not a simulator's link; not replacing it";
            return false;
        }
        // Replace the stale link in one step, so the path never disappears.
        std::string temp = link + ".orvel-sim-" + std::to_string(getpid());
        if (symlink(portName_.c_str(), temp.c_str()) != 0 ||
            rename(temp.c_str(), link.c_str()) != 0) {
            *error = "cannot replace " + link + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
    } else if (symlink(portName_.c_str(), link.c_str()) != 0) {
        *error = "cannot create " + link + ": " + std::strerror(errno);
        return false;
    }
    // link_ is set only on success, so unpublish never removes a path this process did not create.
    link_ = link;
    return true;
}

void SimPort::unpublish()
{
    // The link is removed only while it still points at this port, so a link taken over by another
    // simulator is left in place.
    if (!link_.empty() && readLink(link_) == portName_)
        unlink(link_.c_str());
    link_.clear();
}

void SimPort::discardInput()
{
    char buf[256];
    ssize_t n;
    // Reads until the master has nothing more. End of file or a real error marks the reader side
    // as hung up; EAGAIN only means the buffer is empty.
    do
        n = read(master_, buf, sizeof buf);
    while (n > 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        hungUp_ = true;
}

// One ppoll on the master for `events` (input is always drained), at most
// `timeout` seconds. Returns false when a stop signal arrived.
bool SimPort::pollFor(short events, double timeout, const sigset_t *waitMask,
                      volatile std::sig_atomic_t *stop)
{
    if (*stop)
        return false;
    // A negative timeout becomes 0; 1.25 s splits into 1 s and 250000000 ns.
    timeout = std::max(timeout, 0.0);
    timespec ts{};
    ts.tv_sec = time_t(timeout);
    ts.tv_nsec = long((timeout - double(ts.tv_sec)) * 1e9);
    pollfd p{master_, short(events | POLLIN), 0};
    // When hungUp_ is set no descriptor is watched and ppoll just sleeps out the timeout. A stop
    // signal ends the sleep early.
    int n = ppoll(&p, hungUp_ ? 0 : 1, &ts, waitMask);
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        discardInput();
    return !*stop;
}

bool SimPort::waitUntil(double until, const sigset_t *waitMask, volatile std::sig_atomic_t *stop)
{
    // ppoll can return early on input, so the remaining time is worked out again each round.
    for (;;) {
        double left = until - SimNow();
        // A stop signal wins even when the target time has already passed.
        if (*stop)
            return false;
        if (left <= 0.0)
            return true;
        if (!pollFor(0, left, waitMask, stop))
            return false;
    }
}

int SimPort::write(const std::string &bytes, double deadline, const sigset_t *waitMask,
                   volatile std::sig_atomic_t *stop)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Non-blocking writes may take only part of the slot; the loop continues from where they
        // stopped.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        // A full port is retried at least every 0.1 s, and never past the deadline, so --duration
        // holds even when nobody reads.
        double timeout = 0.1;
        if (deadline > 0.0) {
            timeout = std::min(timeout, deadline - SimNow());
            // Deadline reached with part of the slot written: 0, so the slot is not counted.
            if (timeout <= 0.0)
                return 0;
        }
        if (!pollFor(POLLOUT, timeout, waitMask, stop))
            return 0;
    }
    return 1;
}

// Checks the unread byte count on the port side every 10 ms. Three empty readings in a row, about
// 30 ms, or reaching the time limit ends the wait, as does a stop signal.
void SimPort::linger(double limit, const sigset_t *waitMask, volatile std::sig_atomic_t *stop)
{
    const double end = SimNow() + limit;
    int emptyChecks = 0;
    // Bytes may still be on their way into the port side's buffer: wait
    // until it has been empty a few times in a row.
    while (emptyChecks < 3 && SimNow() < end) {
        int waiting = 0;
        // If the count cannot be read, there is nothing to wait for.
        if (ioctl(slave_, FIONREAD, &waiting) != 0)
            return;
        emptyChecks = waiting == 0 ? emptyChecks + 1 : 0;
        if (!waitUntil(SimNow() + 0.01, waitMask, stop))
            return;
    }
}
