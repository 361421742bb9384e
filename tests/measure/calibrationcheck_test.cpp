#include "calibrationcheck.h"

#include <gtest/gtest.h>

#include "measurefiles.h"

namespace {

Reading Level(int64_t ms, int tenths)
{
    Reading r;
    EXPECT_TRUE(MakeReading(Msg('C', uint32_t(tenths)), ms, &r));
    return r;
}

// Level readings every 100 ms from `fromMs` up to `toMs`.
void Feed(CalibrationCheck &check, int64_t fromMs, int64_t toMs, int tenths)
{
    for (int64_t t = fromMs; t < toMs; t += 100)
        check.onReading(Level(t, tenths));
}

// The check measures exactly its 10 s: the level held from before its start
// counts from the start, what comes after its end does not.
TEST(CalibrationCheck, MeasuresTheLeqOfItsTenSeconds)
{
    const struct {
        const char *name;
        int firstTenths, secondTenths; // the first and the last 5 s
        double leqDb;
    } cases[] = {
        {"steady", 940, 940, 94.0}, {"drifting", 940, 960, 95.1}, // 10 lg((10^9.4 + 10^9.6) / 2)
    };
    for (const auto &c : cases) {
        CalibrationCheck check;
        check.restart(Dec15);
        Feed(check, Dec15, Dec15 + 1050, 800); // the site, before the tone
        check.onReading(Level(Dec15 + 1050, c.firstTenths));
        check.start(Dec15 + 1100, 94.0);
        Feed(check, Dec15 + 1150, Dec15 + 6100, c.firstTenths);
        Feed(check, Dec15 + 6100, Dec15 + 11100, c.secondTenths);
        EXPECT_TRUE(check.running()) << c.name;
        Marker m;
        EXPECT_FALSE(check.marker(&m)) << c.name;
        Feed(check, Dec15 + 11100, Dec15 + 12000, 1200); // after the end
        check.onAdvance(Dec15 + 12000);
        ASSERT_TRUE(check.finished()) << c.name;
        const SpanFigures f = check.figures();
        EXPECT_DOUBLE_EQ(f.coveragePct, 100.0) << c.name;
        EXPECT_DOUBLE_EQ(f.durationS, 10.0) << c.name;
        ASSERT_TRUE(check.marker(&m)) << c.name;
        EXPECT_EQ(FormatMarkerCsvRow(m),
                  "2026-12-15T00:00:01.100Z,2026-12-15T00:00:11.100Z,calibration,,94.0," +
                      std::string(c.leqDb == 94.0 ? "94.0" : "95.1"))
            << c.name;
    }
}

// A meter that falls silent or vanishes covers less of the span; one with
// no valid level gives no marker; a new start or a cancel drops the check.
TEST(CalibrationCheck, SilenceLowersCoverageAndNothingValidGivesNoMarker)
{
    CalibrationCheck check;
    check.restart(Dec15);
    check.start(Dec15, 94.0);
    Feed(check, Dec15, Dec15 + 4000, 941);
    check.onDeviceVanished(Dec15 + 4000);
    check.onAdvance(Dec15 + 10000);
    ASSERT_TRUE(check.finished());
    EXPECT_DOUBLE_EQ(check.figures().coveragePct, 40.0);
    Marker m;
    ASSERT_TRUE(check.marker(&m));
    EXPECT_DOUBLE_EQ(m.measuredDb, 94.1);

    check.start(Dec15 + 20000, 114.0);
    check.onReading(Level(Dec15 + 20000, 0)); // under range
    check.onAdvance(Dec15 + 30000);
    ASSERT_TRUE(check.finished());
    EXPECT_FALSE(check.marker(&m));

    check.start(Dec15 + 40000, 94.0);
    check.cancel();
    check.onAdvance(Dec15 + 60000);
    EXPECT_FALSE(check.running());
    EXPECT_FALSE(check.finished());
}

} // namespace
