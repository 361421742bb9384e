/*
 * Tests LocalZone against the system time zone database. dayAt gives the local calendar day
 * containing a UTC instant with its UTC bounds, hourAt gives the local hour piece containing an
 * instant, and format writes a UTC time as local time with its offset. find must succeed before
 * these calls. The last test covers an unknown zone name and the empty name, which takes the zone
 * from TZ.
 */
#include "localzone.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "utctime.h"

namespace {

// A failed find is reported as a test failure, but the zone is still returned, so later
// expectations run against an unfound zone.
LocalZone Zone(const char *name)
{
    LocalZone zone;
    std::string error;
    EXPECT_TRUE(zone.find(name, &error)) << error;
    return zone;
}

// The database's own rules say when the clocks change: a spring day of 23
// hours, an autumn day of 25.
TEST(LocalZone, DaysOfTheClockChanges)
{
    const LocalZone rome = Zone("Europe/Rome");
    // Rome on 2026-03-29 runs from 23:00Z to 22:00Z, which is 23 hours, as +01:00 turns into
    // +02:00. On 2026-10-25 it runs from 22:00Z to 23:00Z the next day, 25 hours. The last two
    // rows pin the boundary: a day's start instant belongs to that day, and one millisecond
    // earlier belongs to the previous day.
    const struct {
        int64_t atMs;
        const char *date;
        int64_t startMs, endMs;
    } cases[] = {
        {UtcMs(2026, 3, 29, 12), "2026-03-29", UtcMs(2026, 3, 28, 23), UtcMs(2026, 3, 29, 22)},
        {UtcMs(2026, 10, 25, 12), "2026-10-25", UtcMs(2026, 10, 24, 22), UtcMs(2026, 10, 25, 23)},
        {UtcMs(2026, 10, 24, 22), "2026-10-25", UtcMs(2026, 10, 24, 22), UtcMs(2026, 10, 25, 23)},
        {UtcMs(2026, 10, 24, 22) - 1, "2026-10-24", UtcMs(2026, 10, 23, 22),
         UtcMs(2026, 10, 24, 22)},
    };
    for (const auto &c : cases) {
        const LocalDay day = rome.dayAt(c.atMs);
        EXPECT_EQ(day.date, c.date);
        EXPECT_EQ(day.startMs, c.startMs) << c.date;
        EXPECT_EQ(day.endMs, c.endMs) << c.date;
    }
}

// Each local hour as UTC time, told apart by its offset when the clock
// shows it twice; an offset that changes inside a local hour splits it.
TEST(LocalZone, HoursWithTheirOffsets)
{
    // In Rome on 25 October, local hour 2 occurs twice, at 00:00Z (+02:00) and 01:00Z (+01:00);
    // only the formatted offset tells them apart. On 29 March hour 2 never occurs, so 01:00Z is
    // hour 3. Kolkata's +05:30 makes local hours start at half past UTC hours, and New York shows
    // a local date a day behind UTC.
    const struct {
        const char *zone;
        int64_t atMs;
        int64_t startMs, endMs;
        int hour;
        const char *localStart;
    } cases[] = {
        {"Europe/Rome", UtcMs(2026, 10, 25, 0, 30), UtcMs(2026, 10, 25, 0), UtcMs(2026, 10, 25, 1),
         2, "2026-10-25T02:00:00.000+02:00"},
        {"Europe/Rome", UtcMs(2026, 10, 25, 1, 30), UtcMs(2026, 10, 25, 1), UtcMs(2026, 10, 25, 2),
         2, "2026-10-25T02:00:00.000+01:00"},
        {"Europe/Rome", UtcMs(2026, 3, 29, 1) - 1, UtcMs(2026, 3, 29, 0), UtcMs(2026, 3, 29, 1), 1,
         "2026-03-29T01:00:00.000+01:00"},
        {"Europe/Rome", UtcMs(2026, 3, 29, 1), UtcMs(2026, 3, 29, 1), UtcMs(2026, 3, 29, 2), 3,
         "2026-03-29T03:00:00.000+02:00"},
        {"Asia/Kolkata", UtcMs(2026, 6, 15, 10), UtcMs(2026, 6, 15, 9, 30),
         UtcMs(2026, 6, 15, 10, 30), 15, "2026-06-15T15:00:00.000+05:30"},
        {"America/New_York", UtcMs(2026, 6, 15, 3, 59, 59), UtcMs(2026, 6, 15, 3),
         UtcMs(2026, 6, 15, 4), 23, "2026-06-14T23:00:00.000-04:00"},
        // 02:00 +11:00 becomes 01:30 +10:30: the half hour after the change
        // is a piece of local hour 1 of its own.
        {"Australia/Lord_Howe", UtcMs(2026, 4, 4, 14, 45), UtcMs(2026, 4, 4, 14),
         UtcMs(2026, 4, 4, 15), 1, "2026-04-05T01:00:00.000+11:00"},
        {"Australia/Lord_Howe", UtcMs(2026, 4, 4, 15, 10), UtcMs(2026, 4, 4, 15),
         UtcMs(2026, 4, 4, 15, 30), 1, "2026-04-05T01:30:00.000+10:30"},
    };
    for (const auto &c : cases) {
        const LocalZone zone = Zone(c.zone);
        const LocalHour hour = zone.hourAt(c.atMs);
        SCOPED_TRACE(c.localStart);
        EXPECT_EQ(hour.startMs, c.startMs);
        EXPECT_EQ(hour.endMs, c.endMs);
        EXPECT_EQ(hour.hour, c.hour);
        EXPECT_EQ(zone.format(hour.startMs), c.localStart);
    }
}

TEST(LocalZone, UnknownZoneAndTheSystemsOwn)
{
    LocalZone zone;
    std::string error;
    EXPECT_FALSE(zone.find("Nowhere/City", &error));
    EXPECT_FALSE(zone.found());
    EXPECT_NE(error.find("Nowhere/City"), std::string::npos) << error;

    // TZ is saved and restored afterwards, so the tests that follow see the environment unchanged.
    const char *saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    setenv("TZ", ":Europe/Rome", 1);
    // An empty name selects the system's own zone, here taken from TZ. The leading colon is not
    // part of the reported name.
    EXPECT_TRUE(zone.find("", &error)) << error;
    EXPECT_EQ(zone.name(), "Europe/Rome");
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
}

} // namespace
