// The replay: a recorded run's intervals recomputed from its readings files
// row for row, and a day's figures against hand-computed ones (a change of
// the clocks included), marked and calibration spans, malformed rows.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

#include "acquisition.h"
#include "measurefiles.h"
#include "measuresession.h"
#include "replay.h"

namespace {

const int64_t SecondMs = 1000, MinuteMs = 60000, HourMs = 3600000;

// One readings row in the current six-column layout: code c, quantity level, range LOW, flag ok.
std::string Row(int64_t ms, const char *level)
{
    return FormatUtcMs(ms) + ",c,level,LOW," + level + ",ok\n";
}

// Readings files of `db` held by one reading a second over [fromMs, toMs).
void AddSteady(std::map<std::string, std::string> *files, int64_t fromMs, int64_t toMs, double db)
{
    // One decimal, as the readings files hold it: 65.0 becomes "65.0".
    char value[16];
    std::snprintf(value, sizeof value, "%.1f", db);
    for (int64_t t = fromMs; t < toMs; t += SecondMs) {
        // Each row goes to the file of its own UTC date, taken from the first ten characters of
        // the formatted time. A span crossing UTC midnight is therefore split over two files.
        std::string &f = (*files)["readings-" + FormatUtcMs(t).substr(0, 10) + ".csv"];
        // The header is written once, when a file receives its first row.
        if (f.empty())
            f = "time_utc,code,quantity,range,value_db,flag\n";
        f += Row(t, value);
    }
}

void WriteFiles(const TempDir &dir, const std::map<std::string, std::string> &files)
{
    for (const auto &f : files)
        WriteWhole(dir.file(f.first), f.second);
}

struct Result {
    std::vector<DayReport> days;
    RangeReport range;
    std::vector<std::string> refused;
    bool ok = false;
    std::string error;
};

// Runs one replay and collects what it reports. Days arrive through onDay in the order given, and
// each refused row arrives as "where: why", where "where" is file:line. ok is false when run
// fails, for example when the range holds no readings; error then says why.
Result Replayed(const ReplayOptions &opts)
{
    Result r;
    Replay replay;
    replay.onDay = [&r](const DayReport &d) { r.days.push_back(d); };
    replay.onRefused = [&r](const std::string &where, const std::string &why) {
        r.refused.push_back(where + ": " + why);
    };
    r.ok = replay.run(opts, &r.range, &r.error);
    return r;
}

double Round1(double v) { return std::round(v * 10.0) / 10.0; }

// A run recorded by the engine: bursts of a level and a peak reading, under
// and over range, a silence, a vanished device, alarms of a limit, ended as
// the recorder ends one. Its readings replayed give its intervals again.
TEST(Replay, RecomputesTheRecordedIntervalsRowForRow)
{
    TempDir dir;
    // Ten minutes of readings, so the interval file holds ten one-minute rows after its header.
    const int64_t start = Dec15 + 10 * HourMs, end = start + 10 * MinuteMs;
    MeasureOptions mo;
    mo.recordDir = dir.path();
    mo.hasLimit = true;
    mo.limitDb = 70.0;
    mo.periods.zone = "UTC";
    MeasureSession session;
    std::string error;
    ASSERT_TRUE(session.start(mo, start, &error)) << error;
    // The listener is a captureless lambda with a context pointer. The session passes itself as
    // that pointer, so each alarm it raises is recorded back into the same session.
    session.setAlarmListener(
        [](const AlarmEvent &e, void *s) { static_cast<MeasureSession *>(s)->recordAlarmEvent(e); },
        &session);
    Acquisition acquisition;
    acquisition.addListener(&session);
    acquisition.start(start);
    int64_t t = start;
    // One slot every 125 ms, eight a second. i counts every slot, including skipped ones, because
    // the for-increment still runs after continue.
    for (int i = 0; t < end; i++, t += 125) {
        const int64_t minute = (t - start) / MinuteMs;
        // Skips the first 5 s of minute 3 (t − start from 180000 to 184999 ms), leaving a silence.
        if (minute == 3 && (t - start) % MinuteMs < 5000)
            continue; // a silence: a gap after 2 s
        // Slot 3000 falls at 3000 × 125 ms = 375 s, 6 min 15 s into the run, where the device
        // vanishes once mid-run.
        if (i == 3000)
            acquisition.deviceVanished(t);
        // 8 s of 80 dB and more each minute (an alarm), else 55.0 .. 69.9 dB.
        uint32_t level =
            (t - start) % MinuteMs < 8000 ? 800 + uint32_t(i % 20) : 550 + uint32_t((i * 37) % 150);
        if (i % 97 == 0)
            level = 0; // under range
        // Checked after the under-range case, so slot 0, a multiple of both 97 and 131, ends up at
        // 1400 and not 0.
        if (i % 131 == 0)
            level = 1400; // over the LOW range
        // A level message and a peak message 10 dB above it. Every fourth slot passes both; the
        // others pass only the level.
        const DATA_MSGPROT burst[2] = {Msg('c', level), Msg('p', level + 100)};
        acquisition.take(burst, i % 4 == 0 ? 2 : 1, t);
        acquisition.advance(t);
    }
    // Ends as the recorder does, with the device gone at the end time and then the session
    // stopped.
    acquisition.deviceVanished(end);
    session.stop(end);
    const std::vector<std::string> recorded = ReadLines(dir.file("intervals-2026-12-15.csv"));
    // 11 lines: the header plus the ten one-minute intervals.
    ASSERT_EQ(recorded.size(), 11u);
    ASSERT_GE(ReadLines(dir.file("events-2026-12-15.csv")).size(), 2u);

    // Same zone, limit and interval length as the recording, so replayed intervals line up with
    // the recorded ones.
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.from = opts.to = "2026-12-15";
    opts.zone = "UTC";
    opts.hasLimit = true;
    opts.limitDb = 70.0;
    opts.intervalS = 60;
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.days.size(), 1u);
    std::vector<std::string> replayed;
    // Intervals outside the recorded ten minutes exist in the replayed day but must carry no
    // level. Only the ones inside are compared as CSV rows.
    for (const SpanFigures &f : r.days[0].intervals)
        if (f.startMs >= start && f.startMs < end)
            replayed.push_back(FormatIntervalCsvRow(f));
        else
            EXPECT_FALSE(f.hasLevel) << FormatIntervalCsvRow(f);
    // The recorded file's header is skipped; the rows must match one for one, in order.
    EXPECT_EQ(replayed, std::vector<std::string>(recorded.begin() + 1, recorded.end()));
    // The event count equals the events file's rows, less its header.
    EXPECT_EQ(r.days[0].full.events, ReadLines(dir.file("events-2026-12-15.csv")).size() - 1);
    EXPECT_TRUE(r.refused.empty());
}

// Days of a change of the clocks in Europe/Berlin: a level per local
// period, one reading a second. Expected figures computed by hand:
// 29 March (23 h): 6 h at 50, 12 h at 60, 4 h at 55, 1 h at 60 dB;
// 25 October (25 h): 8 h at 50, then the same.
struct DstCase {
    // localMidnightUtc is the UTC time of the local day's start, and hours is the expected number
    // of hour slots, 23 or 25. nightS is the expected valid time of the night period: the early
    // hours plus the last hour at 60 dB.
    const char *name, *date;
    int64_t localMidnightUtc; // UTC ms of the local day's start
    int nightHours;           // hours of 50 dB before 07:00
    size_t hours;
    double leq, lnight, lden, nightS;
};

class DstDay : public testing::TestWithParam<DstCase> {};

TEST_P(DstDay, GivesTheHandComputedFigures)
{
    const DstCase &c = GetParam();
    TempDir dir;
    std::map<std::string, std::string> files;
    // The local day starts before UTC midnight, so AddSteady writes rows into two UTC-dated files.
    int64_t t = c.localMidnightUtc;
    const struct {
        int hours;
        double db;
    } parts[] = {{c.nightHours, 50.0}, {12, 60.0}, {4, 55.0}, {1, 60.0}};
    for (const auto &p : parts) {
        AddSteady(&files, t, t + p.hours * HourMs, p.db);
        t += p.hours * HourMs;
    }
    WriteFiles(dir, files);
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.from = opts.to = c.date;
    opts.zone = "Europe/Berlin";
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.days.size(), 1u);
    const DayReport &d = r.days[0];
    EXPECT_EQ(d.startMs, c.localMidnightUtc);
    EXPECT_EQ(d.endMs, t);
    EXPECT_EQ(d.hours.size(), c.hours);
    // Every local hour slot, including around the skipped or repeated hour, must have readings.
    for (const HourSlot &h : d.hours)
        EXPECT_TRUE(h.heard) << h.startLocal;
    const Summary &s = d.full;
    EXPECT_DOUBLE_EQ(Round1(s.span.leqDb), c.leq);
    EXPECT_DOUBLE_EQ(s.span.lmaxDb, 60.0);
    EXPECT_DOUBLE_EQ(s.span.lminDb, 50.0);
    // Percentiles by time share: 60 dB is held 13 of 23 (or 25) hours, over half, so L10 and L50
    // are 60. 50 dB is held 6/23 or 8/25 of the day, more than 10%, so L90 is 50.
    EXPECT_DOUBLE_EQ(s.span.l10Db, 60.0);
    EXPECT_DOUBLE_EQ(s.span.l50Db, 60.0);
    EXPECT_DOUBLE_EQ(s.span.l90Db, 50.0);
    EXPECT_DOUBLE_EQ(Round1(s.span.coveragePct), 100.0);
    // Day is the 12 hours at 60 dB and evening the 4 hours at 55 dB. Night is the early 50 dB
    // hours plus the final hour at 60 dB.
    EXPECT_DOUBLE_EQ(Round1(s.periods.period[int(DayPeriod::Day)].leqDb), 60.0);
    EXPECT_DOUBLE_EQ(Round1(s.periods.period[int(DayPeriod::Evening)].leqDb), 55.0);
    EXPECT_DOUBLE_EQ(Round1(s.periods.period[int(DayPeriod::Night)].leqDb), c.lnight);
    EXPECT_DOUBLE_EQ(s.periods.period[int(DayPeriod::Night)].validS, c.nightS);
    EXPECT_DOUBLE_EQ(Round1(s.periods.ldenDb), c.lden);
    ASSERT_TRUE(s.hasRolling);
    EXPECT_DOUBLE_EQ(Round1(s.maxRollingDb), 60.0);
    EXPECT_TRUE(d.gaps.empty());
    // The range of one day is that day.
    EXPECT_DOUBLE_EQ(Round1(r.range.full.span.leqDb), c.leq);
    EXPECT_DOUBLE_EQ(Round1(r.range.full.periods.ldenDb), c.lden);
    EXPECT_TRUE(r.range.exposure.hasLevel);
}

// 29 March: (6 E50 + 13 E60 + 4 E55) / 23 -> 58.1; night (6 E50 + E60) / 7 -> 53.6.
// 25 October: (8 E50 + 13 E60 + 4 E55) / 25 -> 57.8; night (8 E50 + E60) / 9 -> 53.0.
INSTANTIATE_TEST_SUITE_P(
    EuropeBerlin, DstDay,
    testing::Values(DstCase{"Spring", "2026-03-29", Dec15 - 261 * 86400000LL - HourMs, 6, 23u, 58.1,
                            53.6, 61.5, 7 * 3600.0},
                    DstCase{"Autumn", "2026-10-25", Dec15 - 51 * 86400000LL - 2 * HourMs, 8, 25u,
                            57.8, 53.0, 61.2, 9 * 3600.0}),
    [](const testing::TestParamInfo<DstCase> &i) { return std::string(i.param.name); });

// 54 s at 60 dB and 6 s at 80 dB, the 80 dB span marked exclude, around
// calibration checks whose tone must take no part in any figure.
void WriteMarkedRun(const TempDir &dir, const char *secondCheckDb)
{
    const int64_t start = Dec15 + 10 * HourMs;
    std::string readings = "time_utc,code,quantity,range,value_db,flag\n";
    // Ten seconds of a 94 dB calibrator an hour before the run. The calibration marker below
    // covers this span.
    for (int64_t t = start - HourMs; t < start - HourMs + 10 * SecondMs; t += 100)
        readings += Row(t, "94.0"); // the calibrator
    for (int i = 0; i < 600; i++)
        readings += Row(start + i * 100, i < 540 ? "60.0" : "80.0");
    // A gap row ends the run at 60 s.
    readings += FormatUtcMs(start + 60 * SecondMs) + ",,,,,gap\n";
    WriteWhole(dir.file("readings-2026-12-15.csv"), readings);
    // The exclude marker's text contains a comma and is quoted, which tests the markers file's CSV
    // quoting. The after-check's measured level is the caller's string, so drift cases can vary
    // it.
    WriteWhole(dir.file("markers-2026-12-15.csv"),
               "start_utc,end_utc,kind,text,reference_db,measured_db\n" +
                   FormatUtcMs(start - HourMs) + "," + FormatUtcMs(start - HourMs + 10 * SecondMs) +
                   ",calibration,before,94.0,94.0\n" + FormatUtcMs(start + 54 * SecondMs) + "," +
                   FormatUtcMs(start + 60 * SecondMs) + ",exclude,\"a lorry, idling\",,\n" +
                   FormatUtcMs(start + HourMs) + "," + FormatUtcMs(start + HourMs + 10 * SecondMs) +
                   ",calibration,after,94.0," + secondCheckDb + "\n");
}

TEST(Replay, GivesResidualFiguresWithoutTheExcludedSpans)
{
    TempDir dir;
    WriteMarkedRun(dir, "94.3");
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.zone = "UTC";
    opts.excludeMarked = true;
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.days.size(), 1u);
    const DayReport &d = r.days[0];
    // The full day keeps the excluded 80 dB span: 10·log10((54·10^6 + 6·10^8) / 60) ≈ 70.4. The
    // residual without it is 60.0 over 54 s.
    EXPECT_DOUBLE_EQ(Round1(d.full.span.leqDb), 70.4);
    EXPECT_DOUBLE_EQ(d.full.span.lmaxDb, 80.0); // not the calibrator's 94.0
    EXPECT_DOUBLE_EQ(d.full.span.validS, 60.0);
    ASSERT_TRUE(d.hasResidual);
    EXPECT_DOUBLE_EQ(Round1(d.residual.span.leqDb), 60.0);
    EXPECT_DOUBLE_EQ(d.residual.span.validS, 54.0);
    EXPECT_DOUBLE_EQ(Round1(r.range.residual.span.leqDb), 60.0);
    EXPECT_DOUBLE_EQ(Round1(r.range.full.span.leqDb), 70.4);
    // Markers come in file order here: the before-check, the exclusion, then the after-check.
    ASSERT_EQ(d.markers.size(), 3u);
    EXPECT_EQ(d.markers[1].text, "a lorry, idling");
}

struct DriftCase {
    const char *name, *secondCheck;
    double drift;
    bool flagged;
};

class CalibrationDrift : public testing::TestWithParam<DriftCase> {};

// Drift is the after-check's measured level minus its 94.0 reference, so 94.6 gives 0.6. Only a
// magnitude above 0.5 dB is flagged, so exactly 0.5 is not, while −0.6 is.
TEST_P(CalibrationDrift, IsFlaggedAboveHalfADecibel)
{
    TempDir dir;
    WriteMarkedRun(dir, GetParam().secondCheck);
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.zone = "UTC";
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    const Calibration &c = r.days.at(0).calibration;
    ASSERT_EQ(c.checks.size(), 2u);
    ASSERT_TRUE(c.hasDrift);
    EXPECT_DOUBLE_EQ(c.driftDb, GetParam().drift);
    EXPECT_EQ(c.flagged, GetParam().flagged);
}

INSTANTIATE_TEST_SUITE_P(Checks, CalibrationDrift,
                         testing::Values(DriftCase{"Drift06", "94.6", 0.6, true},
                                         DriftCase{"Drift03", "94.3", 0.3, false},
                                         DriftCase{"Drift05", "94.5", 0.5, false},
                                         DriftCase{"DriftDown06", "93.4", -0.6, true}),
                         [](const testing::TestParamInfo<DriftCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(Replay, LeavesOutMalformedRowsAndReadsOlderFiles)
{
    TempDir dir;
    const int64_t start = Dec15 + 10 * HourMs;
    // An older layout: no quantity and range columns.
    std::string readings = "time_utc,code,value_db,flag\n";
    for (int i = 0; i < 10; i++)
        readings += FormatUtcMs(start + i * SecondMs) + ",c,70.0,ok\n";
    readings += "2026-12-15T10:00:10Z,c,99.x,ok\n"
                "2026-12-15T10:00:10.000Z,q,70.0,ok\n"
                "2026-12-15T10:00:10.000Z,c,150.0,ok\n"
                "2026-12-15T25:00:10.000Z,c,70.0,ok\n"
                "2026-12-15T10:00:10.000Z,c\n" +
                FormatUtcMs(start + 10 * SecondMs) + ",c,,under\n" +
                FormatUtcMs(start + 11 * SecondMs) + ",,,gap\n";
    WriteWhole(dir.file("readings-2026-12-15.csv"), readings);
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.zone = "UTC";
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string file = dir.file("readings-2026-12-15.csv");
    EXPECT_EQ(r.refused, (std::vector<std::string>{
                             file + ":12: bad value_db \"99.x\"",
                             file + ":13: unknown code \"q\"",
                             file + ":14: value_db 150.0 is outside the range of code c",
                             file + ":15: bad time_utc \"2026-12-15T25:00:10.000Z\"",
                             file + ":16: too few fields",
                         }));
    const SpanFigures &s = r.days.at(0).full.span;
    EXPECT_DOUBLE_EQ(s.leqDb, 70.0);
    EXPECT_DOUBLE_EQ(s.validS, 10.0);
    // The ten valid seconds plus the under-range second at +10 s; the gap row at +11 s ends
    // coverage.
    EXPECT_DOUBLE_EQ(s.coveredS, 11.0); // the under-range second is covered, without a level
    EXPECT_EQ(s.under, 1u);
}

TEST(Replay, TakesADayWithoutAFileAsAGap)
{
    TempDir dir;
    std::map<std::string, std::string> files;
    // One hour of 65 dB on the first day and no file for the second.
    AddSteady(&files, Dec15, Dec15 + HourMs, 65.0);
    WriteFiles(dir, files);
    ReplayOptions opts;
    opts.dir = dir.path();
    opts.zone = "UTC";
    opts.from = "2026-12-15";
    opts.to = "2026-12-16";
    const Result r = Replayed(opts);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.days.size(), 2u);
    // The day with no file is still reported, as one gap covering the whole day, with no level.
    const DayReport &empty = r.days[1];
    EXPECT_FALSE(empty.full.span.hasLevel);
    EXPECT_DOUBLE_EQ(empty.full.span.coveragePct, 0.0);
    ASSERT_EQ(empty.gaps.size(), 1u);
    EXPECT_EQ(empty.gaps[0].startMs, empty.startMs);
    EXPECT_EQ(empty.gaps[0].endMs, empty.endMs);
    EXPECT_EQ(r.range.daysWithData, 1);
    EXPECT_DOUBLE_EQ(Round1(r.range.full.span.leqDb), 65.0);

    // A range in which no day has a file fails outright, rather than giving days made only of
    // gaps.
    opts.from = opts.to = "2026-12-17";
    const Result none = Replayed(opts);
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find("no readings"), std::string::npos) << none.error;
}

} // namespace
