#include "reading.h"

#include "serialio.h"

namespace {
// The conversion's markers for a reading outside its range.
const float BelowRange = -1.0f;
const float AboveRange = 4096.0f;
} // namespace

bool MakeReading(const DATA_MSGPROT &msg, int64_t timeMs, Reading *out)
{
    switch (msg.code) {
    case 'C':
        out->quantity = Quantity::Level;
        out->range = ProbeRange::Hi;
        break;
    case 'c':
        out->quantity = Quantity::Level;
        out->range = ProbeRange::Low;
        break;
    case 'm':
        out->quantity = Quantity::Level;
        out->range = ProbeRange::X;
        break;
    case 'P':
        out->quantity = Quantity::Peak;
        out->range = ProbeRange::Hi;
        break;
    case 'p':
        out->quantity = Quantity::Peak;
        out->range = ProbeRange::Low;
        break;
    case 'M':
        out->quantity = Quantity::Peak;
        out->range = ProbeRange::X;
        break;
    default:
        return false;
    }
    const float v = DataProt2Value(&msg);
    out->flag = v == BelowRange   ? ReadingFlag::Under
                : v == AboveRange ? ReadingFlag::Over
                                  : ReadingFlag::Valid;
    out->timeMs = timeMs;
    out->code = static_cast<char>(msg.code);
    out->tenths = out->flag == ReadingFlag::Valid ? static_cast<int>(msg.value) : 0;
    return true;
}

const char *QuantityName(Quantity q) { return q == Quantity::Level ? "level" : "peak"; }

const char *RangeName(ProbeRange r)
{
    return r == ProbeRange::Hi ? "HI" : r == ProbeRange::Low ? "LOW" : "X";
}

const char *FlagName(ReadingFlag f)
{
    return f == ReadingFlag::Valid ? "ok" : f == ReadingFlag::Under ? "under" : "over";
}
