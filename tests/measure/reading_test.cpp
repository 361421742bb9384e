/*
 * Checks that MakeReading turns a device message, a code letter and a raw value, into a Reading
 * that carries the given time, the code, the quantity, the probe range, a flag and the level in
 * tenths. An unknown code is refused.
 */
#include "reading.h"

#include <gtest/gtest.h>

#include "measurefiles.h"

TEST(Reading, FromTheDeviceLinksConversion)
{
    // Each row is one message and what its Reading must hold. Tenths equals the raw value only
    // when the flag is Valid and is 0 otherwise: 1851 on 'C' gives Over with 0.
    const struct {
        char code;
        uint32_t raw;
        Quantity quantity;
        ProbeRange range;
        ReadingFlag flag;
        int tenths;
    } cases[] = {
        {'C', 935, Quantity::Level, ProbeRange::Hi, ReadingFlag::Valid, 935},
        {'C', 0, Quantity::Level, ProbeRange::Hi, ReadingFlag::Under, 0},
        {'C', 1851, Quantity::Level, ProbeRange::Hi, ReadingFlag::Over, 0},
        {'c', 1300, Quantity::Level, ProbeRange::Low, ReadingFlag::Valid, 1300},
        {'c', 1301, Quantity::Level, ProbeRange::Low, ReadingFlag::Over, 0},
        {'m', 1750, Quantity::Level, ProbeRange::X, ReadingFlag::Valid, 1750},
        {'P', 1299, Quantity::Peak, ProbeRange::Hi, ReadingFlag::Under, 0},
        {'p', 750, Quantity::Peak, ProbeRange::Low, ReadingFlag::Valid, 750},
        {'M', 4095, Quantity::Peak, ProbeRange::X, ReadingFlag::Over, 0},
    };
    for (const auto &c : cases) {
        Reading r;
        // Every message is made at 42 ms. The streamed code and raw value name the failing row.
        ASSERT_TRUE(MakeReading(Msg(c.code, c.raw), 42, &r)) << c.code << c.raw;
        EXPECT_EQ(r.timeMs, 42);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.quantity, c.quantity) << c.code << c.raw;
        EXPECT_EQ(r.range, c.range) << c.code << c.raw;
        EXPECT_EQ(r.flag, c.flag) << c.code << c.raw;
        EXPECT_EQ(r.tenths, c.tenths) << c.code << c.raw;
    }
    Reading r;
    // A letter outside the table's codes makes MakeReading fail.
    EXPECT_FALSE(MakeReading(Msg('Z', 935), 42, &r));
}
