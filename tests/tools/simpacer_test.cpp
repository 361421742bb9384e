#include "simpacer.h"

#include <gtest/gtest.h>

TEST(SimPacer, RateSpacesMessagesEvenly)
{
    SimOptions o;
    o.rate = 20.0;
    SimPacer pacer(o);
    EXPECT_DOUBLE_EQ(pacer.due(), 0.0);
    for (int i = 0; i < 20; ++i)
        pacer.advance(i % 2 ? 6 : 14); // noise before a message takes no extra time
    EXPECT_NEAR(pacer.due(), 1.0, 1e-9);
}

TEST(SimPacer, BaudRateGivesTheLineTimeOfTheBytes)
{
    SimOptions o;
    o.baud = 115200;
    o.bitsPerChar = 11; // 8N2
    SimPacer pacer(o);
    int messages = 0;
    while (pacer.due() < 1.0) {
        pacer.advance(6);
        ++messages;
    }
    EXPECT_EQ(messages, 1746); // 115200 / 11 / 6 = 1745.45 a second
    SimPacer noisy(o);
    noisy.advance(14);
    EXPECT_NEAR(noisy.due(), 14 * 11 / 115200.0, 1e-12);
}

TEST(SimPacer, SilencesStartAtEveryPeriodAndLastTheirTime)
{
    SimOptions o;
    o.rate = 10.0;
    o.silenceEvery = 2.0;
    o.silenceFor = 0.5;
    SimPacer pacer(o);
    double last = 0.0;
    int gaps = 0;
    while (pacer.due() < 6.9) {
        pacer.advance(6);
        double step = pacer.due() - last;
        if (step > 0.11) {
            ++gaps;
            // The first message after a gap comes when the silence ends.
            EXPECT_NEAR(pacer.due(), 2.0 * gaps + 0.5, 1e-9);
        }
        last = pacer.due();
    }
    EXPECT_EQ(gaps, 3);
}

TEST(SimPacer, FallingBehindRestartsTheScheduleInsteadOfBursting)
{
    SimOptions o;
    o.rate = 100.0;
    SimPacer pacer(o);
    pacer.advance(6);
    pacer.catchUp(0.2); // a little late: made up
    EXPECT_NEAR(pacer.due(), 0.01, 1e-12);
    pacer.catchUp(5.0); // nobody read the port for seconds
    EXPECT_DOUBLE_EQ(pacer.due(), 5.0);
}
