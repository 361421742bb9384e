#include "measuresession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "alarm.h"
#include "blockclock.h"
#include "measurefiles.h"
#include "utcclock.h"
#include "utctime.h"

namespace {

// A stretch of the acceptance table: a level for some seconds, or a gap.
struct Stretch {
    double db; // < 0: a gap (the instrument silent)
    int seconds;
};

const double Gap = -1.0;
const double Any = NAN; // a figure the case does not state

struct AcceptanceCase {
    const char *name;
    std::vector<Stretch> stretches;
    double leq, coveragePct, l10, l50, l90, lmax, lmin, le;
};

void PrintTo(const AcceptanceCase &c, std::ostream *os) { *os << c.name; }

// The reading of a message with this code and raw value, as the acquisition
// makes it.
Reading ReadingOf(char code, uint32_t raw, int64_t timeMs)
{
    Reading r;
    EXPECT_TRUE(MakeReading(Msg(code, raw), timeMs, &r)) << code;
    return r;
}

// Runs the stretches through a session, a level reading every 2 s so that
// each one holds exactly until the next (or to the end of its stretch).
SpanFigures RunStretches(const std::vector<Stretch> &stretches)
{
    MeasureSession s;
    std::string error;
    MeasureOptions opts;
    opts.intervalS = 86400;
    EXPECT_TRUE(s.start(opts, Dec15, &error)) << error;
    int64_t t = Dec15;
    for (const Stretch &st : stretches) {
        const int64_t end = t + st.seconds * 1000LL;
        for (; t < end; t += HoldMs) {
            if (st.db >= 0)
                s.onReading(ReadingOf('c', static_cast<uint32_t>(std::lround(st.db * 10)), t));
            s.poll(t);
        }
    }
    s.stop(t);
    return s.runFigures();
}

class Acceptance : public testing::TestWithParam<AcceptanceCase> {};

TEST_P(Acceptance, Figures)
{
    const AcceptanceCase &c = GetParam();
    const SpanFigures f = RunStretches(c.stretches);
    ASSERT_TRUE(f.hasLevel);
    const struct {
        const char *what;
        double expected, actual;
    } figures[] = {
        {"Leq", c.leq, f.leqDb},    {"coverage", c.coveragePct, f.coveragePct},
        {"L10", c.l10, f.l10Db},    {"L50", c.l50, f.l50Db},
        {"L90", c.l90, f.l90Db},    {"Lmax", c.lmax, f.lmaxDb},
        {"Lmin", c.lmin, f.lminDb}, {"LE", c.le, f.leDb},
    };
    for (const auto &fig : figures)
        if (!std::isnan(fig.expected)) {
            EXPECT_NEAR(fig.actual, fig.expected, 0.05) << fig.what;
        }
    EXPECT_GE(f.lmaxDb, f.l10Db);
    EXPECT_GE(f.l10Db, f.l50Db);
    EXPECT_GE(f.l50Db, f.l90Db);
    EXPECT_GE(f.l90Db, f.lminDb);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Acceptance,
    testing::Values(
        AcceptanceCase{"Constant80", {{80.0, 60}}, 80.0, 100.0, 80.0, 80.0, 80.0, 80.0, 80.0, Any},
        AcceptanceCase{
            "Half70Half80", {{70.0, 30}, {80.0, 30}}, 77.4, 100.0, Any, Any, Any, 80.0, 70.0, Any},
        AcceptanceCase{
            "TenPercent90", {{90.0, 6}, {60.0, 54}}, 80.0, Any, Any, Any, Any, Any, Any, Any},
        AcceptanceCase{
            "HalfGap", {{80.0, 30}, {Gap, 30}}, 80.0, 50.0, Any, Any, Any, Any, Any, Any},
        AcceptanceCase{"TenMin70FiftyMin60",
                       {{70.0, 600}, {60.0, 3000}},
                       64.0,
                       Any,
                       Any,
                       Any,
                       Any,
                       Any,
                       Any,
                       Any},
        AcceptanceCase{
            "Between79And81", {{79.5, 30}, {80.5, 30}}, 80.0, Any, Any, Any, Any, Any, Any, Any},
        AcceptanceCase{"ThreeLevels",
                       {{90.0, 10}, {70.0, 110}, {50.0, 80}},
                       77.4,
                       Any,
                       70.0,
                       70.0,
                       50.0,
                       90.0,
                       50.0,
                       Any},
        AcceptanceCase{"TenSeconds80", {{80.0, 10}}, Any, Any, Any, Any, Any, Any, Any, 90.0}),
    [](const testing::TestParamInfo<AcceptanceCase> &info) {
        return std::string(info.param.name);
    });

// Collects the blocks a session closes.
struct Blocks {
    std::vector<SpanFigures> closed;
    static void Add(const SpanFigures &f, void *user)
    {
        static_cast<Blocks *>(user)->closed.push_back(f);
    }
};

} // namespace

// A reading held across a boundary is split there; blocks end on whole
// minutes of the UTC clock, the first starts with the run and the last ends
// with it.
TEST(MeasureSession, BlocksOnUtcBoundaries)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    std::string error;
    const int64_t t0 = Dec15 + (10 * 60 + 25) * 60000LL + 30000; // 10:25:30
    ASSERT_TRUE(s.start(MeasureOptions(), t0, &error)) << error;
    EXPECT_EQ(s.nextDeadlineMs(), t0 + 30000);
    s.onReading(ReadingOf('c', 800, t0 + 29000));  // held 10:25:59 .. 10:26:01
    s.onReading(ReadingOf('c', 1400, t0 + 29500)); // over range: counted, covered
    s.onReading(ReadingOf('c', 700, t0 + 30500));  // held 10:26:00.5 .. 10:26:02.5
    s.onReading(ReadingOf('p', 905, t0 + 31000));
    s.poll(t0 + 90000);
    s.stop(t0 + 100250);

    const struct {
        const char *start, *end;
        double coveredS;
        uint64_t readings, over;
        double lmax;
    } expected[] = {
        {"2026-12-15T10:25:30.000Z", "2026-12-15T10:26:00.000Z", 1.0, 2, 1, 80.0},
        {"2026-12-15T10:26:00.000Z", "2026-12-15T10:27:00.000Z", 2.5, 1, 0, 70.0},
        {"2026-12-15T10:27:00.000Z", "2026-12-15T10:27:10.250Z", 0.0, 0, 0, Any},
    };
    ASSERT_EQ(blocks.closed.size(), std::size(expected));
    for (size_t i = 0; i < blocks.closed.size(); i++) {
        const SpanFigures &b = blocks.closed[i];
        EXPECT_EQ(FormatUtcMs(b.startMs), expected[i].start) << i;
        EXPECT_EQ(FormatUtcMs(b.endMs), expected[i].end) << i;
        EXPECT_DOUBLE_EQ(b.coveredS, expected[i].coveredS) << i;
        EXPECT_EQ(b.readings, expected[i].readings) << i;
        EXPECT_EQ(b.over, expected[i].over) << i;
        EXPECT_EQ(b.hasLevel, !std::isnan(expected[i].lmax)) << i;
        if (b.hasLevel) {
            EXPECT_DOUBLE_EQ(b.lmaxDb, expected[i].lmax) << i;
        }
    }
    EXPECT_FALSE(blocks.closed[0].hasPeak);
    EXPECT_DOUBLE_EQ(blocks.closed[1].lpeakDb, 90.5);
    EXPECT_NEAR(blocks.closed[0].coveragePct, 100.0 / 30, 1e-9);
}

// The open block's figures so far: from its start to the latest time seen;
// past a boundary they start afresh with the part of the held level after it.
TEST(MeasureSession, OpenBlockFiguresAcrossABoundary)
{
    MeasureSession s;
    std::string error;
    const int64_t t0 = Dec15 + (10 * 60 + 25) * 60000LL + 30000; // 10:25:30
    ASSERT_TRUE(s.start(MeasureOptions(), t0, &error)) << error;
    s.onReading(ReadingOf('c', 800, t0 + 29000)); // held 10:25:59 .. 10:26:01
    s.onReading(ReadingOf('p', 905, t0 + 29200));
    s.poll(t0 + 29500);
    const SpanFigures before = s.blockFigures();
    EXPECT_EQ(FormatUtcMs(before.startMs), "2026-12-15T10:25:30.000Z");
    EXPECT_EQ(FormatUtcMs(before.endMs), "2026-12-15T10:25:59.500Z");
    EXPECT_DOUBLE_EQ(before.coveredS, 0.5);
    EXPECT_EQ(before.readings, 1u);
    ASSERT_TRUE(before.hasLevel && before.hasPeak);
    EXPECT_DOUBLE_EQ(before.leqDb, 80.0);
    EXPECT_DOUBLE_EQ(before.lpeakDb, 90.5);

    s.poll(t0 + 30750);
    const SpanFigures after = s.blockFigures();
    EXPECT_EQ(FormatUtcMs(after.startMs), "2026-12-15T10:26:00.000Z");
    EXPECT_EQ(FormatUtcMs(after.endMs), "2026-12-15T10:26:00.750Z");
    EXPECT_DOUBLE_EQ(after.coveredS, 0.75);
    EXPECT_DOUBLE_EQ(after.coveragePct, 100.0);
    EXPECT_EQ(after.readings, 0u);
    ASSERT_TRUE(after.hasLevel);
    EXPECT_DOUBLE_EQ(after.leqDb, 80.0);
    EXPECT_FALSE(after.hasPeak);
}

// The run's figures are those of its blocks combined: counts and covered
// time add up, the energy of the blocks sums to the run's, extremes agree.
// The run's energy totals, read after every poll as a counter is, never
// decrease (also when a block closes) and end at the run's figures.
TEST(MeasureSession, BlocksCombineIntoTheRun)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    std::string error;
    MeasureOptions opts;
    opts.intervalS = 7;
    ASSERT_TRUE(s.start(opts, Dec15 + 1234, &error)) << error;
    uint32_t seed = 12345;
    int64_t t = Dec15 + 1234;
    EnergyTotals counted;
    int decreases = 0;
    const auto readCounters = [&] {
        const EnergyTotals now = s.runEnergy();
        decreases += now.validS < counted.validS || now.energyPa2s < counted.energyPa2s;
        counted = now;
    };
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1103515245u + 12345u;
        t += (seed >> 16) % (i % 500 < 480 ? 900 : 4000); // now and then a silence
        const char code = "cccmmCpP"[(seed >> 8) % 8];
        s.onReading(ReadingOf(code, 300 + (seed >> 4) % 1600, t));
        s.poll(t);
        readCounters();
    }
    s.stop(t + 777);
    readCounters();
    const SpanFigures run = s.runFigures();
    EXPECT_EQ(decreases, 0);
    EXPECT_DOUBLE_EQ(counted.validS, run.validS);
    EXPECT_NEAR(counted.energyPa2s, run.energyPa2s, run.energyPa2s * 1e-12);

    uint64_t readings = 0, under = 0, over = 0;
    double coveredS = 0, energy = 0, lmax = 0, lmin = 1e9, lpeak = 0;
    for (const SpanFigures &b : blocks.closed) {
        readings += b.readings;
        under += b.under;
        over += b.over;
        coveredS += b.coveredS;
        if (b.hasLevel) {
            energy += std::pow(10.0, b.leDb / 10);
            lmax = std::max(lmax, b.lmaxDb);
            lmin = std::min(lmin, b.lminDb);
        }
        if (b.hasPeak)
            lpeak = std::max(lpeak, b.lpeakDb);
    }
    EXPECT_EQ(blocks.closed.front().startMs, run.startMs);
    EXPECT_EQ(blocks.closed.back().endMs, run.endMs);
    EXPECT_EQ(readings, run.readings);
    EXPECT_EQ(under, run.under);
    EXPECT_EQ(over, run.over);
    EXPECT_GT(over, 0u);
    EXPECT_NEAR(coveredS, run.coveredS, 1e-6);
    EXPECT_NEAR(10 * std::log10(energy), run.leDb, 1e-9);
    EXPECT_EQ(lmax, run.lmaxDb);
    EXPECT_EQ(lmin, run.lminDb);
    EXPECT_EQ(lpeak, run.lpeakDb);
    EXPECT_LT(run.coveragePct, 100.0);
}

// ======================================================================
// The countdown's span
// ======================================================================

namespace {

// Messages of every code from `from` to before `to`, valid and out of range,
// at uneven times with now and then a silence longer than a held level.
void FeedMixed(MeasureSession &s, int64_t from, int64_t to, uint32_t seed)
{
    for (int64_t t = from; t < to;) {
        s.onReading(ReadingOf("cccmmCpP"[(seed >> 8) % 8], 300 + (seed >> 4) % 1600, t));
        s.poll(t);
        seed = seed * 1103515245u + 12345u;
        t += (seed >> 16) % (seed % 16 ? 900 : 4000);
    }
}

void ExpectSameFigures(const SpanFigures &a, const SpanFigures &b)
{
    EXPECT_EQ(FormatUtcMs(a.startMs), FormatUtcMs(b.startMs));
    EXPECT_EQ(FormatUtcMs(a.endMs), FormatUtcMs(b.endMs));
    EXPECT_EQ(a.hasLevel, b.hasLevel);
    EXPECT_EQ(a.hasPeak, b.hasPeak);
    EXPECT_EQ(a.readings, b.readings);
    EXPECT_EQ(a.under, b.under);
    EXPECT_EQ(a.over, b.over);
    const struct {
        const char *name;
        double SpanFigures::*field;
    } fields[] = {
        {"duration", &SpanFigures::durationS},
        {"covered", &SpanFigures::coveredS},
        {"coverage", &SpanFigures::coveragePct},
        {"Leq", &SpanFigures::leqDb},
        {"Lmax", &SpanFigures::lmaxDb},
        {"Lmin", &SpanFigures::lminDb},
        {"L10", &SpanFigures::l10Db},
        {"L50", &SpanFigures::l50Db},
        {"L90", &SpanFigures::l90Db},
        {"LE", &SpanFigures::leDb},
        {"Lpeak", &SpanFigures::lpeakDb},
    };
    for (const auto &f : fields)
        EXPECT_EQ(a.*f.field, b.*f.field) << f.name;
}

} // namespace

// A span from a block's start to its end is that block, to the last bit:
// the level held across its start and the one held across its end are cut
// at the same times.
TEST(MeasureSession, SpanOfOneBlockIsThatBlock)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    std::string error;
    const int64_t minute = Dec15 + (10 * 60 + 26) * 60000LL; // 10:26:00
    ASSERT_TRUE(s.start(MeasureOptions(), minute - 30000, &error)) << error;
    FeedMixed(s, minute - 30000, minute - 500, 7);
    s.onReading(ReadingOf('c', 815, minute - 500)); // held 1 s into the span
    s.startSpan(minute);
    EXPECT_TRUE(s.spanRunning());
    FeedMixed(s, minute + 1000, minute + 59000, 11);
    s.onReading(ReadingOf('C', 905, minute + 59500)); // held beyond it
    const SpanFigures span = s.endSpan(minute + 60000);
    EXPECT_FALSE(s.spanRunning());
    ASSERT_EQ(blocks.closed.size(), 2u);
    ExpectSameFigures(span, blocks.closed[1]);
    EXPECT_GT(span.over, 0u);
    EXPECT_LT(span.coveragePct, 100.0);
}

// A span across block boundaries has the figures of the blocks merged: one
// started with the run is the run, so far and at its end.
TEST(MeasureSession, SpanAcrossBlocksIsTheirMerge)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    std::string error;
    MeasureOptions opts;
    opts.intervalS = 7;
    ASSERT_TRUE(s.start(opts, Dec15 + 1234, &error)) << error;
    s.startSpan(Dec15 + 1234);
    FeedMixed(s, Dec15 + 1234, Dec15 + 100000, 3);
    ExpectSameFigures(s.spanFigures(), s.runFigures());
    FeedMixed(s, Dec15 + 100000, Dec15 + 200000, 5);
    const SpanFigures span = s.endSpan(Dec15 + 203456);
    EXPECT_GT(blocks.closed.size(), 20u);
    ExpectSameFigures(span, s.runFigures());
}

// The countdown, not the run, ends the span: the time after the run stopped
// counts as uncovered. A new run starts without one.
TEST(MeasureSession, SpanOutlivesTheRunUntilTheNextStart)
{
    MeasureSession s;
    std::string error;
    ASSERT_TRUE(s.start(MeasureOptions(), Dec15, &error)) << error;
    s.startSpan(Dec15 + 1000);
    s.onReading(ReadingOf('c', 700, Dec15 + 1000));
    s.onDeviceVanished(Dec15 + 1500);
    s.stop(Dec15 + 2000);
    EXPECT_TRUE(s.spanRunning());
    const SpanFigures f = s.endSpan(Dec15 + 11000);
    EXPECT_DOUBLE_EQ(f.durationS, 10.0);
    EXPECT_DOUBLE_EQ(f.coveredS, 0.5);
    EXPECT_DOUBLE_EQ(f.coveragePct, 5.0);
    EXPECT_EQ(f.readings, 1u);

    s.startSpan(Dec15 + 12000);
    ASSERT_TRUE(s.start(MeasureOptions(), Dec15 + 13000, &error)) << error;
    EXPECT_FALSE(s.spanRunning());
    EXPECT_EQ(s.endSpan(Dec15 + 14000).durationS, 0.0);
}

// ======================================================================
// Recording
// ======================================================================

namespace {

struct RecordedRun {
    TempDir dir;
    MeasureSession s;
    MeasureOptions opts; // the interval and the folder are start's
    std::string error;

    bool start(int64_t nowMs, int intervalS = 60)
    {
        opts.intervalS = intervalS;
        opts.recordDir = dir.path() + "/rec";
        return s.start(opts, nowMs, &error);
    }
    std::vector<std::string> lines(const char *kind, const char *day) const
    {
        return ReadLines(dir.path() + "/rec/" + kind + "-" + day + ".csv");
    }
};

} // namespace

// One gap row when the instrument falls silent more than 2 s, however often
// it is polled, stamped where the held level ended; one when the device
// vanishes, which also ends the held level at once.
TEST(MeasureSession, GapRows)
{
    RecordedRun run;
    const int64_t t0 = Dec15 + 3600000;
    ASSERT_TRUE(run.start(t0)) << run.error;
    run.s.onReading(ReadingOf('c', 655, t0 + 100));
    for (int64_t t = t0 + 100; t < t0 + 6000; t += 100)
        run.s.poll(t);
    run.s.onReading(ReadingOf('c', 655, t0 + 6000));
    run.s.onDeviceVanished(t0 + 6500);
    for (int64_t t = t0 + 6500; t < t0 + 9000; t += 100)
        run.s.poll(t);
    run.s.stop(t0 + 9000);

    const std::vector<std::string> expected = {
        "time_utc,code,quantity,range,value_db,flag",
        "2026-12-15T01:00:00.100Z,c,level,LOW,65.5,ok",
        "2026-12-15T01:00:02.100Z,,,,,gap",
        "2026-12-15T01:00:06.000Z,c,level,LOW,65.5,ok",
        "2026-12-15T01:00:06.500Z,,,,,gap",
    };
    EXPECT_EQ(run.lines("readings", "2026-12-15"), expected);
    EXPECT_DOUBLE_EQ(run.s.runFigures().coveredS, 2.5);
}

// A reading stamped before the latest time seen (the wall clock set back)
// counts and is written at that time and holds from there; the level is held
// until its hold runs out or the device vanishes, and not into a new run.
TEST(MeasureSession, HeldLevelWithAClockSetBack)
{
    RecordedRun run;
    const int64_t t0 = Dec15 + 3600000;
    ASSERT_TRUE(run.start(t0)) << run.error;
    run.s.poll(t0 + 1000);
    run.s.onReading(ReadingOf('c', 700, t0 + 400));
    Reading latest;
    ASSERT_TRUE(run.s.latestLevel(&latest));
    EXPECT_EQ(latest.timeMs, t0 + 1000);
    run.s.poll(t0 + 2500);
    EXPECT_TRUE(run.s.levelHeld(t0 + 2500));
    EXPECT_DOUBLE_EQ(run.s.runFigures().coveredS, 1.5);
    run.s.poll(t0 + 3500);
    EXPECT_FALSE(run.s.levelHeld(t0 + 3500));
    EXPECT_DOUBLE_EQ(run.s.runFigures().coveredS, 2.0);

    run.s.onReading(ReadingOf('c', 710, t0 + 4000));
    EXPECT_TRUE(run.s.levelHeld(t0 + 4000));
    run.s.onDeviceVanished(t0 + 4500);
    EXPECT_FALSE(run.s.levelHeld(t0 + 4500));
    run.s.onReading(ReadingOf('c', 720, t0 + 5000));
    run.s.stop(t0 + 5200);
    EXPECT_EQ(run.lines("readings", "2026-12-15")[1],
              "2026-12-15T01:00:01.000Z,c,level,LOW,70.0,ok");

    ASSERT_TRUE(run.start(t0 + 5300)) << run.error;
    run.s.poll(t0 + 6000);
    EXPECT_FALSE(run.s.levelHeld(t0 + 6000));
    EXPECT_DOUBLE_EQ(run.s.runFigures().coveredS, 0.0);
    run.s.stop(t0 + 6000);
}

// A step of the wall clock breaks the run: the block, the local hour and an
// alarm end at the last time before it; the held level, the blocks and the
// alarm's watch go on from the new time, however far back it is, and the
// run lasts the time measured on both sides.
TEST(MeasureSession, ClockStepBreaksTheRun)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    std::vector<HourFigures> hours;
    s.setHourListener(
        [](const HourFigures &h, void *user) {
            static_cast<std::vector<HourFigures> *>(user)->push_back(h);
        },
        &hours);
    std::vector<AlarmEvent> alarms;
    s.setAlarmListener(
        [](const AlarmEvent &e, void *user) {
            static_cast<std::vector<AlarmEvent> *>(user)->push_back(e);
        },
        &alarms);
    MeasureOptions opts;
    opts.hasLimit = true;
    opts.periods.zone = "UTC";
    std::string error;
    const int64_t t0 = Dec15 + 10 * 3600000LL, n0 = t0 - 3600000 + 3200;
    ASSERT_TRUE(s.start(opts, t0, &error)) << error;
    for (int64_t ms = 0; ms < 3000; ms += 500)
        s.onReading(ReadingOf('C', 900, t0 + ms));
    s.onClockStepped(t0 + 3000, n0);
    ASSERT_EQ(blocks.closed.size(), 1u);
    EXPECT_EQ(blocks.closed[0].startMs, t0);
    EXPECT_EQ(blocks.closed[0].endMs, t0 + 3000);
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].span.endMs, t0 + 3000);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].endMs, t0 + 3000);
    EXPECT_FALSE(s.levelHeld(t0 + 3000));

    for (int64_t ms = 0; ms < 2000; ms += 500)
        s.onReading(ReadingOf('C', 900, n0 + ms));
    EXPECT_TRUE(s.levelHeld(n0 + 1600));
    s.stop(n0 + 2000);
    ASSERT_EQ(blocks.closed.size(), 2u);
    EXPECT_EQ(blocks.closed[1].startMs, n0);
    EXPECT_EQ(blocks.closed[1].endMs, n0 + 2000);
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[1].startMs, n0);
    const SpanFigures run = s.runFigures();
    EXPECT_DOUBLE_EQ(run.durationS, 5.0);
    EXPECT_DOUBLE_EQ(run.coveredS, 5.0);
}

// The caller may sleep until the next block end, the moment a silence
// becomes a gap, or the next sync of written rows, whichever comes first.
TEST(MeasureSession, NextDeadline)
{
    RecordedRun run;
    const int64_t t0 = Dec15 + 10000;
    ASSERT_TRUE(run.start(t0)) << run.error;
    EXPECT_EQ(run.s.nextDeadlineMs(), t0 + SyncEveryMs); // the new files' headers
    run.s.poll(t0 + SyncEveryMs);
    EXPECT_EQ(run.s.nextDeadlineMs(), Dec15 + 60000);
    run.s.onReading(ReadingOf('c', 700, t0 + 1500));
    EXPECT_EQ(run.s.nextDeadlineMs(), t0 + 2000); // the row's sync
    run.s.poll(t0 + 2000);
    EXPECT_EQ(run.s.nextDeadlineMs(), t0 + 1500 + HoldMs + 1); // the silence
    run.s.poll(t0 + 1500 + HoldMs +
               1); // the gap row, synced at once: the last sync is older than a second
    EXPECT_EQ(run.s.nextDeadlineMs(), Dec15 + 60000);
    run.s.stop(t0 + 5000);
    EXPECT_EQ(run.s.nextDeadlineMs(), INT64_MAX);
}

// Each row goes to the file of its UTC day: the midnight block closes the
// old day's intervals file, the new day's files start with their header.
TEST(MeasureSession, DayChange)
{
    RecordedRun run;
    UtcClockFreeze(Dec15 + DayMs - 2000); // 23:59:58
    ASSERT_TRUE(run.start(UtcNowMs())) << run.error;
    for (int i = 0; i < 8; i++) {
        run.s.onReading(ReadingOf(i % 2 ? 'P' : 'C', 1400 + i, UtcNowMs()));
        UtcClockAdvance(500);
        run.s.poll(UtcNowMs());
    }
    run.s.stop(UtcNowMs());
    UtcClockThaw();

    EXPECT_EQ(run.lines("readings", "2026-12-15").size(), 1u + 4);
    const std::vector<std::string> newDay = run.lines("readings", "2026-12-16");
    ASSERT_EQ(newDay.size(), 1u + 4);
    EXPECT_EQ(newDay[0], ReadingsCsvHeader());
    EXPECT_EQ(newDay[1], "2026-12-16T00:00:00.000Z,C,level,HI,140.4,ok");
    const std::vector<std::string> oldBlocks = run.lines("intervals", "2026-12-15");
    const std::vector<std::string> newBlocks = run.lines("intervals", "2026-12-16");
    ASSERT_EQ(oldBlocks.size(), 2u);
    ASSERT_EQ(newBlocks.size(), 2u);
    EXPECT_EQ(oldBlocks[0], IntervalCsvHeader());
    EXPECT_EQ(oldBlocks[1].substr(0, 50), "2026-12-15T23:59:58.000Z,2026-12-16T00:00:00.000Z,");
    EXPECT_EQ(newBlocks[1].substr(0, 50), "2026-12-16T00:00:00.000Z,2026-12-16T00:00:02.000Z,");
}

// An ended span is a row of the measurements file of the day it started,
// written while recording only; the file comes with its first row.
TEST(MeasureSession, SpanRowInTheFileOfItsStartDay)
{
    RecordedRun run;
    const int64_t midnight = Dec15 + DayMs;
    ASSERT_TRUE(run.start(midnight - 60000)) << run.error;
    run.s.startSpan(midnight - 30000);
    run.s.onReading(ReadingOf('c', 655, midnight - 1000));
    run.s.poll(midnight + 500);
    EXPECT_TRUE(run.lines("measurements", "2026-12-15").empty());
    const SpanFigures f = run.s.endSpan(midnight + 30000);
    run.s.poll(midnight + 30000);
    const std::vector<std::string> expected = {
        IntervalCsvHeader(),
        "2026-12-15T23:59:30.000Z,2026-12-16T00:00:30.000Z,60.000,3.3,65.5,65.5,65.5,65.5,65.5,"
        "65.5,,68.5,1,0,0,2.000,0.00283851,,,",
    };
    EXPECT_EQ(run.lines("measurements", "2026-12-15"), expected);
    EXPECT_EQ(FormatIntervalCsvRow(f), expected[1]);

    run.s.stopRecording();
    run.s.startSpan(midnight + 31000);
    run.s.endSpan(midnight + 32000);
    run.s.stop(midnight + 33000);
    EXPECT_EQ(run.lines("measurements", "2026-12-15"), expected);
    EXPECT_TRUE(run.lines("measurements", "2026-12-16").empty());
}

// An ended alarm is a row of the events file of the day it started, written
// while recording only; the file comes with its first row.
TEST(MeasureSession, AlarmRowsInTheFileOfTheirStartDay)
{
    RecordedRun run;
    const int64_t midnight = Dec15 + DayMs;
    AlarmEvent e;
    e.startMs = midnight - 1000;
    e.endMs = midnight + 1500;
    e.limitDb = 85.0;
    e.hasLevel = true;
    e.lmaxDb = 91.2;
    e.leqDb = 88.04;
    EXPECT_FALSE(run.s.recordAlarmEvent(e));
    ASSERT_TRUE(run.start(midnight - 10000)) << run.error;
    run.s.poll(midnight - 5000);
    EXPECT_TRUE(run.lines("events", "2026-12-15").empty());
    EXPECT_TRUE(run.s.recordAlarmEvent(e));
    AlarmEvent overRange = e;
    overRange.startMs = midnight + 2000;
    overRange.endMs = midnight + 4000;
    overRange.hasLevel = false;
    EXPECT_TRUE(run.s.recordAlarmEvent(overRange));
    run.s.stopRecording();
    EXPECT_FALSE(run.s.recordAlarmEvent(e));
    run.s.stop(midnight + 5000);

    const std::vector<std::string> startDay = {
        AlarmEventCsvHeader(),
        "2026-12-15T23:59:59.000Z,2026-12-16T00:00:01.500Z,2.500,91.2,88.0,85.0",
    };
    const std::vector<std::string> nextDay = {
        AlarmEventCsvHeader(),
        "2026-12-16T00:00:02.000Z,2026-12-16T00:00:04.000Z,2.000,,,85.0",
    };
    EXPECT_EQ(run.lines("events", "2026-12-15"), startDay);
    EXPECT_EQ(run.lines("events", "2026-12-16"), nextDay);
}

// Every file of a run with a limit and the local periods, each row worked
// out by hand: from 23:59 local time (21:59 UTC) in Europe/Rome, 30 s at
// 90 dB, then 60 s at 70 dB, a level reading a second; limit 85 dB, blocks,
// rolling window and venue block of 60 s, a countdown span over the run.
// The intervals go by the UTC day, the hours and days by the local one.
TEST(MeasureSession, FiguresOfARunInEveryFile)
{
    RecordedRun run;
    run.opts.hasLimit = true;
    run.opts.rollingS = run.opts.venueBlockS = 60;
    run.opts.periods.zone = "Europe/Rome";
    const int64_t t0 = UtcMs(2026, 6, 15, 21, 59);
    ASSERT_TRUE(run.start(t0)) << run.error;
    run.s.setAlarmListener(
        [](const AlarmEvent &e, void *s) { static_cast<MeasureSession *>(s)->recordAlarmEvent(e); },
        &run.s);
    run.s.startSpan(t0);
    for (int i = 0; i < 90; i++) {
        run.s.onReading(ReadingOf('C', i < 30 ? 900 : 700, t0 + i * 1000LL));
        run.s.poll(t0 + i * 1000LL);
    }
    const int64_t end = t0 + 90000;
    run.s.endSpan(end);
    run.s.stop(end);

    // Block 1: Leq 10 lg((30 10^9 + 30 10^7) / 60) = 87.03, LE + 10 lg 60,
    // energy 60 s p0^2 10^8.703 = 12.12 Pa^2 s, the alarm confirmed at
    // 21:59:01; the rolling level of its 60 s. Block 2 (cut short): 30 s at
    // 70 dB, the rolling level of the 60 s at 70 dB before its end.
    const std::vector<std::string> intervals = {
        IntervalCsvHeader(),
        "2026-06-15T21:59:00.000Z,2026-06-15T22:00:00.000Z,60.000,100.0,87.0,90.0,70.0,90.0,90.0,"
        "70.0,,104.8,60,0,0,60.000,12.12,30.000,1,87.0",
        "2026-06-15T22:00:00.000Z,2026-06-15T22:00:30.000Z,30.000,100.0,70.0,70.0,70.0,70.0,70.0,"
        "70.0,,84.8,30,0,0,30.000,0.12,0.000,0,70.0",
    };
    EXPECT_EQ(run.lines("intervals", "2026-06-15"), intervals);
    // The span: 10 lg(3.4 10^8) = 85.3, L50 at 70 dB (90 dB a third of the time).
    EXPECT_EQ(run.lines("measurements", "2026-06-15"),
              (std::vector<std::string>{
                  IntervalCsvHeader(),
                  "2026-06-15T21:59:00.000Z,2026-06-15T22:00:30.000Z,90.000,100.0,85.3,90.0,70.0,"
                  "90.0,70.0,70.0,,104.9,90,0,0,90.000,12.24,30.000,1,70.0"}));
    EXPECT_EQ(run.lines("events", "2026-06-15"),
              (std::vector<std::string>{
                  AlarmEventCsvHeader(),
                  "2026-06-15T21:59:00.000Z,2026-06-15T21:59:30.000Z,30.000,90.0,90.0,85.0"}));
    // The hour the run started in, from its start; the next one cut short,
    // on the next local date.
    EXPECT_EQ(
        run.lines("hours", "2026-06-15"),
        (std::vector<std::string>{
            HourCsvHeader(),
            "2026-06-15T23:59:00.000+02:00,2026-06-15T21:59:00.000Z,87.0,90.0,60.000,12.12"}));
    EXPECT_EQ(run.lines("hours", "2026-06-16"),
              (std::vector<std::string>{
                  HourCsvHeader(),
                  "2026-06-16T00:00:00.000+02:00,2026-06-15T22:00:00.000Z,70.0,70.0,30.000,0.12"}));
    EXPECT_EQ(run.lines("periods", "2026-06-15"),
              (std::vector<std::string>{PeriodsCsvHeader(),
                                        "2026-06-15,Europe/Rome,,,87.0,,0.000,0.000,60.000"}));
    EXPECT_EQ(run.lines("periods", "2026-06-16"),
              (std::vector<std::string>{PeriodsCsvHeader(),
                                        "2026-06-16,Europe/Rome,,,70.0,,0.000,0.000,30.000"}));

    // The run: its alarm, the exposure over its 90 s (Leq 85.31 dB, LEX,8h
    // 85.31 + 10 lg(90 / 28800) = 60.26 dB), the venue block's budget at
    // its end: 10 lg((60 10^8.5 - 30 10^7) / 30) = 87.9 dB.
    const SpanFigures f = run.s.runFigures();
    EXPECT_EQ(f.events, 1u);
    EXPECT_DOUBLE_EQ(f.aboveS, 30.0);
    const ExposureFigures x = run.s.runExposure();
    EXPECT_DOUBLE_EQ(x.validS, 90.0);
    EXPECT_NEAR(x.lex8hDb, 60.26, 0.005);
    const BudgetFigures budget = run.s.budgetFigures();
    ASSERT_TRUE(budget.hasAllowed);
    EXPECT_NEAR(budget.allowedDb, 87.94, 0.005);
    EXPECT_NEAR(run.s.rollingFigures().leqDb, 70.0, 1e-9);
}

// An alarm counts in the block it started in, with the rule's hysteresis
// and minimum duration; one confirmed only after its block closed (it began
// less than the minimum duration before the end) counts in the next block,
// whose row is still to come. A span counts the alarms that started in it.
// Blocks of 10 s, limit 85 dB, a level reading every 500 ms.
TEST(MeasureSession, AlarmsCountInTheirBlock)
{
    MeasureSession s;
    Blocks blocks;
    s.setBlockListener(Blocks::Add, &blocks);
    MeasureOptions opts;
    opts.intervalS = 10;
    opts.hasLimit = true;
    std::string error;
    ASSERT_TRUE(s.start(opts, Dec15, &error)) << error;
    const struct {
        int fromMs, tenths;
    } levels[] = {
        {0, 900},     // 0.5 s above: too short
        {500, 700},   //
        {1000, 900},  // an alarm
        {3000, 845},  // within the hysteresis: the same alarm
        {4000, 900},  //
        {5000, 700},  // the alarm ends
        {9500, 900},  // an alarm confirmed at 10.5 s
        {11000, 700}, //
        {12000, 0},
    };
    for (size_t i = 0; i + 1 < std::size(levels); i++)
        for (int ms = levels[i].fromMs; ms < levels[i + 1].fromMs; ms += 500) {
            if (ms == 9000)
                s.startSpan(Dec15 + ms);
            s.onReading(ReadingOf('C', levels[i].tenths, Dec15 + ms));
        }
    const SpanFigures span = s.endSpan(Dec15 + 12000);
    s.stop(Dec15 + 12000);
    ASSERT_EQ(blocks.closed.size(), 2u);
    EXPECT_EQ(blocks.closed[0].events, 1u);
    EXPECT_DOUBLE_EQ(blocks.closed[0].aboveS, 0.5 + 2.0 + 1.0 + 0.5);
    EXPECT_EQ(blocks.closed[1].events, 1u);
    EXPECT_DOUBLE_EQ(blocks.closed[1].aboveS, 1.0);
    EXPECT_EQ(s.runFigures().events, 2u);
    EXPECT_EQ(span.events, 1u);
    EXPECT_DOUBLE_EQ(span.aboveS, 1.5);
}

// The alarm watches the level, the running interval's Leq or the rolling
// Leq (the latter two as they stand at each whole second), and is the one
// that counts the spans' events and tells its end. 20 s at 90 dB then 70 dB,
// a reading every 500 ms; limit 85 dB, hysteresis 1 dB, no minimum
// duration, blocks of 60 s, a rolling window of 10 s.
// Level: above from 0 s, below at 20 s. Interval: the block's Leq at 1 s is
// 90 dB; the block to 60 s stays above 84 dB (10 lg((20 10^9 + 40 10^7) /
// 60) = 85.3), the next one is 70 dB at 61 s. Rolling: half the window
// holds a level at 5 s; at t its Leq is 10 lg(((30 - t) 10^9 + (t - 20)
// 10^7) / 10): 84.9 at 27 s, 83.2 at 28 s.
TEST(MeasureSession, AlarmSourcesAndTheOneAlarm)
{
    const struct {
        AlarmSource source;
        int startS, endS;
    } cases[] = {
        {AlarmSource::Level, 0, 20},
        {AlarmSource::IntervalLeq, 1, 61},
        {AlarmSource::RollingLeq, 5, 28},
    };
    for (const auto &c : cases) {
        MeasureSession s;
        std::vector<AlarmEvent> ended;
        s.setAlarmListener([](const AlarmEvent &e,
                              void *v) { static_cast<std::vector<AlarmEvent> *>(v)->push_back(e); },
                           &ended);
        MeasureOptions opts;
        opts.hasLimit = true;
        opts.minDurationS = 0;
        opts.rollingS = 10;
        opts.alarmSource = c.source;
        std::string error;
        ASSERT_TRUE(s.start(opts, Dec15, &error)) << error;
        for (int ms = 0; ms < 70000; ms += 500) {
            s.onReading(ReadingOf('C', ms < 20000 ? 900 : 700, Dec15 + ms));
            if (ms == 2000) {
                EXPECT_EQ(s.alarm().active(), c.source != AlarmSource::RollingLeq);
            }
        }
        s.stop(Dec15 + 70000);
        ASSERT_EQ(ended.size(), 1u) << int(c.source);
        EXPECT_EQ(ended[0].startMs, Dec15 + c.startS * 1000) << int(c.source);
        EXPECT_EQ(ended[0].endMs, Dec15 + c.endS * 1000) << int(c.source);
        EXPECT_EQ(s.runFigures().events, 1u);
    }
}

// A limit set while the session runs: the alarm watches it from then on,
// and the block budget and the time above follow it. The local day's
// periods are there so far. 90 dB from 10:00 UTC, a reading a second.
TEST(MeasureSession, LimitSetWhileRunningAndTheDaySoFar)
{
    MeasureSession s;
    MeasureOptions opts;
    opts.intervalS = 900;
    opts.rollingS = opts.venueBlockS = 900;
    opts.periods.zone = "UTC";
    const int64_t t0 = UtcMs(2026, 12, 15, 10);
    std::string error;
    ASSERT_TRUE(s.start(opts, t0, &error)) << error;
    for (int i = 0; i < 10; i++)
        s.onReading(ReadingOf('C', 900, t0 + i * 1000LL));
    s.poll(t0 + 10000);
    EXPECT_FALSE(s.budgetFigures().hasAllowed);
    AlarmSettings limit;
    limit.enabled = true;
    limit.limitDb = 100.0;
    limit.minDurationS = 0;
    s.setLimit(limit, t0 + 10000);
    for (int i = 10; i < 20; i++)
        s.onReading(ReadingOf('C', 1010, t0 + i * 1000LL));
    s.poll(t0 + 20000);
    EXPECT_TRUE(s.alarm().active());
    EXPECT_EQ(s.alarm().current().startMs, t0 + 10000);
    EXPECT_DOUBLE_EQ(s.blockFigures().aboveS, 10.0);
    // 10 lg((900 10^10 - 10 10^9 - 10 10^10.1) / 880) = 100.0 dB
    const BudgetFigures budget = s.budgetFigures();
    ASSERT_TRUE(budget.hasAllowed);
    EXPECT_NEAR(budget.allowedDb, 100.03, 0.05);
    // 10 s at 90 dB and 10 s at 101 dB: 10 lg((10^9 + 10^10.1) / 2) = 98.3
    const DayFigures day = s.daySoFar();
    EXPECT_EQ(day.date, "2026-12-15");
    const PeriodFigures &d = day.period[int(DayPeriod::Day)];
    ASSERT_TRUE(d.hasLevel);
    EXPECT_DOUBLE_EQ(d.validS, 20.0);
    EXPECT_NEAR(d.leqDb, 98.3, 0.05);
    EXPECT_FALSE(day.hasLden);
}

// A daily file found with the header of an older version, whose columns
// are the first of today's, keeps it: its new rows have those columns only.
// A file of a new day has today's header.
TEST(MeasureSession, OlderFileKeepsItsColumns)
{
    RecordedRun run;
    const std::string older =
        "start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,l10_db,l50_db,l90_db,"
        "lpeak_db,le_db,readings,under,over";
    const std::string olderRow = "2026-12-15T23:58:00.000Z,2026-12-15T23:59:00.000Z,60.000,0.0,"
                                 ",,,,,,,,0,0,0";
    ASSERT_EQ(mkdir(run.dir.file("rec").c_str(), 0755), 0);
    for (const char *kind : {"intervals", "measurements"})
        WriteWhole(run.dir.file(std::string("rec/") + kind + "-2026-12-15.csv"),
                   older + "\n" + olderRow + "\n");
    const int64_t midnight = Dec15 + DayMs;
    ASSERT_TRUE(run.start(midnight - 60000)) << run.error;
    run.s.startSpan(midnight - 60000);
    run.s.onReading(ReadingOf('c', 655, midnight - 1000));
    run.s.endSpan(midnight - 500);
    run.s.stop(midnight + 1000);

    const std::string block = "2026-12-15T23:59:00.000Z,2026-12-16T00:00:00.000Z,60.000,1.7,65.5,"
                              "65.5,65.5,65.5,65.5,65.5,,65.5,1,0,0";
    EXPECT_EQ(run.lines("intervals", "2026-12-15"),
              (std::vector<std::string>{older, olderRow, block}));
    EXPECT_EQ(run.lines("measurements", "2026-12-15"),
              (std::vector<std::string>{older, olderRow,
                                        "2026-12-15T23:59:00.000Z,2026-12-15T23:59:59.500Z,59.500,"
                                        "0.8,65.5,65.5,65.5,65.5,65.5,65.5,,62.5,1,0,0"}));
    const std::vector<std::string> newDay = run.lines("intervals", "2026-12-16");
    ASSERT_EQ(newDay.size(), 2u);
    EXPECT_EQ(newDay[0], IntervalCsvHeader());
    EXPECT_EQ(newDay[1],
              "2026-12-16T00:00:00.000Z,2026-12-16T00:00:01.000Z,1.000,100.0,65.5,65.5,65.5,65.5,"
              "65.5,65.5,,65.5,0,0,0,1.000,0.00141925,,,");
}

// The hours and periods files follow the other files' fault rule: a row
// that cannot be written (a folder holds the file's name) stops all
// recording with its reason, and the run goes on.
TEST(MeasureSession, AnHoursFileFaultStopsAllRecording)
{
    RecordedRun run;
    run.opts.periods.zone = "Europe/Rome";
    ASSERT_EQ(mkdir(run.dir.file("rec").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(run.dir.file("rec/hours-2026-06-15.csv").c_str(), 0755), 0);
    const int64_t t0 = UtcMs(2026, 6, 15, 20, 59, 59);
    ASSERT_TRUE(run.start(t0)) << run.error;
    run.s.onReading(ReadingOf('C', 700, t0));
    run.s.poll(t0 + 1500); // 23:00 local: the hour's row
    EXPECT_FALSE(run.s.recording());
    EXPECT_EQ(run.s.recordError(), "recording stopped: cannot open " + run.dir.path() +
                                       "/rec/hours-2026-06-15.csv: Is a directory");
    run.s.onReading(ReadingOf('C', 710, t0 + 1500));
    run.s.stop(t0 + 2000);
    EXPECT_EQ(run.s.runFigures().readings, 2u);
    EXPECT_EQ(run.lines("readings", "2026-06-15").size(), 2u);
}

// Files are appended to across runs, with one header.
TEST(MeasureSession, AppendsAcrossRuns)
{
    RecordedRun run;
    for (int64_t t0 : {Dec15 + 1000, Dec15 + 100000}) {
        ASSERT_TRUE(run.start(t0)) << run.error;
        run.s.onReading(ReadingOf('m', 1111, t0 + 10));
        run.s.stop(t0 + 20);
    }
    EXPECT_EQ(run.lines("readings", "2026-12-15").size(), 3u);
    EXPECT_EQ(run.lines("intervals", "2026-12-15").size(), 3u);
}

TEST(MeasureSession, StartFailsWithAReason)
{
    TempDir dir;
    WriteWhole(dir.file("plain"), "x");
    mkdir(dir.file("readings-2026-12-15.csv").c_str(), 0755);
    const auto interval = [](int s) { return [s](MeasureOptions &o) { o.intervalS = s; }; };
    const struct {
        const char *name;
        std::string folder;
        std::function<void(MeasureOptions &)> set;
        std::string reason;
    } cases[] = {
        {"a file in the folder's place", dir.file("plain"), nullptr, "is not a folder"},
        {"a file in a parent's place", dir.file("plain") + "/rec", nullptr, "Not a directory"},
        {"a folder in a file's place", dir.path(), nullptr,
         "cannot record in " + dir.path() + ": cannot open"},
        {"interval too short", "", interval(0), "1 to 86400 seconds"},
        {"interval too long", "", interval(86401), "1 to 86400 seconds"},
        {"rolling window too short", "", [](MeasureOptions &o) { o.rollingS = 0; },
         "the rolling window and the venue's block must be 1 to 86400 seconds, not 0"},
        {"venue block too long", "", [](MeasureOptions &o) { o.venueBlockS = 86401; }, "not 86401"},
        {"unknown zone", "", [](MeasureOptions &o) { o.periods.zone = "Mars/Olympus"; },
         "unknown time zone \"Mars/Olympus\""},
        {"evening before the day", "",
         [](MeasureOptions &o) {
             o.periods.dayStartH = 19;
             o.periods.eveningStartH = 7;
         },
         "not 19, 7, 23"},
    };
    for (const auto &c : cases) {
        MeasureSession s;
        MeasureOptions opts;
        if (c.set)
            c.set(opts);
        opts.recordDir = c.folder;
        std::string error;
        EXPECT_FALSE(s.start(opts, Dec15, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The file is the header and whole rows of its columns, all of the day.
static void ExpectWholeRows(const std::string &path)
{
    const std::string text = ReadWhole(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.back(), '\n') << path;
    const std::vector<std::string> lines = ReadLines(path);
    EXPECT_TRUE(lines[0] == ReadingsCsvHeader() || lines[0] == IntervalCsvHeader())
        << path << ": " << lines[0];
    const auto commas = std::count(lines[0].begin(), lines[0].end(), ',');
    for (size_t i = 1; i < lines.size(); i++) {
        ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), commas)
            << path << ": " << lines[i];
        ASSERT_EQ(lines[i].rfind("2026-12-15T", 0), 0u) << path << ": " << lines[i];
    }
}

// A recording killed with SIGKILL in full flow leaves files that the next
// run repairs where needed and appends to: every line a whole row.
TEST(MeasureSession, KilledInFullFlow)
{
    RecordedRun run;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!run.start(Dec15, 1))
            _exit(1);
        for (int64_t t = Dec15;; t++) {
            run.s.onReading(ReadingOf(t % 2 ? 'c' : 'p', 700 + t % 500, t));
            run.s.poll(t);
        }
    }
    const std::string readings = run.dir.path() + "/rec/readings-2026-12-15.csv";
    struct stat st;
    for (int i = 0; i < 3000 && (stat(readings.c_str(), &st) != 0 || st.st_size < 100000); i++)
        usleep(10000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended by itself";

    ASSERT_TRUE(run.start(Dec15 + DayMs - 1000)) << run.error;
    run.s.onReading(ReadingOf('c', 655, Dec15 + DayMs - 500));
    run.s.stop(Dec15 + DayMs - 400);
    for (const char *kind : {"readings", "intervals"}) {
        const std::string path = run.dir.path() + "/rec/" + kind + "-2026-12-15.csv";
        ExpectWholeRows(path);
        const std::vector<std::string> lines = ReadLines(path);
        EXPECT_GE(lines.size(), 3u) << kind;
        EXPECT_EQ(lines.back().rfind("2026-12-15T23:59:59.", 0), 0u)
            << kind << ": " << lines.back();
    }
}

// The record folder fills up (a small tmpfs; or the file size limit, which
// cuts writes short the same way and needs no root): every file still holds
// whole rows only, recording stops with the reason, and the measurement goes
// on.
enum class Fault { FullTmpfs, FileSizeLimit };

class FullDisk : public testing::TestWithParam<Fault> {};

TEST_P(FullDisk, WholeRowsAndTheReason)
{
    TempDir dir;
    std::unique_ptr<SmallTmpfs> fs;
    std::unique_ptr<FileSizeLimit> limit;
    const char *reason;
    if (GetParam() == Fault::FullTmpfs) {
        fs = std::make_unique<SmallTmpfs>(dir.path());
        if (!fs->mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs (" << fs->reason
                         << "); the FileSizeLimit case still runs";
        reason = "No space left on device";
    } else {
        limit = std::make_unique<FileSizeLimit>(20000);
        reason = "File too large";
    }
    MeasureSession s;
    MeasureOptions opts;
    opts.intervalS = 1;
    opts.recordDir = dir.path() + "/rec";
    std::string error;
    ASSERT_TRUE(s.start(opts, Dec15, &error)) << error;
    int64_t t = Dec15;
    for (int i = 0; i < 100000 && s.recording(); i++, t += 10) {
        s.onReading(ReadingOf('c', 500 + i % 300, t));
        s.poll(t);
    }
    EXPECT_FALSE(s.recording());
    EXPECT_NE(s.recordError().find(reason), std::string::npos) << s.recordError();
    const uint64_t readingsAtStop = s.runFigures().readings;
    s.onReading(ReadingOf('c', 800, t));
    s.stop(t + 10);
    EXPECT_EQ(s.runFigures().readings, readingsAtStop + 1);

    for (const char *kind : {"readings", "intervals"})
        ExpectWholeRows(dir.path() + "/rec/" + kind + "-2026-12-15.csv");
}

// The disk fills while alarms' rows are written: the events file keeps
// whole rows and all recording stops with its name and the reason.
TEST_P(FullDisk, EventsRowsStopAllRecording)
{
    TempDir dir;
    std::unique_ptr<SmallTmpfs> fs;
    std::unique_ptr<FileSizeLimit> limit;
    const char *reason =
        GetParam() == Fault::FullTmpfs ? "No space left on device" : "File too large";
    if (GetParam() == Fault::FullTmpfs) {
        fs = std::make_unique<SmallTmpfs>(dir.path());
        if (!fs->mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs (" << fs->reason
                         << "); the FileSizeLimit case still runs";
    }
    MeasureSession s;
    MeasureOptions opts;
    opts.intervalS = 86400;
    opts.recordDir = dir.path() + "/rec";
    std::string error;
    ASSERT_TRUE(s.start(opts, Dec15, &error)) << error;
    AlarmEvent e;
    e.limitDb = 85.0;
    int64_t t = Dec15;
    const auto recordAlarm = [&] {
        t += 1000;
        e.startMs = t - 500;
        e.endMs = t;
        s.recordAlarmEvent(e);
        s.poll(t);
    };
    recordAlarm(); // the events file is there before the disk fills
    if (fs) {
        // Only the room left in the files' last pages remains.
        const int fd = open(dir.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << strerror(errno);
        static const char page[4096] = {};
        while (write(fd, page, sizeof page) > 0) {
        }
        close(fd);
    } else {
        limit = std::make_unique<FileSizeLimit>(2000);
    }
    for (int i = 0; i < 1000 && s.recording(); i++)
        recordAlarm();
    const std::string events = opts.recordDir + "/events-2026-12-15.csv";
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(s.recordError(), "recording stopped: cannot write " + events + ": " + reason);
    EXPECT_FALSE(s.recordAlarmEvent(e));
    s.onReading(ReadingOf('c', 800, t + 500));
    s.stop(t + 1000);
    limit.reset();
    EXPECT_EQ(s.runFigures().readings, 1u);
    EXPECT_EQ(ReadLines(opts.recordDir + "/readings-2026-12-15.csv").size(), 1u);
    const std::string text = ReadWhole(events);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = ReadLines(events);
    EXPECT_EQ(lines[0], AlarmEventCsvHeader());
    EXPECT_GT(lines.size(), 10u);
    for (size_t i = 1; i < lines.size(); i++)
        ASSERT_EQ(lines[i].size(), FormatAlarmEventCsvRow(e).size()) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDisk, testing::Values(Fault::FullTmpfs, Fault::FileSizeLimit),
                         [](const testing::TestParamInfo<Fault> &info) {
                             return info.param == Fault::FullTmpfs ? "SmallTmpfs" : "FileSizeLimit";
                         });

// Recording switched on and off in a running session: only the rows in
// between are written, and the run's figures count every reading.
TEST(MeasureSession, RecordingSwitchedOnAndOffWhileRunning)
{
    TempDir dir;
    MeasureSession s;
    std::string error;
    ASSERT_TRUE(s.start(MeasureOptions(), Dec15 + 1000, &error)) << error;
    s.onReading(ReadingOf('c', 800, Dec15 + 1100));
    ASSERT_TRUE(s.startRecording(dir.path() + "/rec", Dec15 + 1200, &error)) << error;
    EXPECT_TRUE(s.recording());
    s.onReading(ReadingOf('c', 810, Dec15 + 1300));
    s.stopRecording();
    EXPECT_FALSE(s.recording());
    s.onReading(ReadingOf('c', 820, Dec15 + 1400));
    s.stop(Dec15 + 1500);

    const std::vector<std::string> rows = ReadLines(dir.path() + "/rec/readings-2026-12-15.csv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "2026-12-15T00:00:01.300Z,c,level,LOW,81.0,ok");
    EXPECT_EQ(s.runFigures().readings, 3u);

    MeasureSession idle;
    EXPECT_FALSE(idle.startRecording(dir.path() + "/rec", Dec15, &error));
    EXPECT_NE(error.find("no measurement is running"), std::string::npos);
}
