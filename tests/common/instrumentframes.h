// The instrument's messages as a test plays them on the instrument side of a
// pty: "@", the code letter, three hexadecimal digits of the value in tenths
// of a decibel, a carriage return.
#ifndef INSTRUMENTFRAMES_H
#define INSTRUMENTFRAMES_H

#include <string>
#include <vector>

#include "ptypair.h"

struct InstrumentReading {
    char code; // 'C' 'P' (HI), 'c' 'p' (LOW), 'm' 'M' (X): level, peak
    unsigned tenths;
};

// One message with the value in upper-case digits: ('C', 0x3A7) gives "@C3A7\r".
std::string InstrumentFrame(char code, unsigned tenths);
// One message with these digits as they stand (lower case, a bad digit, too
// few or too many), for the parser's faults.
std::string InstrumentFrame(char code, const std::string &digits);
// The readings' messages one after the other.
std::string InstrumentFrames(const std::vector<InstrumentReading> &readings);
// Writes the readings' messages from the instrument side in one write.
bool PublishReadings(PtyPair &instrument, const std::vector<InstrumentReading> &readings);

#endif
