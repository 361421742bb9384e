// The engine's figures together: readings through the held-level rule into
// the span statistics, the limit alarm, the rolling level, the venue's block
// budget, the local periods and the exposure, checked against values worked
// out by hand from the formulas in docs/figures.md.
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm.h"
#include "exposure.h"
#include "heldlevel.h"
#include "levelstats.h"
#include "periodlevels.h"
#include "rollinglevel.h"
#include "utctime.h"
#include "venuebudget.h"

namespace {

// A GapDb segment calls vanish at its start and feeds no readings for its length.
const double GapDb = -1.0;  // no readings: the device vanished at the start
// An OverDb segment feeds one Over-flagged reading per second, counted as out-of-range time with
// no energy.
const double OverDb = -2.0; // readings over their range
// Marks a figure without value, both in Put and in expected checks; it is tested with isnan, since
// NaN compares equal to nothing.
const double Empty = NAN;   // the figure has no value

// A stretch of readings one second apart from its start, all of one level.
struct Segment {
    double db;
    // Rounded to whole ms; readings fall at each full second from the segment's start, so 449 s
    // gives 449 readings.
    double seconds;
};

struct Check {
    const char *figure;
    double value;
};

struct Options {
    // Without a limit the alarm is configured disabled and span figures are taken without one, so
    // span.above_s comes out Empty.
    bool hasLimit = false;
    double limitDb = 0.0;
    VenueLimit venue;
    ExposureSettings exposure;
};

Options Limit(double db)
{
    Options o;
    o.hasLimit = true;
    o.limitDb = db;
    return o;
}

Options OshaThreshold(double db)
{
    Options o;
    o.exposure.oshaThresholdDb = db;
    return o;
}

struct EngineCase {
    const char *name;
    int64_t startMs;
    std::vector<Segment> segments;
    std::vector<Check> checks;
    Options options = Options();
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const EngineCase &c, std::ostream *os) { *os << c.name; }

typedef std::map<std::string, double> Figures;

// Readings pass through HeldLevel, whose pieces feed every statistic, while the alarm and period
// levels also see each raw reading.
struct Engine {
    HeldLevel held;
    LevelStats span;
    LimitAlarm alarm;
    RollingLevel rolling;
    VenueBudget budget;
    Exposure exposure;
    PeriodLevels periods;
    // Filled by the listeners RunEngine installs, including the rows finish() emits cut short.
    std::vector<HourFigures> hours;
    std::vector<DayFigures> days;
    // Counted by the ended-alarm listener; an alarm still active at the end is added separately.
    int endedAlarms = 0;

    explicit Engine(const Options &o) : budget(o.venue), exposure(o.exposure) {}

    void add(const LevelPiece &p)
    {
        // Only valid pieces add energy to the span and out-of-range ones add time without energy;
        // every piece, whatever its kind, reaches the four objects below.
        if (p.kind == HeldKind::Valid)
            span.addLevel(p.tenths, p.toMs - p.fromMs);
        else if (p.kind == HeldKind::OutOfRange)
            span.addOutOfRangeTime(p.toMs - p.fromMs);
        rolling.add(p);
        budget.add(p);
        exposure.add(p);
        periods.add(p);
    }
    void advance(int64_t ms)
    {
        // Closes the held level up to ms, handing each piece to add, then moves the alarm to the
        // same time.
        held.advance(ms, [this](const LevelPiece &p) { add(p); });
        alarm.advance(ms);
    }
    void read(int64_t ms, double db)
    {
        Reading r;
        r.timeMs = ms;
        r.flag = db == OverDb ? ReadingFlag::Over : ReadingFlag::Valid;
        // Rounds to tenths, so 84.9 dB becomes 849; Over readings carry 0 tenths and only their
        // flag matters.
        r.tenths = db == OverDb ? 0 : int(std::lround(db * 10.0));
        // Advancing first closes the previous reading's held level at ms before this reading
        // replaces it.
        advance(ms);
        held.take(r);
        alarm.onReading(r);
        periods.onReading(r);
        // Every reading is counted with its over-range flag; the first argument is false for all
        // of them here.
        span.countReading(false, r.flag == ReadingFlag::Over);
    }
    void vanish(int64_t ms)
    {
        advance(ms);
        // With the held level dropped after advancing, the following time has no level, which is
        // how a GapDb segment becomes silence.
        held.drop();
        alarm.onDeviceVanished(ms);
    }
};

void Put(Figures &out, const std::string &name, bool has, double value)
{
    // Stores NaN when the figure has no value, so an expected Empty can match it.
    out[name] = has ? value : Empty;
}

void PutPeriods(Figures &out, const std::string &row, const DayFigures &d)
{
    // Index order day, evening, night gives keys such as day0.night.leq; valid_s is stored even
    // when a period has no level.
    static const char *const names[DayPeriods] = {"day", "evening", "night"};
    for (int p = 0; p < DayPeriods; p++) {
        Put(out, row + names[p] + ".leq", d.period[p].hasLevel, d.period[p].leqDb);
        out[row + names[p] + ".valid_s"] = d.period[p].validS;
    }
    Put(out, row + "lden", d.hasLden, d.ldenDb);
}

// Feeds the case's readings and names every figure the engine gives at its
// end: the run as one span, the latest rolling level and block budget, the
// exposure, then every hour and day row (the open ones cut short).
Figures RunEngine(const EngineCase &c)
{
    Engine e(c.options);
    std::string error;
    PeriodSettings periodSettings;
    // Periods and Lden follow Europe/Rome local time, so a summer day starts at 22:00 UTC and the
    // changeover days run 23 or 25 hours.
    periodSettings.zone = "Europe/Rome";
    EXPECT_TRUE(e.periods.configure(periodSettings, &error)) << error;
    e.periods.setHourListener(
        [](const HourFigures &h, void *user) { static_cast<Engine *>(user)->hours.push_back(h); },
        &e);
    e.periods.setDayListener(
        [](const DayFigures &d, void *user) { static_cast<Engine *>(user)->days.push_back(d); },
        &e);
    AlarmSettings alarmSettings;
    alarmSettings.enabled = c.options.hasLimit;
    alarmSettings.limitDb = c.options.limitDb;
    e.alarm.configure(alarmSettings, c.startMs);
    e.alarm.setEndedListener([](const AlarmEvent &, void *user) { ++*static_cast<int *>(user); },
                             &e.endedAlarms);

    int64_t t = c.startMs;
    for (const Segment &s : c.segments) {
        // Each segment starts where the previous one ended; 1.5 s becomes 1500 ms and its last
        // reading is the last whole second before end.
        const int64_t end = t + std::llround(s.seconds * 1000.0);
        if (s.db == GapDb)
            e.vanish(t);
        else
            for (int64_t ms = t; ms < end; ms += 1000)
                e.read(ms, s.db);
        t = end;
    }
    // A final advance closes the last held piece at the run's end so its time reaches the
    // statistics.
    e.advance(t);

    Figures out;
    const SpanFigures f =
        c.options.hasLimit ? e.span.figures(c.startMs, t, int(std::lround(c.options.limitDb * 10)))
                           : e.span.figures(c.startMs, t);
    out["span.valid_s"] = f.validS;
    out["span.energy_pa2s"] = f.energyPa2s;
    Put(out, "span.leq", f.hasLevel, f.leqDb);
    Put(out, "span.above_s", f.hasLimit, f.aboveS);
    // An alarm still running at the end counts as an event too.
    out["events"] = e.endedAlarms + (e.alarm.active() ? 1 : 0);

    const RollingFigures rolling = e.rolling.latest();
    Put(out, "rolling.leq", rolling.hasLevel, rolling.leqDb);
    out["rolling.valid_s"] = rolling.validS;
    // The budget is given the rolling figures so it can project the block's end from the latest
    // rolling level.
    const BudgetFigures budget = e.budget.figures(rolling);
    Put(out, "budget.allowed", budget.hasAllowed, budget.allowedDb);
    Put(out, "budget.projected", budget.hasProjection, budget.projectedDb);

    const ExposureFigures x = e.exposure.figures();
    Put(out, "lex", x.hasLevel, x.lex8hDb);
    Put(out, "eu_dose", x.hasLevel, x.euDosePct);
    Put(out, "eu_dose_8h", x.hasLevel, x.euDose8hPct);
    // Stored without a has-flag, so a level under the OSHA threshold can be checked as a dose of
    // 0.0.
    out["osha_dose"] = x.oshaDosePct;
    Put(out, "osha_dose_8h", x.hasLevel, x.oshaDose8hPct);
    Put(out, "twa", x.hasTwa, x.twaDb);

    // finish() passes the still-open hour and day rows to the listeners before they are counted.
    e.periods.finish();
    out["hours"] = double(e.hours.size());
    for (size_t i = 0; i < e.hours.size(); i++) {
        // Rows are numbered in the order they were emitted: hour0, hour1, and day0 for the first
        // day.
        const std::string row = "hour" + std::to_string(i) + ".";
        const SpanFigures &h = e.hours[i].span;
        Put(out, row + "leq", h.hasLevel, h.leqDb);
        Put(out, row + "lmax", h.hasLevel, h.lmaxDb);
        out[row + "valid_s"] = h.validS;
    }
    out["days"] = double(e.days.size());
    for (size_t i = 0; i < e.days.size(); i++)
        PutPeriods(out, "day" + std::to_string(i) + ".", e.days[i]);
    return out;
}

// Seconds to the millisecond, energy to 0.5 mPa^2 s, doses to 0.1 %,
// counts exactly, levels to 0.05 dB.
double Tolerance(const std::string &figure)
{
    const auto endsWith = [&figure](const std::string &tail) {
        return figure.size() >= tail.size() &&
               figure.compare(figure.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Order matters: names ending in _s take the seconds tolerance before any other rule, while
    // eu_dose_8h does not end in _s and reaches the dose rule.
    if (endsWith("_s"))
        return 0.001;
    if (endsWith("pa2s"))
        return 0.0005;
    if (figure.find("dose") != std::string::npos)
        return 0.1;
    // EXPECT_NEAR with 0 tolerance accepts only an equal count.
    if (figure == "events" || figure == "hours" || figure == "days")
        return 0.0;
    return 0.05;
}

// Segment lengths are in seconds; RunEngine scales them to ms.
const int64_t Minute = 60, Hour = 3600;
// 2026-12-15T10:00:00Z, on a 15-minute block boundary.
const int64_t TenUtc = UtcMs(2026, 12, 15, 10);

std::vector<EngineCase> Cases()
{
    // Worked energy: 80 dB is 4 10^-10 Pa^2 times 10^8 = 0.04 Pa^2, so 60 s give 2.400 Pa^2 s; 70
    // dB for 60 s adds 0.240, and 2.640 over 120 s is 10 lg(2.64 / 120 / 4 10^-10) = 77.4 dB. In
    // the limit cases 85.0 dB is not above 85, so only the 20 s at 90 count.
    return {
        {"EnergyOfOneMinute",
         TenUtc,
         {{80, 60}},
         {{"span.valid_s", 60}, {"span.energy_pa2s", 2.400}}},
        {"EnergyOfTwoSpansGivesTheirLeq",
         TenUtc,
         {{80, 60}, {70, 60}},
         {{"span.valid_s", 120}, {"span.energy_pa2s", 2.640}, {"span.leq", 77.4}}},
        {"OverRangeTimeAddsNoEnergy",
         TenUtc,
         {{80, 60}, {OverDb, 30}},
         {{"span.valid_s", 60}, {"span.energy_pa2s", 2.400}, {"span.leq", 80.0}}},
        {"TimeAboveTheLimitAndItsOneAlarm",
         TenUtc,
         {{70, 10}, {90, 20}, {84.9, 30}, {85.0, 5}},
         {{"span.above_s", 20}, {"events", 1}},
         Limit(85.0)},
        {"ALimitNeverPassed",
         TenUtc,
         {{84.9, 60}, {85.0, 60}},
         {{"span.above_s", 0}, {"events", 0}},
         Limit(85.0)},
        // 10 lg((600 10^9.5 + 300 10^10.5) / 900)
        {"RollingLevelOf15Minutes",
         TenUtc,
         {{95, 10 * Minute}, {105, 5 * Minute}},
         {{"rolling.leq", 101.0}, {"rolling.valid_s", 900}}},
        {"RollingLevelEmptyBelowHalfTheWindow",
         TenUtc,
         {{60, 449}},
         {{"rolling.leq", Empty}, {"rolling.valid_s", 449}}},
        // 10 lg((900 10^10 - 300 10^10.4) / 600); no rolling level yet.
        {"BudgetLeftInTheBlock",
         TenUtc,
         {{104, 300}},
         {{"budget.allowed", 93.9}, {"budget.projected", Empty}}},
        // The block started 300 s before the run: 10 lg((900 10^10 - 300
        // 10^10.4) / 300).
        {"TimeBeforeTheRunCountsAsSilent",
         TenUtc + 300000,
         {{104, 300}},
         {{"budget.allowed", 96.9}}},
        // 600 10^10.2 > 900 10^10.
        {"NoBudgetLeft", TenUtc, {{102, 600}}, {{"budget.allowed", Empty}}},
        // Rolling 10 lg((300 10^9.5 + 300 10^10.4) / 600) = 101.50, held
        // for the block's last 600 s: 10 lg((300 10^10.4 + 600 10^10.150)
        // / 900).
        {"ProjectionFromTheRollingLevel",
         TenUtc - 300000,
         {{95, 300}, {104, 300}},
         {{"rolling.leq", 101.5}, {"budget.allowed", 93.9}, {"budget.projected", 102.5}}},
        // 88 + 10 lg(4/8) = 84.99; 100 10^-0.00103; OSHA: 100 (4/8) 2^-0.4.
        {"Exposure88DbFor4Hours",
         TenUtc,
         {{88, 4 * Hour}},
         {{"lex", 85.0},
          {"eu_dose", 99.8},
          {"eu_dose_8h", 199.5},
          {"osha_dose", 37.9},
          {"twa", 83.0}}},
        {"Exposure85DbFor8Hours",
         TenUtc,
         {{85, 8 * Hour}},
         {{"lex", 85.0}, {"eu_dose", 100.0}, {"osha_dose", 50.0}, {"twa", 85.0}}},
        {"Exposure95DbFor4Hours",
         TenUtc,
         {{95, 4 * Hour}},
         {{"lex", 91.99},
          {"eu_dose", 500.0},
          {"eu_dose_8h", 1000.0},
          {"osha_dose", 100.0},
          {"osha_dose_8h", 200.0},
          {"twa", 90.0}}},
        {"OshaThresholdAt90",
         TenUtc,
         {{85, Hour}},
         {{"osha_dose", 0.0}, {"osha_dose_8h", 0.0}, {"twa", Empty}, {"lex", 76.0}},
         OshaThreshold(90.0)},
        // 10 lg((12 10^7 + 4 10^6.5 + 8 10^6) / 24) on a summer day
        // (local midnight 22:00 UTC).
        {"LdenOfAWholeDay",
         UtcMs(2026, 6, 14, 22),
         {{50, 7 * Hour}, {70, 12 * Hour}, {60, 4 * Hour}, {50, Hour}},
         {{"days", 1},
          {"hours", 24},
          {"day0.day.leq", 70.0},
          {"day0.evening.leq", 60.0},
          {"day0.night.leq", 50.0},
          {"day0.night.valid_s", 8 * Hour},
          {"day0.lden", 67.7}}},
        // A minute in each period still gives each its Leq, and Lden.
        {"PartialPeriodsCount",
         UtcMs(2026, 6, 14, 22),
         {{50, Minute},
          {GapDb, 7 * Hour - Minute},
          {60, Minute},
          {GapDb, 12 * Hour - Minute},
          {55, Minute},
          {GapDb, 5 * Hour - Minute}},
         {{"days", 1},
          {"hours", 3},
          {"day0.day.valid_s", 60},
          {"day0.evening.valid_s", 60},
          {"day0.lden", 60.0}}},
        // Night 00-07 lasts 6 hours: Ln = 10 lg((6 10^5 + 10^6) / 7).
        {"SpringDayOf23Hours",
         UtcMs(2026, 3, 28, 23),
         {{50, 6 * Hour}, {60, 12 * Hour}, {55, 4 * Hour}, {60, Hour}},
         {{"days", 1},
          {"hours", 23},
          {"day0.night.valid_s", 7 * Hour},
          {"day0.night.leq", 53.59},
          {"day0.day.leq", 60.0},
          {"day0.lden", 61.55}}},
        // Night 00-07 lasts 8 hours: Ln = 10 lg((8 10^5 + 10^6) / 9).
        {"AutumnDayOf25Hours",
         UtcMs(2026, 10, 24, 22),
         {{50, 8 * Hour}, {60, 12 * Hour}, {55, 4 * Hour}, {60, Hour}},
         {{"days", 1},
          {"hours", 25},
          {"day0.night.valid_s", 9 * Hour},
          {"day0.night.leq", 53.01},
          {"day0.evening.valid_s", 4 * Hour},
          {"day0.lden", 61.25}}},
        // 06:59:58.5 local: the reading at 06:59:59.5 holds half a second
        // into the day. Day: 10 lg((0.5 10^5 + 10 10^7) / 10.5).
        {"PeriodBoundaryInsideAHeldReading",
         UtcMs(2026, 6, 15, 4, 59, 58) + 500,
         {{50, 2}, {70, 10}},
         {{"hours", 2},
          {"hour0.valid_s", 1.5},
          {"hour1.valid_s", 10.5},
          {"hour1.lmax", 70.0},
          {"day0.night.valid_s", 1.5},
          {"day0.night.leq", 50.0},
          {"day0.day.valid_s", 10.5},
          {"day0.day.leq", 69.79},
          {"day0.lden", Empty}}},
        // 18:58-18:59 local at 60 dB, silent to 19:01, then 70 dB.
        {"GapAcrossAPeriodBoundary",
         UtcMs(2026, 6, 15, 16, 58),
         {{60, Minute}, {GapDb, 2 * Minute}, {70, Minute}},
         {{"hours", 2},
          {"hour0.valid_s", 60},
          {"hour1.valid_s", 60},
          {"day0.day.valid_s", 60},
          {"day0.day.leq", 60.0},
          {"day0.evening.valid_s", 60},
          {"day0.evening.leq", 70.0}}},
        {"EmptyPeriodLeavesLdenEmpty",
         UtcMs(2026, 6, 14, 22),
         {{50, Minute}, {GapDb, 7 * Hour - Minute}, {60, Minute}, {GapDb, 17 * Hour - Minute}},
         {{"days", 1},
          {"hours", 2},
          {"day0.day.leq", 60.0},
          {"day0.night.leq", 50.0},
          {"day0.evening.leq", Empty},
          {"day0.evening.valid_s", 0},
          {"day0.lden", Empty}}},
    };
}

// Each case from Cases() runs as its own test.
class EngineFigures : public testing::TestWithParam<EngineCase> {};

TEST_P(EngineFigures, MatchTheHandWorkedValues)
{
    const EngineCase &c = GetParam();
    const Figures figures = RunEngine(c);
    // Only the figures a case lists are checked; the rest of the map is ignored.
    for (const Check &check : c.checks) {
        SCOPED_TRACE(check.figure);
        const auto it = figures.find(check.figure);
        // A misspelt or never-emitted figure name fails here instead of passing silently.
        ASSERT_NE(it, figures.end());
        // An Empty expectation needs a NaN figure; a number needs to fall within the figure's
        // tolerance.
        if (std::isnan(check.value))
            EXPECT_TRUE(std::isnan(it->second)) << it->second;
        else
            EXPECT_NEAR(it->second, check.value, Tolerance(check.figure));
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineFigures, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EngineCase> &info) {
                             // gtest needs parameter names that are unique and made of letters,
                             // digits and underscores, hence the CamelCase case names.
                             return std::string(info.param.name);
                         });

} // namespace
