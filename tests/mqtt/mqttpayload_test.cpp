/*
 * Pins the exact JSON text written for intervals, level samples, hours and days. Each test fills
 * figures by hand and compares the output with a whole literal, which fixes key names, field
 * order, rounding and nulls. Decibels appear with one decimal, seconds with three, counts as
 * integers, and a figure whose has-flag is false appears as null. LevelJsonTest runs one body over
 * four combinations of level and peak readings and flags.
 */
#include <gtest/gtest.h>

#include "figures.h"
#include "mqttpayload.h"
#include "periodlevels.h"

namespace {

const int64_t kT0 = 1797330360000; // 2026-12-15T10:26:00.000Z

SpanFigures FullBlock()
{
    SpanFigures f;
    f.startMs = kT0;
    f.endMs = kT0 + 60000;
    f.durationS = 60.0;
    // The 75 % coverage is the 45 s covered out of the 60 s block.
    f.coveredS = 45.0;
    f.coveragePct = 75.0;
    f.hasLevel = true;
    f.leqDb = 77.44;
    f.lmaxDb = 90.0;
    f.lminDb = 50.0;
    f.l10Db = 70.0;
    f.l50Db = 70.0;
    f.l90Db = 50.0;
    // 93.97 is 77.44 plus 10·log10 45, and the JSON shows it rounded to 94.0.
    f.leDb = 93.97;
    f.hasPeak = true;
    f.lpeakDb = 101.3;
    f.readings = 450;
    f.under = 2;
    f.over = 1;
    f.validS = 45.0;
    f.energyPa2s = 0.99832584; // 45 s p0^2 10^7.744
    f.hasLimit = true;
    f.aboveS = 1.5;
    f.events = 1;
    f.hasRolling = true;
    f.rollingLeqDb = 75.04;
    return f;
}

TEST(MqttPayload, IntervalCarriesTheFileRowUnderItsColumnNames)
{
    // Energy keeps six significant digits (0.99832584 is written 0.998326), while decibels round
    // to one decimal (77.44 is written 77.4).
    EXPECT_EQ(
        IntervalJson(FullBlock()),
        "{\"start_utc\":\"2026-12-15T10:26:00.000Z\",\"end_utc\":\"2026-12-15T10:27:00.000Z\","
        "\"duration_s\":60.000,\"coverage_pct\":75.0,\"leq_db\":77.4,\"lmax_db\":90.0,\"lmin_db\":"
        "50.0,"
        "\"l10_db\":70.0,\"l50_db\":70.0,\"l90_db\":50.0,\"lpeak_db\":101.3,\"le_db\":94.0,"
        "\"readings\":450,\"under\":2,\"over\":1,\"valid_s\":45.000,\"energy_pa2s\":0.998326,"
        "\"above_s\":1.500,\"events\":1,\"rolling_leq_db\":75.0}");
}

TEST(MqttPayload, FiguresTheSpanLacksAreNull)
{
    // Only the times are set, so every has-flag stays false. Level, peak, limit and rolling
    // figures come out null, while coverage, counts, valid time and energy are written as zeros,
    // energy as a bare 0.
    SpanFigures f;
    f.startMs = kT0;
    f.endMs = kT0 + 1500;
    f.durationS = 1.5;
    EXPECT_EQ(
        IntervalJson(f),
        "{\"start_utc\":\"2026-12-15T10:26:00.000Z\",\"end_utc\":\"2026-12-15T10:26:01.500Z\","
        "\"duration_s\":1.500,\"coverage_pct\":0.0,\"leq_db\":null,\"lmax_db\":null,\"lmin_db\":"
        "null,"
        "\"l10_db\":null,\"l50_db\":null,\"l90_db\":null,\"lpeak_db\":null,\"le_db\":null,"
        "\"readings\":0,\"under\":0,\"over\":0,\"valid_s\":0.000,\"energy_pa2s\":0,"
        "\"above_s\":null,\"events\":null,\"rolling_leq_db\":null}");
}

// The reading's value is in tenths of a decibel, so 935 is written 93.5.
Reading MakeLevel(ReadingFlag flag, int tenths)
{
    Reading r;
    r.quantity = Quantity::Level;
    r.flag = flag;
    r.tenths = tenths;
    return r;
}

struct LevelCase {
    const char *name;
    bool hasLevel;
    Reading level;
    bool hasPeak;
    Reading peak;
    const char *json;
};

void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class LevelJsonTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelJsonTest, Writes)
{
    const LevelCase &c = GetParam();
    LevelSample s;
    // The 125 ms offset checks that milliseconds are kept in the time stamp.
    s.timeMs = kT0 + 125;
    s.hasLevel = c.hasLevel;
    s.level = c.level;
    s.hasPeak = c.hasPeak;
    s.peak = c.peak;
    EXPECT_EQ(LevelJson(s), std::string("{\"time_utc\":\"2026-12-15T10:26:00.125Z\",") + c.json);
}

// The cases cover both readings valid, a whole value (800 written "80.0"), under and over flags
// where the flag is written but the value is null, and no readings at all, where everything is
// null.
INSTANTIATE_TEST_SUITE_P(
    Samples, LevelJsonTest,
    testing::Values(
        LevelCase{"Both", true, MakeLevel(ReadingFlag::Valid, 935), true,
                  MakeLevel(ReadingFlag::Valid, 1012),
                  "\"level_db\":93.5,\"level_flag\":\"ok\",\"peak_db\":101.2,\"peak_flag\":\"ok\","
                  "\"rolling_leq_db\":null,\"allowed_db\":null}"},
        LevelCase{"WholeDecibels", true, MakeLevel(ReadingFlag::Valid, 800), false, Reading{},
                  "\"level_db\":80.0,\"level_flag\":\"ok\",\"peak_db\":null,\"peak_flag\":null,"
                  "\"rolling_leq_db\":null,\"allowed_db\":null}"},
        LevelCase{
            "Under", true, MakeLevel(ReadingFlag::Under, 0), true, MakeLevel(ReadingFlag::Over, 0),
            "\"level_db\":null,\"level_flag\":\"under\",\"peak_db\":null,\"peak_flag\":\"over\","
            "\"rolling_leq_db\":null,\"allowed_db\":null}"},
        LevelCase{"None", false, Reading{}, false, Reading{},
                  "\"level_db\":null,\"level_flag\":null,\"peak_db\":null,\"peak_flag\":null,"
                  "\"rolling_leq_db\":null,\"allowed_db\":null}"}),
    [](const testing::TestParamInfo<LevelCase> &info) { return info.param.name; });

// The rolling level and the level the rest of the venue's block may hold,
// with one decimal.
TEST(MqttPayload, LevelCarriesTheRollingAndAllowedLevels)
{
    LevelSample s;
    s.timeMs = kT0;
    s.hasLevel = true;
    s.level = MakeLevel(ReadingFlag::Valid, 812);
    s.hasRolling = true;
    s.rollingLeqDb = 79.44;
    s.hasAllowed = true;
    s.allowedDb = 93.86;
    // Both extra levels round to one decimal: 79.44 becomes 79.4 and 93.86 becomes 93.9.
    EXPECT_EQ(LevelJson(s),
              "{\"time_utc\":\"2026-12-15T10:26:00.000Z\",\"level_db\":81.2,\"level_flag\":\"ok\","
              "\"peak_db\":null,\"peak_flag\":null,\"rolling_leq_db\":79.4,\"allowed_db\":93.9}");
}

// An hour and a day carry their files' rows under their names: local
// times, the date and the zone as strings, an empty figure null.
TEST(MqttPayload, HourAndDayCarryTheirFilesRows)
{
    HourFigures h;
    h.startMs = kT0 - 26 * 60000; // 10:00 UTC
    h.localStart = "2026-12-15T11:00:00.000+01:00";
    h.span.hasLevel = true;
    h.span.leqDb = 80.0;
    h.span.lmaxDb = 91.5;
    h.span.validS = 3600.0;
    h.span.energyPa2s = 144.0; // 3600 s p0^2 10^8
    // An hour carries only leq, lmax, valid time and energy. Its UTC start is formatted from
    // startMs, its local start is copied as given, and an energy of 144.0 is written as "144".
    EXPECT_EQ(HourJson(h),
              "{\"start_local\":\"2026-12-15T11:00:00.000+01:00\","
              "\"start_utc\":\"2026-12-15T10:00:00.000Z\",\"leq_db\":80.0,\"lmax_db\":91.5,"
              "\"valid_s\":3600.000,\"energy_pa2s\":144}");

    DayFigures d;
    d.date = "2026-12-15";
    d.zone = "Europe/Rome";
    // Only the day and night periods are filled. The evening stays unset and is written as null
    // with 0.000 s, lden is null too, and the night's 50.04 is written 50.0.
    d.period[int(DayPeriod::Day)] = PeriodFigures{43200.0, 0.0, true, 70.0};
    d.period[int(DayPeriod::Night)] = PeriodFigures{1800.0, 0.0, true, 50.04};
    EXPECT_EQ(DayJson(d), "{\"date\":\"2026-12-15\",\"timezone\":\"Europe/Rome\","
                          "\"lday_db\":70.0,\"levening_db\":null,\"lnight_db\":50.0,"
                          "\"lden_db\":null,\"day_s\":43200.000,\"evening_s\":0.000,"
                          "\"night_s\":1800.000}");
}

} // namespace
