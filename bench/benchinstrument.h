// The instrument of the whole-program benchmark: a child process that plays
// the meter on a pseudo-terminal with the simulator's own framing, faults,
// pacing and port, and publishes every well-formed message, stamped just
// before its bytes are written, into memory shared with the program's side.
// A child process keeps the instrument's CPU time out of the program's.
#ifndef BENCHINSTRUMENT_H
#define BENCHINSTRUMENT_H

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>

struct SentMessage {
    uint32_t code;
    uint32_t value;
    int64_t writtenNs; // monotonic clock, just before the write
};

// Messages the program's side may lag behind before stamps are overwritten.
enum { kSentRing = 16384 };

struct InstrumentShared {
    std::atomic<int> ready;          // 1: link published, -1: failed
    std::atomic<int> go;             // set by the program's side at its first tick
    std::atomic<int> done;           // sending has ended
    std::atomic<uint64_t> published; // well-formed messages written
    std::atomic<uint64_t> consumed;  // messages the program's side has passed
    uint64_t slots;                  // all message slots, faulty ones included
    uint64_t faulty;
    uint64_t overrun; // stamps overwritten before the program's side read them
    SentMessage ring[kSentRing];
};

struct InstrumentPlan {
    std::string link;  // symbolic link to the port side
    double rate = 0.0; // messages a second; 0: the pace of `baud`
    unsigned baud = 0; // paced as 8N2
    bool allRanges = false;
    double faults = 0.0; // proportion of faulty slots
    double seconds = 0.0;
};

int64_t MonoNs();

// Forks the instrument and waits until its port is published. Returns null
// when it could not start.
InstrumentShared *InstrumentStart(const InstrumentPlan &plan, pid_t *pid);

// Ends the instrument (if still running) and reaps it.
void InstrumentStop(pid_t pid);

#endif
