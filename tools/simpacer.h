// When each message is due, in seconds since the simulator started: one
// message period apart (--rate) or the line time of the bytes just sent
// (--baud, --frame), pushed past the silences. Pure arithmetic: the caller
// waits on the monotonic clock.
#ifndef SIMPACER_H
#define SIMPACER_H

#include <cstddef>

#include "simoptions.h"

class SimPacer {
public:
    explicit SimPacer(const SimOptions &opts);

    double due() const { return due_; }

    // A slot of `bytes` bytes has gone out.
    void advance(std::size_t bytes);

    // Called with the time after each write. When the writer has fallen behind
    // by more than a moment (nobody reads the port and it was full), the
    // schedule restarts from now instead of sending the backlog in a burst.
    void catchUp(double now);

private:
    void skipSilence();

    void restartAt(double t);

    // Due times are counted from the last restart (start, end of a silence,
    // catching up), so rounding errors do not add up message by message.
    double unit_ = 0.0; // seconds a message (--rate) or a byte (--baud)
    bool perByte_ = false;
    double every_ = 0.0;
    double silence_ = 0.0;
    double anchor_ = 0.0;
    double units_ = 0.0; // messages or bytes since the anchor
    double due_ = 0.0;
};

#endif
