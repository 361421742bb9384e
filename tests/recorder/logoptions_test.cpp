/*
 * These tests check ParseLogOptions on the recorder's command line, and MeasureOptionsOf, which
 * turns the parsed options into measurement settings. A helper puts the program name in front of
 * each argument list, so the arguments start at argv[1]. The tests cover the defaults when nothing
 * is given and the field each option fills. They also check how ports and parities are read, and
 * that help and version are not errors. Every bad command line must fail with a non-empty reason;
 * for some, the reason must start with the option's name. Finally, they check which decimal forms
 * of the duration are accepted.
 */
#include "logoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector is taken by value, so inserting the program name leaves the caller's list alone; the
// pointers are string literals and outlive the call.
bool parse(std::vector<const char *> args, LogOptions *o, std::string *error)
{
    args.insert(args.begin(), "orvel-log");
    return ParseLogOptions(int(args.size()), args.data(), o, error);
}

} // namespace

TEST(LogOptions, NothingGivenLeavesTheFileToDecide)
{
    LogOptions o;
    std::string error;
    // With no arguments the parse succeeds, and each field keeps a value that means "not given".
    ASSERT_TRUE(parse({}, &o, &error)) << error;
    EXPECT_EQ(o.config, "");
    EXPECT_EQ(o.portNum, 0);
    EXPECT_EQ(o.portPath, "");
    EXPECT_EQ(o.baud, 0u);
    // Parity -1 means not given, since 0 is the code of a real parity (None, as the parity loop
    // below shows).
    EXPECT_EQ(o.parity, -1);
    EXPECT_EQ(o.stopBits, 0);
    EXPECT_EQ(o.recordDir, "");
    EXPECT_EQ(o.intervalS, 60);
    // A duration of 0 means no limit.
    EXPECT_DOUBLE_EQ(o.durationS, 0.0);
    EXPECT_FALSE(o.quiet || o.help || o.version);
    const MeasureOptions m = MeasureOptionsOf(o);
    // Without --limit there is no limit, and the rolling window and venue block default to 900 s
    // each.
    EXPECT_FALSE(m.hasLimit);
    EXPECT_EQ(m.rollingS, 900);
    EXPECT_EQ(m.venueBlockS, 900);
    EXPECT_EQ(m.periods.zone, "");
    EXPECT_EQ(m.periods.dayStartH, 7);
    EXPECT_EQ(m.periods.eveningStartH, 19);
    EXPECT_EQ(m.periods.nightStartH, 23);
    EXPECT_DOUBLE_EQ(m.exposure.oshaThresholdDb, 80.0);
}

TEST(LogOptions, EveryOptionReachesItsField)
{
    LogOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--config", "my.ini", "--port", "3", "--baud", "115200", "--parity", "even",
                       "--stopbits", "2", "--record", "out", "--interval", "900", "--duration",
                       "1.5", "--metrics", "[::1]:9464", "--quiet"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.config, "my.ini");
    EXPECT_EQ(o.portNum, 3);
    EXPECT_EQ(o.portPath, "");
    EXPECT_EQ(o.baud, 115200u);
    // "even" is code 2, by its place in the list None, Odd, Even, Mark, Space that the parity loop
    // below checks.
    EXPECT_EQ(o.parity, 2);
    EXPECT_EQ(o.stopBits, 2);
    EXPECT_EQ(o.recordDir, "out");
    EXPECT_EQ(o.intervalS, 900);
    EXPECT_DOUBLE_EQ(o.durationS, 1.5);
    // The metrics address is kept as the text given.
    EXPECT_EQ(o.metrics, "[::1]:9464");
    EXPECT_TRUE(o.quiet);
}

// The figures' options reach the session's: the rolling window is also the
// venue's block.
TEST(LogOptions, FigureOptionsReachTheMeasurement)
{
    LogOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--record", "out", "--interval", "15", "--limit", "85.5", "--hysteresis",
                       "2.5", "--min-duration", "0", "--rolling", "300", "--timezone",
                       "Europe/Rome", "--periods", "6,18,22", "--osha-threshold", "90"},
                      &o, &error))
        << error;
    const MeasureOptions m = MeasureOptionsOf(o);
    EXPECT_EQ(m.recordDir, "out");
    EXPECT_EQ(m.intervalS, 15);
    EXPECT_TRUE(m.hasLimit);
    EXPECT_DOUBLE_EQ(m.limitDb, 85.5);
    EXPECT_DOUBLE_EQ(m.hysteresisDb, 2.5);
    EXPECT_EQ(m.minDurationS, 0);
    EXPECT_EQ(m.rollingS, 300);
    // Only --rolling was given, yet the venue block follows it.
    EXPECT_EQ(m.venueBlockS, 300);
    EXPECT_EQ(m.periods.zone, "Europe/Rome");
    // "6,18,22" gives the day, evening and night starting hours, in that order.
    EXPECT_EQ(m.periods.dayStartH, 6);
    EXPECT_EQ(m.periods.eveningStartH, 18);
    EXPECT_EQ(m.periods.nightStartH, 22);
    EXPECT_DOUBLE_EQ(m.exposure.oshaThresholdDb, 90.0);
}

TEST(LogOptions, PortIsANumberOrAPathAndParityANameInAnyCase)
{
    // The numbers 1 and 255 are the accepted ends of the range, since 0 and 256 are refused in the
    // bad-command-line test.
    const struct {
        const char *port;
        int num;
        const char *path;
    } ports[] = {{"1", 1, ""},
                 {"255", 255, ""},
                 {"/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
                 {"./sim.tty", 0, "./sim.tty"}};
    // A number fills portNum and leaves the path empty; a path fills portPath and leaves portNum
    // at 0.
    for (const auto &c : ports) {
        LogOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--port", c.port}, &o, &error)) << c.port << ": " << error;
        EXPECT_EQ(o.portNum, c.num) << c.port;
        EXPECT_EQ(o.portPath, c.path) << c.port;
    }
    const char *parities[] = {"None", "ODD", "even", "Mark", "space"};
    // code is the parity's index in parities; the names pass in mixed case, while the abbreviation
    // "E" is refused below.
    for (int code = 0; code < 5; ++code) {
        LogOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--parity", parities[code]}, &o, &error)) << error;
        EXPECT_EQ(o.parity, code) << parities[code];
    }
}

TEST(LogOptions, HelpAndVersionAreNotErrors)
{
    LogOptions o;
    std::string error;
    // Both return true with their flag set; the same LogOptions is reused, so o.help is still set
    // after the second call.
    EXPECT_TRUE(parse({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(parse({"--version"}, &o, &error));
    EXPECT_TRUE(o.version);
}

TEST(LogOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Several of these are valid only alongside another option: "--hysteresis 2.5" and
    // "--min-duration 0" pass with --limit elsewhere, but fail alone here. "85.5" passes as a
    // limit while "85.25" fails, so a limit with two decimals is refused.
    const std::vector<std::vector<const char *>> cases = {
        {"--bogus"},
        {"extra"},
        {"--port"},
        {"--port", "0"},
        {"--port", "256"},
        {"--port", "COM3"},
        {"--baud", "4800"},
        {"--baud", "fast"},
        {"--parity", "E"},
        {"--stopbits", "1.5"},
        {"--stopbits", "0"},
        {"--interval", "0"},
        {"--interval", "86401"},
        {"--interval", "1.5"},
        {"--duration", "0"},
        {"--duration", "-3"},
        {"--duration", "inf"},
        {"--duration", "2e9"},
        // Rounded to 0 ms, which would mean no limit.
        {"--duration", "0.0004"},
        {"--duration", "0.0009"},
        // Forms strtod takes that are no decimal number of seconds.
        {"--duration", "0x10"},
        {"--duration", "1e3"},
        {"--duration", "+5"},
        {"--duration", " 5"},
        {"--duration", "5."},
        {"--duration", "nan"},
        {"--duration", "infinity"},
        {"--record", ""},
        {"--config", ""},
        {"--limit", "29.9"},
        {"--limit", "140.1"},
        {"--limit", "85.25"},
        {"--limit", "85,5"},
        {"--hysteresis", "1"},
        {"--limit", "85", "--hysteresis", "20.1"},
        {"--min-duration", "1"},
        {"--limit", "85", "--min-duration", "3601"},
        {"--limit", "85", "--min-duration", "0.5"},
        {"--rolling", "0"},
        {"--rolling", "86401"},
        {"--timezone", ""},
        {"--periods", "7,19"},
        {"--periods", "7,19,23,24"},
        {"--periods", "7,19,25"},
        {"--osha-threshold", "85"},
    };
    for (const auto &args : cases) {
        LogOptions o;
        std::string error;
        std::string shown;
        // The arguments, joined, identify the failing case in the message.
        for (const char *a : args)
            shown += std::string(a) + " ";
        EXPECT_FALSE(parse(args, &o, &error)) << shown;
        EXPECT_FALSE(error.empty()) << shown;
    }
}

// A zone the database lacks and periods out of order are refused with the
// reason, named by their option.
TEST(LogOptions, ZoneAndPeriodsAreCheckedWithTheirReason)
{
    const struct {
        std::vector<const char *> args;
        std::string option, reason;
    } cases[] = {
        {{"--timezone", "Mars/Olympus"},
         "--timezone",
         "unknown time zone \"Mars/Olympus\" (expected a name like Europe/Rome)"},
        {{"--periods", "19,7,23"}, "--periods", "the day, evening and night must start"},
        {{"--periods", "0,12,24"}, "--periods", "a night of an hour or more, not 0, 12, 24"},
        {{"--metrics", "localhost:9464"}, "--metrics", "no numeric address before the port"},
    };
    for (const auto &c : cases) {
        LogOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.reason;
        // rfind with position 0 is true only when the error starts with the option name and ": ".
        EXPECT_EQ(error.rfind(c.option + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(LogOptions, DurationIsADecimalNumberOfAtLeastAMillisecond)
{
    const struct {
        const char *text;
        double seconds;
    } cases[] = {{"0.001", 0.001}, {".5", 0.5}, {"90", 90.0}, {"1000000000", 1e9}};
    for (const auto &c : cases) {
        LogOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--duration", c.text}, &o, &error)) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(o.durationS, c.seconds) << c.text;
    }
}
