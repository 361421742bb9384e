// Blocks aligned to the UTC clock: boundaries at every whole interval counted
// from UTC midnight, and at midnight itself, so a block never spans two days
// (an interval that does not divide the day ends the day with a shorter block).
#ifndef BLOCKCLOCK_H
#define BLOCKCLOCK_H

#include <cstdint>

enum { MinIntervalS = 1, MaxIntervalS = 86400 };
const int64_t DayMs = 86400000;

// Midnight UTC at or before `ms`.
int64_t UtcDayStartMs(int64_t ms);
// The first block boundary strictly after `ms` for blocks of `intervalS`.
int64_t NextBlockEndMs(int64_t ms, int intervalS);

#endif
