#include "levelstats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Segment {
    int tenths; // < 0: out of range
    int64_t ms;
};

void Feed(LevelStats &stats, const Segment &s)
{
    if (s.tenths < 0) {
        stats.countReading(true, false);
        stats.addOutOfRangeTime(s.ms);
    } else {
        stats.countReading(false, false);
        stats.addLevel(s.tenths, s.ms);
        stats.addPeak(s.tenths + 50);
    }
}

void ExpectSameFigures(const SpanFigures &a, const SpanFigures &b)
{
    EXPECT_EQ(a.hasLevel, b.hasLevel);
    EXPECT_EQ(a.leqDb, b.leqDb);
    EXPECT_EQ(a.lmaxDb, b.lmaxDb);
    EXPECT_EQ(a.lminDb, b.lminDb);
    EXPECT_EQ(a.l10Db, b.l10Db);
    EXPECT_EQ(a.l50Db, b.l50Db);
    EXPECT_EQ(a.l90Db, b.l90Db);
    EXPECT_EQ(a.leDb, b.leDb);
    EXPECT_EQ(a.lpeakDb, b.lpeakDb);
    EXPECT_EQ(a.coveredS, b.coveredS);
    EXPECT_EQ(a.readings, b.readings);
    EXPECT_EQ(a.under, b.under);
}

} // namespace

// Split anywhere, the parts merge into exactly (bit for bit) the figures of
// the whole.
TEST(LevelStats, PartsMergeExactly)
{
    std::vector<Segment> segments;
    uint32_t seed = 7;
    for (int i = 0; i < 300; i++) {
        seed = seed * 1103515245u + 12345u;
        segments.push_back(
            {(seed >> 8) % 10 == 0 ? -1 : static_cast<int>(200 + (seed >> 12) % 1500),
             static_cast<int64_t>((seed >> 4) % 2001)});
    }
    LevelStats whole;
    for (const Segment &s : segments)
        Feed(whole, s);
    const SpanFigures expected = whole.figures(0, 1000000);
    for (size_t split = 0; split <= segments.size(); split += 37) {
        LevelStats first, second;
        for (size_t i = 0; i < segments.size(); i++)
            Feed(i < split ? first : second, segments[i]);
        first.merge(second);
        SCOPED_TRACE(split);
        ExpectSameFigures(first.figures(0, 1000000), expected);
    }
}

// A span with no valid level has no level figures; a reading held for no
// time still counts for the extremes.
TEST(LevelStats, EmptyAndInstantReadings)
{
    LevelStats stats;
    SpanFigures f = stats.figures(0, 1000);
    EXPECT_FALSE(f.hasLevel);
    EXPECT_FALSE(f.hasPeak);
    EXPECT_EQ(f.coveragePct, 0.0);

    stats.addOutOfRangeTime(500);
    f = stats.figures(0, 1000);
    EXPECT_FALSE(f.hasLevel);
    EXPECT_DOUBLE_EQ(f.coveragePct, 50.0);

    stats.addLevel(900, 0);
    stats.addLevel(600, 250);
    f = stats.figures(0, 1000);
    ASSERT_TRUE(f.hasLevel);
    EXPECT_DOUBLE_EQ(f.lmaxDb, 90.0);
    EXPECT_DOUBLE_EQ(f.leqDb, 60.0);
    EXPECT_DOUBLE_EQ(f.l10Db, 60.0);
    EXPECT_DOUBLE_EQ(f.coveragePct, 75.0);
}

// Energy in Pa^2 s and the time strictly above a limit, from the same
// per-step times: a level at the limit is not above it.
TEST(LevelStats, EnergyAndTimeAboveALimit)
{
    LevelStats stats;
    stats.addLevel(700, 10000);
    stats.addLevel(900, 20000);
    stats.addLevel(849, 30000);
    stats.addLevel(850, 5000);
    stats.addOutOfRangeTime(7000);
    const SpanFigures f = stats.figures(0, 72000, 850);
    EXPECT_EQ(f.validS, 65.0);
    // 4e-10 (10 10^7 + 20 10^9 + 30 10^8.49 + 5 10^8.5)
    EXPECT_NEAR(f.energyPa2s, 12.38081, 1e-5);
    ASSERT_TRUE(f.hasLimit);
    EXPECT_EQ(f.aboveS, 20.0);
    EXPECT_EQ(stats.aboveMs(849), 25000);
    EXPECT_EQ(stats.aboveMs(900), 0);
    EXPECT_FALSE(stats.figures(0, 72000).hasLimit);
}
