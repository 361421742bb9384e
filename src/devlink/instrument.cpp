// The one table of the instrument's message codes.
#include "instrument.h"

#include "kdrwser.h"

// The X range's gauge keeps the low range's scale, 75..130 dB, not 110..175.
const InstrumentCode InstrumentCodes[INSTRUMENT_CODES] = {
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

// A linear scan of the six rows; the first row with the code wins.
const InstrumentCode *InstrumentCodeOf(uint32_t code)
{
    for (const InstrumentCode &row : InstrumentCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Returns the name of the first row with that range, or "" for a range that no row has.
const char *InstrumentRangeName(ProbeRange range)
{
    for (const InstrumentCode &row : InstrumentCodes)
        if (row.range == range)
            return row.rangeName;
    return "";
}

ReadingFlag ClassifyRaw(const InstrumentCode *instrument, uint32_t raw)
{
    // The limits are scaled to tenths so that both sides of each comparison are whole numbers.
    const uint32_t lower = (uint32_t)instrument->lowerDb * TENTHS_PER_DB;
    const uint32_t upper = (uint32_t)instrument->upperDb * TENTHS_PER_DB;
    // For 'c' (lower 0, at or below), raw 0 is Under and 1 is Valid; for 'p' (lower 75, below),
    // 749 is Under and 750 is Valid; for either, 1300 is Valid and 1301 is Over.
    if (instrument->lowerTest == LowerTest::AtOrBelow ? raw <= lower : raw < lower)
        return ReadingFlag::Under;
    if (raw > upper)
        return ReadingFlag::Over;
    return ReadingFlag::Valid;
}

ReadingFlag ClassifyRecord(const DATA_MSGPROT *msg)
{
    const InstrumentCode *instrument = InstrumentCodeOf(msg->code);
    // A code with no row is Valid and is never flagged.
    return instrument ? ClassifyRaw(instrument, msg->value) : ReadingFlag::Valid;
}
