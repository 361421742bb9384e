/*
 * Checks PeriodLevels, which is configured with a time zone and the local hours where day, evening
 * and night start, then fed level pieces through add and readings through onReading. Finished hour
 * and day rows reach the test only through the listener callbacks, which Configure points at a
 * Rows collector. hourSoFar and daySoFar show the hour and day still open, and finish closes both.
 * The cases cover the day the clocks go back, a run with a gap that is cut short, the settable
 * period starts and a zone that does not exist.
 */
#include "periodlevels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utctime.h"

namespace {

// Collects every finished hour row and day row in the order the listeners deliver them.
struct Rows {
    std::vector<HourFigures> hours;
    std::vector<DayFigures> days;
};

// On failure ASSERT_TRUE returns only from this helper, not from the test. Both listeners get rows
// back as the user pointer, so rows must outlive any add or finish on periods.
void Configure(PeriodLevels &periods, Rows &rows, const PeriodSettings &settings)
{
    std::string error;
    ASSERT_TRUE(periods.configure(settings, &error)) << error;
    periods.setHourListener(
        [](const HourFigures &h, void *user) { static_cast<Rows *>(user)->hours.push_back(h); },
        &rows);
    periods.setDayListener(
        [](const DayFigures &d, void *user) { static_cast<Rows *>(user)->days.push_back(d); },
        &rows);
}

PeriodSettings Rome()
{
    PeriodSettings s;
    s.zone = "Europe/Rome";
    return s;
}

// tenths is the level in tenths of a dB, so 500 is 50 dB.
LevelPiece Held(int64_t fromMs, int64_t toMs, int tenths, HeldKind kind = HeldKind::Valid)
{
    return LevelPiece{fromMs, toMs, kind, tenths};
}

// The day the clocks go back: 25 hour rows, the two 02:00 told apart by
// their offsets, a night of 9 hours; the day's row as the day ends.
TEST(PeriodLevels, TheAutumnDay)
{
    PeriodLevels periods;
    Rows rows;
    Configure(periods, rows, Rome());
    // The local midnights are at UTC+2 before the change and UTC+1 after it. From 22:00 UTC on the
    // 24th to 23:00 UTC on the 25th is 25 hours.
    const int64_t midnight = UtcMs(2026, 10, 24, 22), nextMidnight = UtcMs(2026, 10, 25, 23);
    periods.add(Held(midnight, nextMidnight, 500));

    ASSERT_EQ(rows.hours.size(), 25u);
    EXPECT_EQ(rows.hours[2].localStart, "2026-10-25T02:00:00.000+02:00");
    // The repeated 02:00 is the fourth row, at 01:00 UTC, one hour after the third row at 00:00
    // UTC.
    EXPECT_EQ(rows.hours[3].localStart, "2026-10-25T02:00:00.000+01:00");
    EXPECT_EQ(rows.hours[3].startMs, UtcMs(2026, 10, 25, 1));
    EXPECT_EQ(rows.hours[24].localStart, "2026-10-25T23:00:00.000+01:00");
    for (const HourFigures &h : rows.hours)
        EXPECT_EQ(h.span.validS, 3600.0) << h.localStart;

    ASSERT_EQ(rows.days.size(), 1u);
    const DayFigures &d = rows.days[0];
    EXPECT_EQ(d.date, "2026-10-25");
    EXPECT_EQ(d.startMs, midnight);
    EXPECT_EQ(d.endMs, nextMidnight);
    EXPECT_EQ(d.period[int(DayPeriod::Day)].validS, 12 * 3600.0);
    EXPECT_EQ(d.period[int(DayPeriod::Evening)].validS, 4 * 3600.0);
    // The extra hour falls in the night, which gets 9 hours of data.
    EXPECT_EQ(d.period[int(DayPeriod::Night)].validS, 9 * 3600.0);
    // 50 dB all day: 50 + 10 lg((12 + 4 10^0.5 + 8 10^1) / 24).
    ASSERT_TRUE(d.hasLden);
    // The weights use the nominal 12, 4 and 8 hours over 24, not the 25 hours measured: (12 +
    // 12.649 + 80) / 24 = 4.360, and 10 lg 4.360 = 6.395.
    EXPECT_NEAR(d.ldenDb, 56.395, 0.001);
}

// The open hour and day so far, then cut short where the run ends; an hour
// without a reading has no row.
TEST(PeriodLevels, SoFarAndCutShort)
{
    PeriodLevels periods;
    Rows rows;
    Configure(periods, rows, Rome());
    // 08:20 UTC is 10:20 local in summer, so the first hour row begins partway through its hour.
    const int64_t start = UtcMs(2026, 6, 15, 8, 20), end = UtcMs(2026, 6, 15, 10, 30);
    Reading level, peak;
    level.timeMs = peak.timeMs = start;
    level.tenths = 600;
    peak.quantity = Quantity::Peak;
    peak.tenths = 950;
    periods.onReading(level);
    periods.onReading(peak);
    periods.add(Held(start, UtcMs(2026, 6, 15, 9), 600));
    // The local 11:00 hour is all gap, so it yields no row.
    periods.add(Held(UtcMs(2026, 6, 15, 9), UtcMs(2026, 6, 15, 10), 0, HeldKind::Gap));
    periods.add(Held(UtcMs(2026, 6, 15, 10), end, 700));

    ASSERT_EQ(rows.hours.size(), 1u);
    EXPECT_EQ(rows.hours[0].localStart, "2026-06-15T10:00:00.000+02:00");
    // The row starts at the first data, not at the clock hour, and holds 40 valid minutes.
    EXPECT_EQ(rows.hours[0].span.startMs, start);
    EXPECT_EQ(rows.hours[0].span.validS, 2400.0);
    // Two readings went in but the count is one, and the peak reading's 950 tenths appears as
    // lpeakDb 95.
    EXPECT_EQ(rows.hours[0].span.readings, 1u);
    EXPECT_EQ(rows.hours[0].span.lpeakDb, 95.0);

    const HourFigures hour = periods.hourSoFar();
    EXPECT_EQ(hour.localStart, "2026-06-15T12:00:00.000+02:00");
    EXPECT_EQ(hour.span.endMs, end);
    EXPECT_EQ(hour.span.validS, 1800.0);
    const DayFigures day = periods.daySoFar();
    EXPECT_EQ(day.date, "2026-06-15");
    EXPECT_EQ(day.endMs, end);
    // 40 minutes from the first hour plus 30 from the open one: 2400 + 1800.
    EXPECT_EQ(day.period[int(DayPeriod::Day)].validS, 4200.0);
    // 40 min at 60 dB and 30 min at 70 dB.
    EXPECT_NEAR(day.period[int(DayPeriod::Day)].leqDb, 66.864, 0.001);
    EXPECT_FALSE(day.period[int(DayPeriod::Evening)].hasLevel);
    // With no evening level for the day, no Lden is given.
    EXPECT_FALSE(day.hasLden);
    // No day row has been sent, because the day has not ended and finish has not been called.
    EXPECT_TRUE(rows.days.empty());

    // finish sends the open hour and the open day as rows that end at the run's end, and
    // afterwards hourSoFar is empty.
    periods.finish();
    ASSERT_EQ(rows.hours.size(), 2u);
    EXPECT_EQ(rows.hours[1].span.endMs, end);
    EXPECT_EQ(rows.hours[1].span.validS, 1800.0);
    ASSERT_EQ(rows.days.size(), 1u);
    EXPECT_EQ(rows.days[0].endMs, end);
    EXPECT_EQ(rows.days[0].period[int(DayPeriod::Day)].validS, 4200.0);
    EXPECT_EQ(periods.hourSoFar().span.validS, 0.0);
}

// The three starts are settable; the nominal hours, Lden's weights, follow.
TEST(PeriodLevels, SettableBoundaries)
{
    // The nominal hours are evening − day, night − evening and 24 − night + day. For example
    // 7/19/24 gives 12, 5 and 7, and 22:00 is then still evening.
    const struct {
        int day, evening, night;
        int dayH, eveningH, nightH; // 0: refused
        DayPeriod at6, at22;
    } cases[] = {
        {7, 19, 23, 12, 4, 8, DayPeriod::Night, DayPeriod::Evening},
        {6, 18, 22, 12, 4, 8, DayPeriod::Day, DayPeriod::Night},
        {6, 20, 22, 14, 2, 8, DayPeriod::Day, DayPeriod::Night},
        {7, 19, 24, 12, 5, 7, DayPeriod::Night, DayPeriod::Evening},
        {7, 7, 23, 0, 0, 0, DayPeriod::Day, DayPeriod::Day},
        {0, 19, 24, 0, 0, 0, DayPeriod::Day, DayPeriod::Day},
        {-1, 19, 23, 0, 0, 0, DayPeriod::Day, DayPeriod::Day},
        {7, 19, 25, 0, 0, 0, DayPeriod::Day, DayPeriod::Day},
    };
    for (const auto &c : cases) {
        PeriodSettings s = Rome();
        s.dayStartH = c.day;
        s.eveningStartH = c.evening;
        s.nightStartH = c.night;
        PeriodLevels periods;
        std::string error;
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.evening) + "/" +
                     std::to_string(c.night));
        // configure must refuse exactly the cases with zero hours, and each refusal mentions night
        // in its message.
        ASSERT_EQ(periods.configure(s, &error), c.dayH > 0) << error;
        if (c.dayH == 0) {
            EXPECT_NE(error.find("night"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(periods.nominalHours(DayPeriod::Day), c.dayH);
        EXPECT_EQ(periods.nominalHours(DayPeriod::Evening), c.eveningH);
        EXPECT_EQ(periods.nominalHours(DayPeriod::Night), c.nightH);
        // Local 06:00-07:00 and 22:00-23:00 of a summer day (UTC+2).
        periods.add(Held(UtcMs(2026, 6, 15, 4), UtcMs(2026, 6, 15, 5), 600));
        periods.add(Held(UtcMs(2026, 6, 15, 5), UtcMs(2026, 6, 15, 20), 0, HeldKind::Gap));
        // The gap between keeps the valid data to the local 06:00 and 22:00 hours alone.
        periods.add(Held(UtcMs(2026, 6, 15, 20), UtcMs(2026, 6, 15, 21), 600));
        const DayFigures d = periods.daySoFar();
        if (c.at6 == c.at22) {
            EXPECT_EQ(d.period[int(c.at6)].validS, 7200.0);
        } else {
            EXPECT_EQ(d.period[int(c.at6)].validS, 3600.0);
            EXPECT_EQ(d.period[int(c.at22)].validS, 3600.0);
        }
    }
}

// An unknown zone name makes configure fail, and the error repeats the name.
TEST(PeriodLevels, UnknownZone)
{
    PeriodSettings s;
    s.zone = "Europe/Atlantis";
    PeriodLevels periods;
    std::string error;
    EXPECT_FALSE(periods.configure(s, &error));
    EXPECT_NE(error.find("Europe/Atlantis"), std::string::npos) << error;
}

} // namespace
