// The simulator's side of the line: a raw pseudo-terminal whose port side is
// published under a symbolic link that the program opens like a serial port.
// Writes never block; waits run in ppoll with the stop signals unblocked, so
// SIGINT, SIGTERM and SIGHUP end any wait at once.
#ifndef SIMPORT_H
#define SIMPORT_H

#include <csignal>
#include <string>

// Seconds on the monotonic clock.
double SimNow();

class SimPort {
public:
    SimPort() = default;
    ~SimPort();
    SimPort(const SimPort &) = delete;
    SimPort &operator=(const SimPort &) = delete;

    // Opens the pseudo-terminal in raw mode. The port side stays open here
    // too, so its settings and buffered bytes survive while the program
    // closes and reopens it.
    bool open(std::string *error);

    // Creates the link. An existing path is replaced only when it is a link
    // into /dev/pts/ (left by an earlier simulator); anything else is taken.
    bool publish(const std::string &link, std::string *error);

    // Removes the link if it still points at this pseudo-terminal.
    void unpublish();

    const std::string &portName() const { return portName_; }

    // Every signal in `stopSignals` is blocked outside the waits below; a
    // caught one sets *stop. They return false once *stop is set.

    // Waits until monotonic time `until`, discarding what the program sends.
    bool waitUntil(double until, const sigset_t *waitMask, volatile std::sig_atomic_t *stop);

    // Writes all bytes, waiting for room while the port side is full.
    // Returns 1 when written, 0 when stopped or past `deadline` (0: none),
    // -1 when the pseudo-terminal failed.
    int write(const std::string &bytes, double deadline, const sigset_t *waitMask,
              volatile std::sig_atomic_t *stop);

    // Waits, at most `limit` seconds, until the program has read everything,
    // so the last messages are not lost when the terminal goes away.
    void linger(double limit, const sigset_t *waitMask, volatile std::sig_atomic_t *stop);

private:
    void discardInput();
    bool pollFor(short events, double timeout, const sigset_t *waitMask,
                 volatile std::sig_atomic_t *stop);

    int master_ = -1;
    int slave_ = -1;
    bool hungUp_ = false;
    std::string portName_;
    std::string link_;
};

#endif
