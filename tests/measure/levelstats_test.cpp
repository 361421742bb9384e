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
