// `orvel-log mark`: appends a marker to a record folder, also while a
// recorder writes it (see markers.h for why that is safe). Parsing never
// exits the process, so the rules can be tested directly.
#ifndef MARKCOMMAND_H
#define MARKCOMMAND_H

#include <cstdint>
#include <string>

#include "markers.h"

struct MarkOptions {
    std::string dir;
    Marker marker;
    bool help = false;
};

// Parses argv[1..argc-1] after the word "mark"; the start and end default
// to nowMs, the end to the start. False with a one-line reason in *error
// for a missing folder, kind or text, an unknown option, a value out of
// range, an end before the start, and levels given to a kind other than
// `calibration` or missing from it.
bool ParseMarkOptions(int argc, const char *const *argv, int64_t nowMs, MarkOptions *o,
                      std::string *error);

const char *MarkUsage();

#endif
