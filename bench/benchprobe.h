// The benchmark's view inside the program, through the frame's reading probe:
// every record the window takes from the receive queue is matched against the
// instrument's published messages; the end of each tick stamps those records.
#ifndef BENCHPROBE_H
#define BENCHPROBE_H

#include <stdint.h>

struct DATA_MSGPROT;
struct InstrumentShared;

struct ProbeCounts {
    uint64_t decoded = 0;    // records handed to the window
    uint64_t matched = 0;    // of those, found in the instrument's sequence
    uint64_t skipped = 0;    // sent well formed, passed over: lost
    uint64_t unexpected = 0; // decoded but never sent well formed
};

// The frame's reading probe: `user` is where the instrument publishes
// (an InstrumentShared), null when none is running.
void ProbeRecords(const DATA_MSGPROT *records, int count, void *user);

// Called at the end of every tick with the monotonic time in nanoseconds:
// the records of this tick have reached their labels.
void ProbeTickEnd(int64_t nowNs);

const ProbeCounts &ProbeTotals();

// Latency quantile q (0..1) and maximum, in microseconds; -1 without samples.
double ProbeLatencyUs(double q);
double ProbeLatencyMaxUs();

#endif
