// UTC instants for the tests of local time, rolling and budget figures,
// written as the calendar shows them.
#ifndef UTCTIME_H
#define UTCTIME_H

#include <cstdint>
#include <ctime>

// Milliseconds since the epoch of y-mon-d h:mi:s UTC.
inline int64_t UtcMs(int y, int mon, int d, int h, int mi = 0, int s = 0)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return int64_t(timegm(&tm)) * 1000;
}

const int64_t HourMs = 3600000;

#endif
