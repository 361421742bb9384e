/*
 * Finds UTC midnight and the next interval boundary counted from it, never past the following
 * midnight.
 */
#include "blockclock.h"

int64_t UtcDayStartMs(int64_t ms)
{
    int64_t day = ms / DayMs;
    // Division truncates toward zero, so -1 ms would give day 0 without this.
    if (ms % DayMs < 0)
        day--; // floor, for times before the epoch
    return day * DayMs;
}

int64_t NextBlockEndMs(int64_t ms, int intervalS)
{
    const int64_t dayStart = UtcDayStartMs(ms);
    const int64_t intervalMs = static_cast<int64_t>(intervalS) * 1000;
    const int64_t end = dayStart + ((ms - dayStart) / intervalMs + 1) * intervalMs;
    return end < dayStart + DayMs ? end : dayStart + DayMs;
}
