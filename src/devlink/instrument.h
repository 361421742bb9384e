// What each of the instrument's message codes means: the quantity it carries
// (level or peak), its measuring range, the range's limits, the gauge's scale
// and the range text the window shows. The parser, the reading conversion,
// the measurement and the window all read this one table.
#ifndef INSTRUMENT_H
#define INSTRUMENT_H

#include <stdint.h>

struct DATA_MSGPROT;

enum class Quantity : uint8_t { Level, Peak };
enum class ProbeRange : uint8_t { Hi, Low, X };
// Where a reading stands to its code's range.
enum class ReadingFlag : uint8_t { Valid, Under, Over };

// How the lower limit is tested. A level code takes only 0.0 dB as below
// range (v <= 0); a peak code anything under its own lower limit (v < lower).
enum class LowerTest : uint8_t { AtOrBelow, Below };

enum { INSTRUMENT_CODES = 6, TENTHS_PER_DB = 10 };

typedef struct InstrumentCode {
    uint32_t code; // the message's code letter
    Quantity quantity;
    ProbeRange range;
    const char *rangeName; // the range as the readings file writes it
    LowerTest lowerTest;
    uint16_t lowerDb;      // below range: v <= lowerDb or v < lowerDb, by lowerTest
    uint16_t upperDb;      // above range: v > upperDb; also the peak hold's limit
    uint16_t gaugeLoDb;    // the gauge's 0 %
    uint16_t gaugeHiDb;    // the gauge's 100 %
    const char *rangeText; // shown beside a level code's reading; null for a peak code
} InstrumentCode;

// In the parser's index order (IndiceMsgProtocol): C, P, c, p, m, M.
extern const InstrumentCode InstrumentCodes[INSTRUMENT_CODES];

// The row of a code letter; null for any other value.
const InstrumentCode *InstrumentCodeOf(uint32_t code);

// The readings file's name of a range: "HI", "LOW", "X".
const char *InstrumentRangeName(ProbeRange range);

// A raw reading (tenths of a decibel) against its code's range, compared as
// whole tenths: a reading exactly on a limit is never decided by rounding.
ReadingFlag ClassifyRaw(const InstrumentCode *instrument, uint32_t raw);

// A record against its code's range; Valid for a code outside the table,
// which has no range to leave.
ReadingFlag ClassifyRecord(const DATA_MSGPROT *msg);

#endif
