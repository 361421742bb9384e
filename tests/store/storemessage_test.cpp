/*
 * Checks the store's message side with no database involved: the column lists against the files'
 * CSV headers, how a topic splits into a meter and a kind, how interval, hour and day payloads are
 * parsed into rows, and which status payloads pass. Rows hold one optional text value per column,
 * in column order, so tests pick a column by its index. The payloads come from the same
 * IntervalJson, HourJson and DayJson functions that orvelstore_test.cpp uses for published
 * intervals, so the two sides are checked against each other.
 */
#include <gtest/gtest.h>

#include "figures.h"
#include "mqttpayload.h"
#include "periodlevels.h"
#include "storemessage.h"

namespace {

const int64_t kT0 = 1797330360000; // 2026-12-15T10:26:00.000Z

// Joins the kind's column names with commas, so columns a, b, c give "a,b,c", the form of a CSV
// header line.
std::string Names(StoreKind kind)
{
    std::string names;
    for (const StoreColumn &c : StoreColumns(kind))
        names += (names.empty() ? "" : ",") + std::string(c.name);
    return names;
}

// The store's columns are the files' columns, in their order.
TEST(StoreMessage, ColumnsAreTheFilesColumns)
{
    EXPECT_EQ(Names(StoreKind::Interval), IntervalCsvHeader());
    EXPECT_EQ(Names(StoreKind::Hour), HourCsvHeader());
    EXPECT_EQ(Names(StoreKind::Day), PeriodsCsvHeader());
}

// name becomes the test's name; meter is expected empty and kind Other whenever the topic is not
// taken as a meter's message.
struct TopicCase {
    const char *name, *topic, *meter;
    StoreKind kind;
};

class StoreTopicTest : public testing::TestWithParam<TopicCase> {};

TEST_P(StoreTopicTest, SplitsMeterAndKind)
{
    const StoreTopic t = SplitStoreTopic(GetParam().topic);
    EXPECT_EQ(t.meter, GetParam().meter);
    EXPECT_EQ(t.kind, GetParam().kind);
}

// The kind is the topic's last level and the meter everything before it, even a single level
// ("a/status" gives "a"); an unknown last level, a topic without '/', an empty meter or a known
// word not at the end all give Other and an empty meter.
INSTANTIATE_TEST_SUITE_P(
    Topics, StoreTopicTest,
    testing::Values(TopicCase{"Interval", "orvel/site-a/meter1/interval", "orvel/site-a/meter1",
                              StoreKind::Interval},
                    TopicCase{"Hour", "orvel/m/hour", "orvel/m", StoreKind::Hour},
                    TopicCase{"Day", "orvel/m/day", "orvel/m", StoreKind::Day},
                    TopicCase{"Status", "a/status", "a", StoreKind::Status},
                    TopicCase{"Level", "orvel/m/level", "", StoreKind::Other},
                    TopicCase{"OneLevel", "interval", "", StoreKind::Other},
                    TopicCase{"EmptyMeter", "/interval", "", StoreKind::Other},
                    TopicCase{"KindIsTheLastLevel", "orvel/interval/x", "", StoreKind::Other}),
    [](const testing::TestParamInfo<TopicCase> &info) { return info.param.name; });

// A minute at kT0 with only some figures set; leqDb 77.44 and energyPa2s 1.3310 let the test see
// the published rounding.
SpanFigures Block()
{
    SpanFigures f;
    f.startMs = kT0;
    f.endMs = kT0 + 60000;
    f.durationS = 60.0;
    f.coveragePct = 100.0;
    f.hasLevel = true;
    f.leqDb = 77.44;
    f.lmaxDb = 90.0;
    f.readings = 600;
    f.validS = 60.0;
    f.energyPa2s = 1.3310;
    return f;
}

// What orvel-log publishes is read back column by column, as it was written.
TEST(StoreMessage, ReadsWhatOrvelLogPublishes)
{
    StoreRow row;
    std::string error;
    ASSERT_TRUE(ParseStoreRow(StoreKind::Interval, IntervalJson(Block()), &row, &error)) << error;
    // One value per column, in StoreColumns order, so each index below picks one column.
    ASSERT_EQ(row.values.size(), StoreColumns(StoreKind::Interval).size());
    // Values are the published text, so Block's 77.44 comes back as "77.4" and 1.3310 as "1.331".
    EXPECT_EQ(row.values[0], "2026-12-15T10:26:00.000Z");
    EXPECT_EQ(row.values[4], "77.4");        // leq_db
    EXPECT_EQ(row.values[15], "60.000");     // valid_s
    EXPECT_EQ(row.values[16], "1.331");      // energy_pa2s
    EXPECT_EQ(row.values[18], std::nullopt); // events without a limit
    EXPECT_EQ(row.values[19], std::nullopt); // rolling_leq_db

    HourFigures hour;
    hour.startMs = kT0;
    hour.localStart = "2026-12-15T11:26:00.000+01:00";
    hour.span = Block();
    ASSERT_TRUE(ParseStoreRow(StoreKind::Hour, HourJson(hour), &row, &error)) << error;
    // An hour row's first column is the local start, offset included, not the UTC time.
    EXPECT_EQ(row.values[0], "2026-12-15T11:26:00.000+01:00");

    DayFigures day;
    day.date = "2026-12-15";
    day.zone = "Europe/Rome";
    ASSERT_TRUE(ParseStoreRow(StoreKind::Day, DayJson(day), &row, &error)) << error;
    EXPECT_EQ(row.values[1], "Europe/Rome");
    // Column 2 comes back as nullopt rather than as text.
    EXPECT_EQ(row.values[2], std::nullopt);
}

struct PayloadCase {
    const char *name;
    StoreKind kind;
    std::string payload;
    // why is the text the error must contain when the payload is refused.
    const char *why; // "" when the payload is a row
};

class StorePayloadTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(StorePayloadTest, IsReadStrictly)
{
    StoreRow row;
    std::string error;
    const bool ok = ParseStoreRow(GetParam().kind, GetParam().payload, &row, &error);
    // The parse must succeed exactly when why is empty.
    EXPECT_EQ(ok, *GetParam().why == '\0') << error;
    if (!ok) {
        EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
    }
}

// kHour is an hour payload's opening, cut after a comma; kHourTail closes it with the four keys an
// hour row still needs.
const std::string kHour = R"({"start_local":"2026-12-15T11:00:00.000+01:00",)"
                          R"("start_utc":"2026-12-15T10:00:00.000Z",)";
const std::string kHourTail =
    R"("leq_db":80.0,"lmax_db":91.5,"valid_s":3600.000,"energy_pa2s":144})";

// Whitespace, escapes, null numbers, exponents and unknown keys are accepted. Each refusal names
// its fault: a repeated key, a key missing or null, a local time where UTC belongs, an impossible
// month, a number given as a string or true, 080 stopping after its leading zero, 1e999 being no
// finite number, a NUL escape or raw tab inside a string, a negative count, a zone name with extra
// characters, and a date carrying a time.
INSTANTIATE_TEST_SUITE_P(
    Payloads, StorePayloadTest,
    testing::Values(
        PayloadCase{"Hour", StoreKind::Hour, kHour + kHourTail, ""},
        PayloadCase{"SpacesAndEscapes", StoreKind::Hour,
                    " {\n" + kHour.substr(1) + R"( "leq_db" : null , "lmax_db":1e2,"valid_s":0,)" +
                        R"("energy_pa2s":-0.5E-3, "extra":"a\u00e9\"b"} )",
                    ""},
        PayloadCase{"NotAnObject", StoreKind::Hour, "[1]", "no JSON object"},
        PayloadCase{"Empty", StoreKind::Hour, "", "no JSON object"},
        PayloadCase{"Truncated", StoreKind::Hour, kHour, "a key"},
        PayloadCase{"TextAfter", StoreKind::Hour, kHour + kHourTail + "x", "text after"},
        PayloadCase{"Nested", StoreKind::Hour, kHour + R"("leq_db":{"a":1}})", "no JSON scalar"},
        PayloadCase{"Twice", StoreKind::Hour, kHour + R"("start_utc":"x"})", "appears twice"},
        PayloadCase{"Missing", StoreKind::Hour, kHour + R"("leq_db":1})", "no \"lmax_db\""},
        PayloadCase{"KeyNull", StoreKind::Hour,
                    R"({"start_local":"2026-12-15T11:00:00.000+01:00","start_utc":null,)" +
                        kHourTail,
                    "\"start_utc\" is null"},
        PayloadCase{"LocalTimeAsUtc", StoreKind::Hour,
                    R"({"start_local":"2026-12-15T11:00:00.000+01:00",)"
                    R"("start_utc":"2026-12-15T11:00:00.000+01:00",)" +
                        kHourTail,
                    "no UTC time"},
        PayloadCase{"BadMonth", StoreKind::Hour,
                    R"({"start_local":"2026-13-15T11:00:00.000+01:00",)"
                    R"("start_utc":"2026-12-15T10:00:00.000Z",)" +
                        kHourTail,
                    "no time with its offset"},
        PayloadCase{"NumberAsString", StoreKind::Hour,
                    kHour + R"("leq_db":"80",)" + R"("lmax_db":1,"valid_s":1,"energy_pa2s":1})",
                    "\"leq_db\" is no number"},
        PayloadCase{"LeadingZero", StoreKind::Hour,
                    kHour + R"("leq_db":080,)" + R"("lmax_db":1,"valid_s":1,"energy_pa2s":1})",
                    "no ',' or '}'"},
        PayloadCase{"Infinite", StoreKind::Hour,
                    kHour + R"("leq_db":1e999,)" + R"("lmax_db":1,"valid_s":1,"energy_pa2s":1})",
                    "\"leq_db\" is no number"},
        PayloadCase{"Boolean", StoreKind::Hour,
                    kHour + R"("leq_db":true,)" + R"("lmax_db":1,"valid_s":1,"energy_pa2s":1})",
                    "\"leq_db\" is no number"},
        PayloadCase{"NulEscape", StoreKind::Hour, kHour + R"("x":"\u0000",)" + kHourTail.substr(0),
                    "no JSON scalar"},
        PayloadCase{"ControlCharacter", StoreKind::Hour, kHour + "\"x\":\"a\tb\"," + kHourTail,
                    "no JSON scalar"},
        PayloadCase{
            "NegativeCount", StoreKind::Interval,
            R"({"start_utc":"2026-12-15T10:26:00.000Z","end_utc":"2026-12-15T10:27:00.000Z",)"
            R"("duration_s":60,"coverage_pct":1,"leq_db":1,"lmax_db":1,"lmin_db":1,)"
            R"("l10_db":1,"l50_db":1,"l90_db":1,"lpeak_db":1,"le_db":1,"readings":-1,)"
            R"("under":0,"over":0,"valid_s":1,"energy_pa2s":1,"above_s":null,)"
            R"("events":null,"rolling_leq_db":null})",
            "\"readings\" is no count"},
        PayloadCase{"BadZone", StoreKind::Day,
                    R"({"date":"2026-12-15","timezone":"Europe/Rome; drop","lday_db":null,)"
                    R"("levening_db":null,"lnight_db":null,"lden_db":null,"day_s":0,)"
                    R"("evening_s":0,"night_s":0})",
                    "\"timezone\" is no time zone"},
        PayloadCase{"DateWithTime", StoreKind::Day,
                    R"({"date":"2026-12-15T00:00:00Z","timezone":"UTC","lday_db":null,)"
                    R"("levening_db":null,"lnight_db":null,"lden_db":null,"day_s":0,)"
                    R"("evening_s":0,"night_s":0})",
                    "\"date\" is no date"}),
    [](const testing::TestParamInfo<PayloadCase> &info) { return info.param.name; });

TEST(StoreMessage, StatusIsOnlineOrOffline)
{
    EXPECT_TRUE(IsStatusPayload("online"));
    EXPECT_TRUE(IsStatusPayload("offline"));
    // Only the exact lower-case words pass: no capital, no trailing newline and no JSON object.
    for (const char *bad : {"", "Online", "online\n", "{\"status\":\"online\"}"})
        EXPECT_FALSE(IsStatusPayload(bad)) << bad;
}

} // namespace
