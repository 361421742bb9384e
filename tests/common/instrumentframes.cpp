/*
 * Builds instrument messages as bytes and writes a batch of them to the pty in one write.
 */
#include "instrumentframes.h"

#include <cstdio>

std::string InstrumentFrame(char code, unsigned tenths)
{
    char digits[16];
    // At least three upper-case digits: 0x3A7 gives "3A7", 5 gives "005", and values above 0xFFF
    // give more digits.
    std::snprintf(digits, sizeof digits, "%03X", tenths);
    return InstrumentFrame(code, digits);
}

std::string InstrumentFrame(char code, const std::string &digits)
{
    return std::string("@") + code + digits + "\r";
}

std::string InstrumentFrames(const std::vector<InstrumentReading> &readings)
{
    std::string bytes;
    for (const InstrumentReading &r : readings)
        bytes += InstrumentFrame(r.code, r.tenths);
    return bytes;
}

bool PublishReadings(PtyPair &instrument, const std::vector<InstrumentReading> &readings)
{
    return instrument.write(InstrumentFrames(readings));
}
