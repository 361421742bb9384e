/*
 * Drives LimitAlarm with scripted readings, interval Leq values and device losses, then compares
 * what it reports with expected text. Each table case gets a fresh alarm with an 85 dB limit,
 * feeds its steps at offsets from Base and advances to the case's end time. Alarms that ended
 * arrive through the listener; one still running is appended afterwards. Two more tests check that
 * new settings end a running alarm with its old limit, and how events format as CSV rows.
 */
#include "alarm.h"

#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "levelfeed.h"

namespace {

std::string Db(double db)
{
    char buf[32];
    // Fixed notation with one decimal, so 88.04 gives "88.0"; res.ptr marks the end of the written
    // characters, since to_chars writes no terminator.
    auto res = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

std::string Describe(const AlarmEvent &e)
{
    // Times print as ms offsets from Base, e.g. "0-4000 90.0/88.0"; an alarm without a valid level
    // prints "-/-".
    return std::to_string(e.startMs - Base) + "-" + std::to_string(e.endMs - Base) + " " +
           (e.hasLevel ? Db(e.lmaxDb) + "/" + Db(e.leqDb) : "-/-");
}

// user is the std::string collecting the run; each event is followed by a space, which is why
// expected lists of ended alarms end in one.
void Note(const AlarmEvent &e, void *user)
{
    *static_cast<std::string *>(user) += Describe(e) + " ";
}

// One input: 'L' a level reading (dB), 'U'/'O' a reading under/over its
// range, 'Q' the running interval's Leq (dB), 'q' no Leq yet, 'V' the device
// vanished.
struct Step {
    char what;
    // Offset in ms from Base: 'L', 'U' and 'O' hand it to LevelAt, the other kinds add Base
    // themselves.
    int64_t ms;
    double db;
};

struct AlarmCase {
    const char *name;
    AlarmSettings settings;
    std::vector<Step> steps;
    int64_t endMs;
    const char *expected; // ended alarms, then "active since" one going on
};

AlarmSettings Settings(double hysteresisDb, int minDurationS,
                       AlarmSource source = AlarmSource::Level, bool enabled = true)
{
    AlarmSettings s;
    s.enabled = enabled;
    s.limitDb = 85.0;
    s.source = source;
    s.hysteresisDb = hysteresisDb;
    s.minDurationS = minDurationS;
    return s;
}

std::vector<Step> EverySecond(int64_t fromMs, int64_t toMs, double db)
{
    std::vector<Step> steps;
    // toMs is excluded, so EverySecond(0, 5000, db) gives five readings: 0, 1000, 2000, 3000 and
    // 4000.
    for (int64_t ms = fromMs; ms < toMs; ms += 1000)
        steps.push_back({'L', ms, db});
    return steps;
}

std::vector<AlarmCase> Cases()
{
    const AlarmSource leq = AlarmSource::IntervalLeq;
    // Leq is time-weighted over held levels: in the hysteresis case 90 dB for 2 s plus 84.5 and
    // 84.0 for 1 s each give 10 lg((2 10^9 + 10^8.45 + 10^8.4) / 4) = 88.0, and 83.9 is the first
    // reading below 85 - 1.
    std::vector<AlarmCase> cases = {
        {"shorter than the minimum duration",
         Settings(1.0, 1),
         {{'L', 0, 80}, {'L', 1000, 90}, {'L', 1900, 80}},
         5000,
         ""},
        {"the minimum duration exactly: starts when the level went above",
         Settings(1.0, 1),
         {{'L', 0, 80}, {'L', 1000, 90}, {'L', 2000, 80}},
         3000,
         "1000-2000 90.0/90.0 "},
        {"the hysteresis band keeps it, the limit minus hysteresis too",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'L', 2000, 84.5}, {'L', 3000, 84.0}, {'L', 4000, 83.9}},
         5000,
         "0-4000 90.0/88.0 "},
        {"no hysteresis: ends below the limit itself",
         Settings(0.0, 1),
         {{'L', 0, 90}, {'L', 2000, 85.0}, {'L', 3000, 84.9}},
         4000,
         "0-3000 90.0/88.9 "},
        {"no minimum duration: one reading above",
         Settings(1.0, 0),
         {{'L', 0, 86}, {'L', 100, 80}},
         1000,
         "0-100 86.0/86.0 "},
        {"a level at the limit is not above it", Settings(1.0, 0), EverySecond(0, 5000, 85.0), 6000,
         ""},
        {"an out-of-range reading keeps an alarm going",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'O', 1500, 0}, {'L', 3000, 92}, {'L', 4000, 80}},
         5000,
         "0-4000 92.0/90.9 "},
        {"an out-of-range reading is not above the limit",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'O', 500, 0}, {'L', 1000, 90}, {'L', 1800, 80}},
         3000,
         ""},
        {"silence ends it where the held level ends",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'L', 1000, 90}},
         6000,
         "0-3000 90.0/90.0 "},
        {"a vanished device ends it",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'L', 1000, 90}, {'V', 1500, 0}},
         3000,
         "0-1500 90.0/90.0 "},
        {"going on",
         Settings(1.0, 1),
         {{'L', 0, 90}, {'L', 1000, 92}},
         1500,
         "active since 0-1500 92.0/90.8"},
        {"disabled", Settings(1.0, 0, AlarmSource::Level, false), EverySecond(0, 5000, 120.0), 6000,
         ""},
        {"the running Leq against the limit; Lmax and Leq of the levels",
         Settings(1.0, 1, leq),
         {{'Q', 0, 84.0},
          {'L', 0, 86},
          {'L', 1000, 88},
          {'Q', 1000, 85.5},
          {'L', 2000, 88},
          {'L', 3000, 88},
          {'Q', 3000, 84.5},
          {'L', 4000, 88},
          {'Q', 4000, 83.9}},
         5000,
         "1000-4000 88.0/88.0 "},
        {"the running Leq above for less than the minimum duration",
         Settings(1.0, 1, leq),
         {{'Q', 0, 86}, {'L', 0, 90}, {'Q', 500, 84}, {'L', 1000, 90}, {'L', 2000, 90}},
         3000,
         ""},
        {"no running Leq yet",
         Settings(1.0, 0, leq),
         {{'q', 0, 0}, {'L', 0, 90}, {'L', 1000, 90}},
         2000,
         ""},
    };
    // A dip to the limit starts the minimum duration afresh.
    AlarmCase dip{"a dip restarts the minimum duration", Settings(1.0, 10),
                  EverySecond(0, 5000, 90), 17000, "6000-16500 90.0/89.9 "};
    // 85.0 is not above the limit, so the run from 0 breaks before its 10 s; the new run lasts
    // from 6000 until 80 dB at 16500, giving 10 lg((10 10^9 + 0.5 10^8.8) / 10.5) = 89.9.
    dip.steps.push_back({'L', 5000, 85.0});
    for (const Step &s : EverySecond(6000, 16000, 90))
        dip.steps.push_back(s);
    dip.steps.push_back({'L', 16000, 88});
    dip.steps.push_back({'L', 16500, 80});
    cases.push_back(dip);
    return cases;
}

TEST(LimitAlarm, Table)
{
    for (const AlarmCase &c : Cases()) {
        LimitAlarm alarm;
        std::string ended;
        alarm.setEndedListener(Note, &ended);
        alarm.configure(c.settings, Base);
        for (const Step &s : c.steps) {
            // Rounds to the nearest tenth, so 84.9 gives 849 even when the product lands just
            // under it.
            const int tenths = int(s.db * 10.0 + 0.5);
            switch (s.what) {
            case 'L':
                alarm.onReading(LevelAt(s.ms, tenths));
                break;
            case 'U':
                alarm.onReading(LevelAt(s.ms, 0, ReadingFlag::Under));
                break;
            case 'O':
                alarm.onReading(LevelAt(s.ms, 0, ReadingFlag::Over));
                break;
            case 'Q':
                alarm.onLeq(Base + s.ms, true, s.db);
                break;
            case 'q':
                alarm.onLeq(Base + s.ms, false, 0.0);
                break;
            case 'V':
                alarm.onDeviceVanished(Base + s.ms);
                break;
            }
        }
        // Advancing to the end lets time-driven endings, such as the held level of the silence
        // case running out at 3000, take effect first.
        alarm.advance(Base + c.endMs);
        // A running alarm never reached the listener, so it is added from current(), without a
        // trailing space.
        if (alarm.active())
            ended += "active since " + Describe(alarm.current());
        EXPECT_EQ(ended, c.expected) << c.name;
    }
}

TEST(LimitAlarm, NewSettingsEndAnAlarmWithTheLimitItHad)
{
    LimitAlarm alarm;
    std::vector<AlarmEvent> ended;
    alarm.setEndedListener(
        [](const AlarmEvent &e, void *user) {
            static_cast<std::vector<AlarmEvent> *>(user)->push_back(e);
        },
        &ended);
    AlarmSettings s = Settings(1.0, 1);
    alarm.configure(s, Base);
    // 900 tenths is 90.0 dB; by 1500 it has lasted past the 1 s minimum, so the alarm is active.
    alarm.onReading(LevelAt(0, 900));
    alarm.advance(Base + 1500);
    ASSERT_TRUE(alarm.active());

    s.limitDb = 95.0;
    // Reconfiguring ends the running alarm at the given time and reports it at once with the limit
    // it ran under.
    alarm.configure(s, Base + 1500);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(Describe(ended[0]), "0-1500 90.0/90.0");
    EXPECT_EQ(ended[0].limitDb, 85.0);
    // Under the new 95 dB limit the held 90 dB is not above it, so no new alarm starts.
    alarm.advance(Base + 1900);
    EXPECT_FALSE(alarm.active());
}

TEST(LimitAlarm, EventsFileRows)
{
    EXPECT_STREQ(AlarmEventCsvHeader(), "start_utc,end_utc,duration_s,lmax_db,leq_db,limit_db");
    AlarmEvent e;
    // 26 minutes and 125 ms after Base prints as 10:26:00.125Z; the 12.5 s duration shows three
    // decimals, levels one, so 93.44 becomes 93.4.
    e.startMs = Base + 26 * 60000 + 125;
    e.endMs = e.startMs + 12500;
    e.limitDb = 85.0;
    e.hasLevel = true;
    e.lmaxDb = 93.44;
    e.leqDb = 90.24;
    EXPECT_EQ(FormatAlarmEventCsvRow(e),
              "2026-12-15T10:26:00.125Z,2026-12-15T10:26:12.625Z,12.500,93.4,90.2,85.0");
    // Over the range all along: the alarm has no valid level.
    e.hasLevel = false;
    // Without a level the Lmax and Leq columns stay empty while the limit still prints.
    e.limitDb = 120.5;
    EXPECT_EQ(FormatAlarmEventCsvRow(e),
              "2026-12-15T10:26:00.125Z,2026-12-15T10:26:12.625Z,12.500,,,120.5");
}

} // namespace
