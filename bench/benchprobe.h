// The benchmark's view inside the program, added at link time only: every
// record the window takes from the receive queue passes through a wrapper of
// DevReceive, which matches it against the instrument's published messages;
// the end of each tick stamps those records. The program itself is unchanged.
#ifndef BENCHPROBE_H
#define BENCHPROBE_H

#include <stdint.h>

struct InstrumentShared;

struct ProbeCounts {
    uint64_t decoded = 0;    // records handed to the window
    uint64_t matched = 0;    // of those, found in the instrument's sequence
    uint64_t skipped = 0;    // sent well formed, passed over: lost
    uint64_t unexpected = 0; // decoded but never sent well formed
};

// Where the instrument publishes; null when none is running.
void ProbeAttach(InstrumentShared *shared);

// Called at the end of every tick with the monotonic time in nanoseconds:
// the records of this tick have reached their labels.
void ProbeTickEnd(int64_t nowNs);

// Sent well-formed messages not yet passed by the window (still in transit).
uint64_t ProbePending();

const ProbeCounts &ProbeTotals();

// Latency quantile q (0..1) and maximum, in microseconds; -1 without samples.
double ProbeLatencyUs(double q);
double ProbeLatencyMaxUs();

#endif
