#include "blockclock.h"

#include <gtest/gtest.h>

#include "figures.h"

TEST(BlockClock, BoundariesFromUtcMidnight)
{
    const int64_t day = 20802 * DayMs; // 2026-12-15T00:00:00Z
    const struct {
        int64_t at;
        int intervalS;
        int64_t end;
    } cases[] = {
        {day, 60, day + 60000}, // on a boundary: the next one
        {day + 59999, 60, day + 60000},
        {day + 37 * 60000 + 125, 900, day + 45 * 60000},
        {day + 5, 1, day + 1000},
        {day + DayMs - 1, 60, day + DayMs},
        {day + DayMs - 3000, 7, day + DayMs}, // the day ends a block that does not divide it
        {day + 3600000, 86400, day + DayMs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatUtcMs(NextBlockEndMs(c.at, c.intervalS)), FormatUtcMs(c.end))
            << FormatUtcMs(c.at) << " every " << c.intervalS << " s";
}
