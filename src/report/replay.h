// The replay of a record folder: its readings files, the UTC days that the
// asked local dates need, read row by row and handed to the acquisition as a
// live read would be, so the same engine (held levels, gaps, under and over
// range, blocks, local hours and days, rolling level, exposure) makes the
// same figures. Streams: a day at a time goes out to the caller, and memory
// does not grow with the range.
#ifndef REPLAY_H
#define REPLAY_H

#include <cstdint>
#include <functional>
#include <string>

#include "reportdata.h"

struct ReplayOptions {
    std::string dir;
    std::string from, to; // local dates "2026-12-15"; empty: the folder's first / last day
    std::string zone;     // "Area/City"; empty: the system's
    bool hasLimit = false;
    double limitDb = 85.0;
    int intervalS = 0; // 0: no intervals rows
    bool excludeMarked = false;
};

// The rolling level's window (LAeq,15min), also how far before the first day
// the replay starts reading.
const int RollingWindowS = 900;

class Replay {
public:
    // Where a row was left out and why ("FILE:LINE", "reason").
    std::function<void(const std::string &, const std::string &)> onRefused;
    // Each local day, in order, as soon as it is done.
    std::function<void(const DayReport &)> onDay;

    // Runs the replay; *range gets the range's figures at the end. False
    // with the reason in *error for bad options, an unreadable folder, or a
    // range without any reading.
    bool run(const ReplayOptions &opts, RangeReport *range, std::string *error);
};

#endif
