// The wall clock of measurements: UTC milliseconds since the epoch, which
// stamp every reading and align the blocks. Tests freeze and advance it to
// cross block boundaries and midnight without waiting.
#ifndef UTCCLOCK_H
#define UTCCLOCK_H

#include <cstdint>

// CLOCK_REALTIME in ms, or the frozen value.
int64_t UtcNowMs();
// Freezes the clock at `ms` until UtcClockThaw.
void UtcClockFreeze(int64_t ms);
// Moves a frozen clock on by `ms`; no effect on a running clock.
void UtcClockAdvance(int64_t ms);
void UtcClockThaw();

#endif
