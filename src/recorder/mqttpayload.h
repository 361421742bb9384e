// The JSON objects the publisher sends: a closed block, a local hour and a
// local day with their files' columns, and the latest reading for a live
// display.
#ifndef MQTTPAYLOAD_H
#define MQTTPAYLOAD_H

#include "reading.h"

#include <cstdint>
#include <string>

struct DayFigures;
struct HourFigures;
struct SpanFigures;

// The latest level and peak readings at a moment, with the rolling level
// and the level the rest of the venue's block may hold then.
struct LevelSample {
    int64_t timeMs = 0; // UTC ms
    bool hasLevel = false;
    Reading level;
    bool hasPeak = false;
    Reading peak;
    bool hasRolling = false;
    double rollingLeqDb = 0.0;
    bool hasAllowed = false; // none left in the block, or no limit
    double allowedDb = 0.0;
};

// {"start_utc":"2026-12-15T10:26:00.000Z",...,"leq_db":80.0,...,"over":0}:
// the intervals file's row under its header's names, so a subscriber reads
// exactly what the file holds. Times are strings, figures numbers, a figure
// the span lacks is null.
std::string IntervalJson(const SpanFigures &block);
// The hours file's row and the periods file's row the same way: local times,
// the date and the zone are strings too.
std::string HourJson(const HourFigures &hour);
std::string DayJson(const DayFigures &day);
// A row of one of those files under its header's names: the times, the date
// and the zone strings, the figures numbers, an empty figure null.
std::string CsvRowJson(const std::string &header, const std::string &row);

// {"time_utc":"...","level_db":81.2,"level_flag":"ok","peak_db":95.0,"peak_flag":"ok",
//  "rolling_leq_db":79.4,"allowed_db":96.2}:
// flags as in the readings file; a value that is missing or out of its range
// is null, and so is the flag of a missing reading; the rolling and allowed
// levels with one decimal, null when they have none.
std::string LevelJson(const LevelSample &sample);

// Appends `text` as a JSON string: quotes, backslashes and control
// characters escaped, anything else (UTF-8) as it is.
void AppendJsonString(std::string *out, const std::string &text);

#endif
