/*
 * Tests the millisecond clock and HostDelay under a frozen test clock that moves only when
 * advanced, and HostDelay once on the real clock.
 */
#include "kdrutil.h"

#include <gtest/gtest.h>

class FrozenClock : public ::testing::Test {
protected:
    // Thawing after each test returns later tests to the real clock, even when an assertion fails.
    void TearDown() override { KDRClockThaw(); }
};

TEST_F(FrozenClock, DeltaIsUnsigned32BitAcrossTheWrap)
{
    // Starting 16 ms before the 32-bit wrap and advancing 32 ms lands at 0x10; delta_msec still
    // gives 32 because the unsigned subtraction wraps.
    KDRClockFreeze(0xFFFFFFF0u);
    const unsigned t = KDRTickMs();
    KDRClockAdvance(0x20);
    EXPECT_EQ(KDRTickMs(), 0x10u);
    EXPECT_EQ(delta_msec(t), 0x20u);
}

TEST_F(FrozenClock, HostDelayWaitsMoreThanTheRequest)
{
    for (unsigned ms : {0u, 1u, 100u, 1000u}) {
        KDRClockFreeze(1000);
        HostDelay(ms);
        // The clock is expected to stand ms + 1 past its start, so HostDelay(100) ends after 101
        // ms and never early.
        EXPECT_EQ(KDRTickMs() - 1000u, ms + 1) << ms;
    }
}

TEST_F(FrozenClock, HostDelayEndsAcrossTheWrap)
{
    // From 0xFFFFFFFF - 50, a delay of 100 + 1 ms wraps past zero and lands at 50.
    KDRClockFreeze(0xFFFFFFFFu - 50);
    HostDelay(100);
    EXPECT_EQ(KDRTickMs(), 50u);
}

TEST(RealClock, HostDelayPassesMoreThanTheRequest)
{
    const uint32_t start = KDRTickMs();
    HostDelay(5);
    // On the real clock only the lower bound is checked, since scheduling can add an unknown extra
    // delay.
    EXPECT_GT(KDRTickMs() - start, 5u);
}
