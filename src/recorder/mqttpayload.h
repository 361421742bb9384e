// The JSON objects the publisher sends: a closed block with the intervals
// file's columns, and the latest reading for a live display.
#ifndef MQTTPAYLOAD_H
#define MQTTPAYLOAD_H

#include "reading.h"

#include <cstdint>
#include <string>

struct SpanFigures;

// The latest level and peak readings at a moment.
struct LevelSample {
    int64_t timeMs = 0; // UTC ms
    bool hasLevel = false;
    Reading level;
    bool hasPeak = false;
    Reading peak;
};

// {"start_utc":"2026-12-15T10:26:00.000Z",...,"leq_db":80.0,...,"over":0}:
// the intervals file's row under its header's names, so a subscriber reads
// exactly what the file holds. Times are strings, figures numbers, a figure
// the span lacks is null.
std::string IntervalJson(const SpanFigures &block);

// {"time_utc":"...","level_db":81.2,"level_flag":"ok","peak_db":95.0,"peak_flag":"ok"}:
// flags as in the readings file; a value that is missing or out of its range
// is null, and so is the flag of a missing reading.
std::string LevelJson(const LevelSample &sample);

#endif
