/*
 * Calls ParseSimOptions directly with argv-style lists. It checks the defaults, that each option
 * reaches its field, the frame chosen from the baud rate when none is given, the ramp's optional
 * sweep time, and that --help is not an error. It also runs a list of bad command lines, each of
 * which must fail with a non-empty reason. The parse helper adds the program's name in front, so
 * the lists hold only options.
 */
#include "simoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool parse(std::vector<const char *> args, SimOptions *o, std::string *error)
{
    args.insert(args.begin(), "orvel-sim");
    return ParseSimOptions(int(args.size()), args.data(), o, error);
}

} // namespace

TEST(SimOptions, DefaultsPlayTheHighRangeAtTwentyMessagesASecond)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, &o, &error)) << error;
    EXPECT_EQ(o.link, "./orvel-sim.tty");
    EXPECT_EQ(o.range, SimRange::High);
    EXPECT_EQ(o.mode, SimMode::Ambient);
    EXPECT_DOUBLE_EQ(o.rate, 20.0);
    // A baud of 0 leaves pacing to --rate.
    EXPECT_EQ(o.baud, 0u);
    EXPECT_FALSE(o.seedGiven);
    EXPECT_EQ(o.count, 0u);
    EXPECT_DOUBLE_EQ(o.duration, 0.0);
    EXPECT_DOUBLE_EQ(o.faults, 0.0);
}

TEST(SimOptions, EveryOptionReachesItsField)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse(
        {"--link",          "/tmp/x", "--range",       "all",  "--mode",        "fixed:93.5",
         "--seed",          "42",     "--baud",        "9600", "--frame",       "7E2",
         "--silence-every", "10",     "--silence-for", "2500", "--duration",    "1.5",
         "--count",         "7",      "--faults",      "0.25", "--fault-kinds", "trunc,noise"},
        &o, &error))
        << error;
    EXPECT_EQ(o.link, "/tmp/x");
    EXPECT_EQ(o.range, SimRange::All);
    EXPECT_EQ(o.mode, SimMode::Fixed);
    EXPECT_DOUBLE_EQ(o.fixedDb, 93.5);
    EXPECT_TRUE(o.seedGiven);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.baud, 9600u);
    EXPECT_EQ(o.bitsPerChar, 11u); // start + 7 data + parity + 2 stop
    EXPECT_DOUBLE_EQ(o.silenceEvery, 10.0);
    // --silence-for is given in milliseconds and stored in seconds: 2500 becomes 2.5.
    EXPECT_DOUBLE_EQ(o.silenceFor, 2.5);
    EXPECT_DOUBLE_EQ(o.duration, 1.5);
    EXPECT_EQ(o.count, 7u);
    EXPECT_DOUBLE_EQ(o.faults, 0.25);
    // Kinds in the order noise, badhex, term, code, trunc, so "trunc,noise" sets the first and the
    // last.
    const bool kinds[SimFaultKinds] = {true, false, false, false, true};
    for (int k = 0; k < SimFaultKinds; ++k)
        EXPECT_EQ(o.faultKinds[k], kinds[k]) << kSimFaultNames[k];
}

TEST(SimOptions, BaudWithoutFrameTakesTheProgramsFrame)
{
    struct Case {
        const char *baud;
        const char *frame;
        unsigned bits;
    } cases[] = {
        {"19200", "8N1", 10}, {"57599", "8N1", 10}, {"57600", "8N2", 11}, {"115200", "8N2", 11}};
    for (const Case &c : cases) {
        SimOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--baud", c.baud}, &o, &error)) << error;
        EXPECT_EQ(o.frame, c.frame) << c.baud;
        EXPECT_EQ(o.bitsPerChar, c.bits) << c.baud;
    }
}

TEST(SimOptions, RampTakesAnOptionalSweepTime)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--mode", "ramp"}, &o, &error));
    EXPECT_EQ(o.mode, SimMode::Ramp);
    // With no sweep time given, the sweep takes 20 seconds.
    EXPECT_DOUBLE_EQ(o.rampSeconds, 20.0);
    ASSERT_TRUE(parse({"--mode", "ramp:4"}, &o, &error));
    EXPECT_DOUBLE_EQ(o.rampSeconds, 4.0);
}

TEST(SimOptions, HelpIsNotAnError)
{
    SimOptions o;
    std::string error;
    // --help parses successfully and sets help; the caller decides what to show.
    EXPECT_TRUE(parse({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Among them: --rate together with --baud, --frame without --baud, a fixed level of 410 above
    // the 409.5 that three hex digits hold, --silence-for without --silence-every, a silence as
    // long as its period, and an empty link.
    const std::vector<std::vector<const char *>> cases = {
        {"--bogus"},
        {"extra"},
        {"--rate"},
        {"--rate", "0"},
        {"--rate", "fast"},
        {"--rate", "20", "--baud", "9600"},
        {"--baud", "9600x"},
        {"--baud", "-9600"},
        {"--frame", "8N1"},
        {"--baud", "9600", "--frame", "9N1"},
        {"--baud", "9600", "--frame", "8X1"},
        {"--baud", "9600", "--frame", "8N3"},
        {"--range", "middle"},
        {"--mode", "fixed"},
        {"--mode", "fixed:410"},
        {"--mode", "fixed:-1"},
        {"--mode", "ramp:0"},
        {"--mode", "quiet"},
        {"--seed", "-1"},
        {"--count", "0"},
        {"--duration", "0"},
        {"--duration", "nan"},
        {"--faults", "1.5"},
        {"--faults", "-0.1"},
        {"--fault-kinds", "noise,spikes"},
        {"--fault-kinds", ""},
        {"--silence-for", "500"},
        {"--silence-every", "2", "--silence-for", "2000"},
        {"--link", ""},
    };
    for (const auto &args : cases) {
        SimOptions o;
        std::string error;
        std::string shown;
        for (const char *a : args)
            shown += std::string(a) + " ";
        EXPECT_FALSE(parse(args, &o, &error)) << shown;
        // Every refusal must give a reason, not only return false.
        EXPECT_FALSE(error.empty()) << shown;
    }
}
