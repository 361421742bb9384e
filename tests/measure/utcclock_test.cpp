/*
 * Freezes the UTC test clock, advances it by hand, then thaws it back to wall time.
 */
#include "utcclock.h"

#include <gtest/gtest.h>
#include <time.h>

TEST(UtcClock, FrozenAdvancedAndThawed)
{
    UtcClockFreeze(1765794360125);
    // 125 + 875 ms reaches the whole second.
    UtcClockAdvance(875);
    EXPECT_EQ(UtcNowMs(), 1765794361000);
    UtcClockThaw();
    UtcClockAdvance(1000000); // no effect on the running clock
    const int64_t wall = static_cast<int64_t>(time(nullptr)) * 1000;
    EXPECT_NEAR(static_cast<double>(UtcNowMs()), static_cast<double>(wall), 2000.0);
}
