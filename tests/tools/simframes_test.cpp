/*
 * Tests SimFrames, which turns a code letter and a raw value into the bytes of one message and may
 * apply a fault to it. Its output goes through RecordCounter, the device link's own parser, and
 * the records that come out are compared with what was sent. withFaults builds options with a
 * fault proportion and, if asked, only one fault kind enabled. SimCount and SimReport are checked
 * for the totals and the text of the closing report line.
 */
#include "simframes.h"

#include <gtest/gtest.h>

#include <string>

#include "recordcounter.h"

namespace {

SimOptions withFaults(double proportion, int onlyKind = -1)
{
    SimOptions o;
    o.faults = proportion;
    // A negative onlyKind keeps the default kinds; otherwise every kind but onlyKind is turned
    // off.
    if (onlyKind >= 0)
        for (int k = 0; k < SimFaultKinds; ++k)
            o.faultKinds[k] = k == onlyKind;
    return o;
}

} // namespace

TEST(SimFrames, WellFormedMessageIsParsedToItsRecord)
{
    SimFrames frames(withFaults(0.0), 1);
    struct Case {
        char code;
        uint16_t raw;
        const char *bytes;
    } cases[] = {
        {'C', 935, "@C3A7\r"}, {'p', 255, "@p0FF\r"}, {'M', 4095, "@MFFF\r"}, {'c', 0, "@c000\r"}};
    for (const Case &c : cases) {
        SimSlot slot = frames.compose(c.code, c.raw);
        EXPECT_EQ(slot.bytes, c.bytes);
        EXPECT_EQ(slot.fault, -1);
        RecordCounter parsed;
        parsed.feed(slot.bytes);
        ASSERT_EQ(parsed.records().size(), 1u) << c.bytes;
        EXPECT_EQ(parsed.records()[0].code, uint32_t(c.code));
        EXPECT_EQ(parsed.records()[0].value, c.raw);
    }
}

// Each fault, followed by whatever may come next (a message, another fault,
// noise, the end), costs exactly its own message and never invents a record.
TEST(SimFrames, EachFaultCostsExactlyItsOwnMessage)
{
    for (int kind = 0; kind < SimFaultKinds; ++kind) {
        SCOPED_TRACE(kSimFaultNames[kind]);
        SimFrames faulty(withFaults(1.0, kind), uint64_t(kind) + 5);
        for (int next = -1; next < SimFaultKinds; ++next) {
            // next of -1 follows the fault with a clean message; otherwise the next message always
            // carries fault kind next.
            SimFrames after(withFaults(next < 0 ? 0.0 : 1.0, next), 99);
            for (int i = 0; i < 200; ++i) {
                SimSlot bad = faulty.compose('P', uint16_t(i * 20));
                SimSlot following = after.compose('c', 0x123);
                EXPECT_EQ(bad.fault, kind);
                RecordCounter parsed;
                parsed.feed(bad.bytes + following.bytes);
                const std::size_t expected =
                    (kind == FaultNoise ? 1u : 0u) + (following.codeIndex >= 0 ? 1u : 0u);
                ASSERT_EQ(parsed.records().size(), expected) << "next " << next << " slot " << i;
                EXPECT_EQ(bad.codeIndex >= 0, kind == FaultNoise);
            }
        }
    }
}

TEST(SimFrames, ProportionAndMixFollowTheOptions)
{
    const int n = 30000;
    SimFrames frames(withFaults(0.3), 2024);
    SimCounts counts;
    std::string stream;
    for (int i = 0; i < n; ++i) {
        // Cycles through all six codes and raw values 0 to 4095.
        SimSlot slot = frames.compose(kSimCodes[i % 6], uint16_t(i % 4096));
        SimCount(&counts, slot);
        stream += slot.bytes;
    }
    uint64_t faults = 0;
    for (int k = 0; k < SimFaultKinds; ++k) {
        faults += counts.faults[k];
        // Each kind about a fifth of the faults: 1800 expected, spread about 40.
        EXPECT_NEAR(double(counts.faults[k]), 0.3 * n / 5, 200.0) << kSimFaultNames[k];
    }
    EXPECT_NEAR(double(faults), 0.3 * n, 400.0);
    EXPECT_EQ(counts.messages, uint64_t(n));
    // The byte count covers every byte sent, faults included.
    EXPECT_EQ(counts.bytes, stream.size());

    RecordCounter parsed;
    parsed.feed(stream);
    uint64_t wellFormed = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parsed.byCode(i), counts.byCode[i]) << kSimCodes[i];
        wellFormed += counts.byCode[i];
    }
    EXPECT_EQ(parsed.records().size(), wellFormed);
    // Each message is either a well-formed record or lost to a fault other than noise.
    EXPECT_EQ(wellFormed + faults - counts.faults[FaultNoise], uint64_t(n));
}

TEST(SimFrames, NoFaultsWhenTheProportionIsZero)
{
    SimFrames frames(withFaults(0.0), 3);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(frames.compose('m', 1200).fault, -1);
}

TEST(SimFrames, ReportLineListsEveryCount)
{
    SimCounts counts;
    counts.byCode[0] = 5;
    counts.byCode[5] = 2;
    counts.faults[FaultTrunc] = 3;
    counts.messages = 10;
    counts.bytes = 55;
    // Codes in kSimCodes order, then the fault kinds, messages, bytes, and seconds with three
    // decimals.
    EXPECT_EQ(SimReport(counts, 1.25), "sent C=5 P=0 c=0 p=0 m=0 M=2 noise=0 badhex=0 term=0 "
                                       "code=0 trunc=3 messages=10 bytes=55 seconds=1.250");
}
