/*
 * Tests the instrument code table. It checks the fields of each of the six codes and the rejection
 * of unknown codes. It checks the table order, which the parser's index and the code texts follow.
 * It classifies raw readings at each limit, and an exhaustive check shows that comparing whole
 * tenths agrees with comparing the reading in decibels.
 */
#include "instrument.h"

#include <gtest/gtest.h>

#include "kdrdiag.h"
#include "kdrwser.h"

TEST(Instrument, EveryCodesRow)
{
    // lower and upper are the classification limits, while gaugeLo and gaugeHi are separate
    // values; Level rows test the lower limit with AtOrBelow and Peak rows with Below.
    const struct {
        char code;
        Quantity quantity;
        ProbeRange range;
        const char *rangeName;
        LowerTest lowerTest;
        int lower, upper, gaugeLo, gaugeHi;
        const char *rangeText;
    } rows[] = {
        {'C', Quantity::Level, ProbeRange::Hi, "HI", LowerTest::AtOrBelow, 0, 185, 130, 185,
         "HI: 130..185 db"},
        {'P', Quantity::Peak, ProbeRange::Hi, "HI", LowerTest::Below, 130, 185, 130, 185, nullptr},
        {'c', Quantity::Level, ProbeRange::Low, "LOW", LowerTest::AtOrBelow, 0, 130, 75, 130,
         "LOW: 75..130 db"},
        {'p', Quantity::Peak, ProbeRange::Low, "LOW", LowerTest::Below, 75, 130, 75, 130, nullptr},
        {'m', Quantity::Level, ProbeRange::X, "X", LowerTest::AtOrBelow, 0, 175, 75, 130,
         " X :110..175 db"},
        {'M', Quantity::Peak, ProbeRange::X, "X", LowerTest::Below, 75, 175, 75, 130, nullptr},
    };
    for (const auto &r : rows) {
        const InstrumentCode *row = InstrumentCodeOf(static_cast<uint32_t>(r.code));
        // ASSERT ends the test at a missing row, since the lines below dereference it.
        ASSERT_NE(row, nullptr) << r.code;
        EXPECT_EQ(row->code, static_cast<uint32_t>(r.code));
        EXPECT_EQ(row->quantity, r.quantity) << r.code;
        EXPECT_EQ(row->range, r.range) << r.code;
        EXPECT_STREQ(row->rangeName, r.rangeName) << r.code;
        EXPECT_STREQ(InstrumentRangeName(r.range), r.rangeName) << r.code;
        EXPECT_EQ(row->lowerTest, r.lowerTest) << r.code;
        EXPECT_EQ(row->lowerDb, r.lower) << r.code;
        EXPECT_EQ(row->upperDb, r.upper) << r.code;
        EXPECT_EQ(row->gaugeLoDb, r.gaugeLo) << r.code;
        EXPECT_EQ(row->gaugeHiDb, r.gaugeHi) << r.code;
        // Only Level rows have a range text; Peak rows must have a null pointer.
        if (r.rangeText)
            EXPECT_STREQ(row->rangeText, r.rangeText) << r.code;
        else
            EXPECT_EQ(row->rangeText, nullptr) << r.code;
    }
    // 0x143 has 'C' as its low byte, so together with 0xFFFFFFFF it checks that lookup compares
    // the whole 32-bit code and not only its lowest byte.
    for (uint32_t other : {0u, 'Z' + 0u, 'D' + 0u, 0x143u, 0xFFFFFFFFu})
        EXPECT_EQ(InstrumentCodeOf(other), nullptr) << other;
}

// The parser's message index and the code texts follow the table's order.
TEST(Instrument, RowsInTheParsersIndexOrder)
{
    for (int i = 0; i < INSTRUMENT_CODES; i++) {
        // Position i in the table must be the parser's message index i and the i-th entry of the
        // code text table.
        EXPECT_EQ(IndiceMsgProtocol(InstrumentCodes[i].code), i);
        EXPECT_EQ(KDRMsgProtText[i].code, static_cast<int32_t>(InstrumentCodes[i].code));
    }
}

TEST(Instrument, ClassificationAtTheLimits)
{
    const struct {
        char code;
        // Raw values are in tenths of a decibel. 'C' has limits 0 and 185 dB with AtOrBelow, so
        // raw 0 is Under, 1850 is Valid and 1851 is Over; 'P' tests Below 130, so 1299 is Under
        // and 1300 is Valid.
        uint32_t raw;
        ReadingFlag flag;
    } cases[] = {
        {'C', 0, ReadingFlag::Under},    {'C', 1, ReadingFlag::Valid},
        {'C', 935, ReadingFlag::Valid},  {'C', 1850, ReadingFlag::Valid},
        {'C', 1851, ReadingFlag::Over},  {'C', 4095, ReadingFlag::Over},
        {'P', 1299, ReadingFlag::Under}, {'P', 1300, ReadingFlag::Valid},
        {'P', 1850, ReadingFlag::Valid}, {'P', 1851, ReadingFlag::Over},
        {'c', 0, ReadingFlag::Under},    {'c', 1300, ReadingFlag::Valid},
        {'c', 1301, ReadingFlag::Over},  {'p', 749, ReadingFlag::Under},
        {'p', 750, ReadingFlag::Valid},  {'p', 1301, ReadingFlag::Over},
        {'m', 0, ReadingFlag::Under},    {'m', 1500, ReadingFlag::Valid},
        {'m', 1750, ReadingFlag::Valid}, {'m', 1751, ReadingFlag::Over},
        {'M', 740, ReadingFlag::Under},  {'M', 750, ReadingFlag::Valid},
        {'M', 1751, ReadingFlag::Over},  {'P', 0xFFFFFFFFu, ReadingFlag::Over},
        {'Z', 0, ReadingFlag::Valid},    {'Z', 0xFFFFFFFFu, ReadingFlag::Valid},
    };
    // The unknown code 'Z' is expected to classify as Valid for any raw value, even 0xFFFFFFFF.
    for (const auto &c : cases) {
        // The three trailing fields are zero; the cases vary only the code and the raw value.
        const DATA_MSGPROT msg = {static_cast<uint32_t>(c.code), c.raw, {0, 0, 0}};
        EXPECT_EQ(ClassifyRecord(&msg), c.flag) << c.code << c.raw;
    }
}

// Comparing whole tenths decides every raw value as the single-precision
// reading v = raw / 10 does against the limits in decibels.
TEST(Instrument, WholeTenthsAgreeWithTheReadingInDecibels)
{
    for (const InstrumentCode &row : InstrumentCodes)
        for (uint32_t raw = 0; raw <= 4095; raw++) {
            // raw / 10.0 is computed in double and narrowed to float; raw 1851 gives about 185.1,
            // which is above a limit of 185.
            const float v = static_cast<float>(raw / 10.0);
            const bool under =
                row.lowerTest == LowerTest::AtOrBelow ? v <= row.lowerDb : v < row.lowerDb;
            const ReadingFlag expected = under             ? ReadingFlag::Under
                                         : v > row.upperDb ? ReadingFlag::Over
                                                           : ReadingFlag::Valid;
            // ASSERT stops at the first mismatch, so one wrong row cannot flood the output with up
            // to 4096 failures.
            ASSERT_EQ(ClassifyRaw(&row, raw), expected) << static_cast<char>(row.code) << raw;
        }
}
