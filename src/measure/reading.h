// One decoded instrument message as a measurement: its arrival time, whether
// it is the level or the peak, its range, and the reading in tenths of a
// decibel with its validity, as the device link's instrument table decides.
// Quantity, ProbeRange and ReadingFlag are that table's (instrument.h).
#ifndef READING_H
#define READING_H

#include <cstdint>

#include "instrument.h"
#include "kdrwser.h"

// A level reading holds until the next level reading, at most this long; a
// longer silence is a gap. The session, the level history and the alarm all
// hold levels by this one rule.
const int64_t HoldMs = 2000;

struct Reading {
    int64_t timeMs = 0; // UTC arrival time
    char code = 0;      // the message's letter: C, c, m (level), P, p, M (peak)
    Quantity quantity = Quantity::Level;
    ProbeRange range = ProbeRange::Hi;
    ReadingFlag flag = ReadingFlag::Valid;
    int tenths = 0; // the raw reading, 0.1 dB; meaningful when flag is Valid
};

// Fills `out` from a record; false for a code letter outside the six (the
// parser never queues one).
bool MakeReading(const DATA_MSGPROT &msg, int64_t timeMs, Reading *out);

// Written forms of the readings file: "level"/"peak", "HI"/"LOW"/"X",
// "ok"/"under"/"over".
const char *QuantityName(Quantity q);
const char *RangeName(ProbeRange r);
const char *FlagName(ReadingFlag f);

#endif
