/*
 * Turns a decoded device message into a Reading through the instrument table's entry for its code
 * letter, and gives the written names of its quantity, range and flag.
 */
#include "reading.h"

bool MakeReading(const DATA_MSGPROT &msg, int64_t timeMs, Reading *out)
{
    const InstrumentCode *instrument = InstrumentCodeOf(msg.code);
    if (!instrument)
        return false;
    out->quantity = instrument->quantity;
    out->range = instrument->range;
    out->flag = ClassifyRaw(instrument, msg.value);
    out->timeMs = timeMs;
    out->code = static_cast<char>(msg.code);
    // Only a valid reading keeps its raw value; under and over store 0.
    out->tenths = out->flag == ReadingFlag::Valid ? static_cast<int>(msg.value) : 0;
    return true;
}

const char *QuantityName(Quantity q) { return q == Quantity::Level ? "level" : "peak"; }

const char *RangeName(ProbeRange r) { return InstrumentRangeName(r); }

const char *FlagName(ReadingFlag f)
{
    return f == ReadingFlag::Valid ? "ok" : f == ReadingFlag::Under ? "under" : "over";
}
