// Readings for the tests of the level history, the alarm and the held level:
// one line each, at times counted from a fixed UTC instant.
#ifndef LEVELFEED_H
#define LEVELFEED_H

#include <cstdint>

#include "reading.h"

// 2026-12-15T10:00:00.000Z
const int64_t Base = 20802LL * 86400000LL + 10LL * 3600000LL;

inline Reading LevelAt(int64_t ms, int tenths, ReadingFlag flag = ReadingFlag::Valid)
{
    Reading r;
    r.timeMs = Base + ms;
    r.code = 'C';
    r.quantity = Quantity::Level;
    r.flag = flag;
    r.tenths = flag == ReadingFlag::Valid ? tenths : 0;
    return r;
}

inline Reading PeakAt(int64_t ms, int tenths)
{
    Reading r = LevelAt(ms, tenths);
    r.code = 'P';
    r.quantity = Quantity::Peak;
    return r;
}

#endif
