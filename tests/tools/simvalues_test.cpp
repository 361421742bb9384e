/*
 * Tests SimValues, which produces a level and a peak reading for a measuring range at a given
 * time. play samples it every 100 ms. The readings are checked for range bounds, how fast the peak
 * may fall, repeatability for a given seed, the fixed and ramp modes, and how SimRaw turns dB into
 * tenths clamped to three hex digits.
 */
#include "simvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A minute of readings ten times a second.
std::vector<SimReading> play(const SimOptions &o, const SimRangeSpec &range, uint64_t seed,
                             double seconds = 60.0)
{
    SimValues values(o, range, seed);
    std::vector<SimReading> out;
    // seconds * 10 samples at 0, 0.1, 0.2 ... s, so 120 seconds gives 1200 readings.
    for (int i = 0; i < int(seconds * 10); ++i)
        out.push_back(values.next(i / 10.0));
    return out;
}

} // namespace

TEST(SimValues, AmbientLooksLikeAMeterInEachRange)
{
    SimOptions o;
    for (const SimRangeSpec &range : kSimRanges) {
        SCOPED_TRACE(range.levelCode);
        const auto readings = play(o, range, 7, 120.0);
        const uint16_t ambient = SimRaw(range.ambientDb);
        int quiet = 0;
        int loud = 0;
        for (const SimReading &r : readings) {
            // The level never leaves the range it is shown in.
            EXPECT_GE(r.level, SimRaw(range.ambientDb - 6.0));
            EXPECT_LE(r.level, SimRaw(range.topDb));
            // The peak is at least the level it was measured with.
            EXPECT_GT(r.peak, r.level);
            // Raw values are tenths of a dB: quiet is within 5 dB of ambient, loud is more than 6
            // dB above it.
            quiet += r.level < ambient + 50;
            loud += r.level > ambient + 60;
        }
        // Mostly the steady level, with louder events now and then.
        EXPECT_GT(quiet, int(readings.size()) / 2);
        EXPECT_GT(loud, 10);
    }
}

TEST(SimValues, PeakFollowsTheRunningMaximumAndSinksSlowly)
{
    SimOptions o;
    const auto readings = play(o, kSimRanges[0], 3, 120.0);
    uint16_t highest = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        // At most 3 dB a second: 0.3 dB between readings 100 ms apart, and
        // a tenth more for rounding.
        EXPECT_GE(readings[i].peak + 4, readings[i - 1].peak) << i;
        highest = std::max(highest, readings[i].peak);
    }
    uint16_t loudestLevel = 0;
    for (const SimReading &r : readings)
        loudestLevel = std::max(loudestLevel, r.level);
    // The peak climbs above the loudest level it saw.
    EXPECT_GT(highest, loudestLevel);
}

TEST(SimValues, SameSeedRepeatsAndAnotherSeedDiffers)
{
    SimOptions o;
    const auto a = play(o, kSimRanges[1], 11);
    const auto b = play(o, kSimRanges[1], 11);
    const auto c = play(o, kSimRanges[1], 12);
    auto same = [](const std::vector<SimReading> &x, const std::vector<SimReading> &y) {
        return std::equal(x.begin(), x.end(), y.begin(),
                          [](const SimReading &p, const SimReading &q) {
                              return p.level == q.level && p.peak == q.peak;
                          });
    };
    EXPECT_TRUE(same(a, b));
    // A seed one apart must change at least one reading over the minute.
    EXPECT_FALSE(same(a, c));
}

TEST(SimValues, FixedSendsTheValueForLevelAndPeak)
{
    SimOptions o;
    o.mode = SimMode::Fixed;
    o.fixedDb = 93.5;
    for (const SimReading &r : play(o, kSimRanges[0], 1, 5.0)) {
        EXPECT_EQ(r.level, 935);
        EXPECT_EQ(r.peak, 935);
    }
    o.fixedDb = 409.5;
    // 409.5 dB is 4095, the largest value three hex digits hold.
    EXPECT_EQ(play(o, kSimRanges[0], 1, 1.0).front().level, 4095);
}

TEST(SimValues, RampSweepsFromZeroToAboveTheRange)
{
    SimOptions o;
    o.mode = SimMode::Ramp;
    o.rampSeconds = 10.0;
    for (const SimRangeSpec &range : kSimRanges) {
        SCOPED_TRACE(range.levelCode);
        const auto readings = play(o, range, 1, 20.0);
        EXPECT_EQ(readings[0].level, 0);   // "LOW LEV" for level and peak
        // Index 100 is t = 10 s, where a 10-second sweep starts over.
        EXPECT_EQ(readings[100].level, 0); // the second sweep starts again
        uint16_t top = 0;
        for (std::size_t i = 1; i < 100; ++i) {
            // Every step of the first sweep rises strictly, with the peak equal to the level.
            EXPECT_GT(readings[i].level, readings[i - 1].level);
            EXPECT_EQ(readings[i].peak, readings[i].level);
            top = std::max(top, readings[i].level);
        }
        EXPECT_GT(top, SimRaw(range.topDb)); // "OutRange"
    }
}

TEST(SimValues, RawValuesAreTenthsClampedToThreeHexDigits)
{
    EXPECT_EQ(SimRaw(93.5), 935);
    // 0.04 dB rounds to 0 tenths; negative values clamp to 0 and anything above 409.5 clamps to
    // 4095.
    EXPECT_EQ(SimRaw(0.04), 0);
    EXPECT_EQ(SimRaw(-3.0), 0);
    EXPECT_EQ(SimRaw(409.5), 4095);
    EXPECT_EQ(SimRaw(500.0), 4095);
}
