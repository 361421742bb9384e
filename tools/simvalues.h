// Readings of one range of the simulated meter: a level and a peak in tenths
// of a decibel, as the instrument's messages carry them.
#ifndef SIMVALUES_H
#define SIMVALUES_H

#include <cstdint>
#include <random>

#include "simoptions.h"

struct SimRangeSpec {
    char levelCode;
    char peakCode;
    double ambientDb; // typical quiet level in this range
    double topDb;     // above this the program shows "OutRange"
};

// The three ranges in the order in which --range all takes them.
extern const SimRangeSpec kSimRanges[3];

struct SimReading {
    uint16_t level; // raw value, 0..4095
    uint16_t peak;
};

class SimValues {
public:
    SimValues(const SimOptions &opts, const SimRangeSpec &range, uint64_t seed);

    // The reading at schedule time t in seconds; t never decreases between calls.
    SimReading next(double t);

private:
    double ambientLevel(double t);
    double eventLevel(double t);

    SimMode mode_;
    double fixedDb_;
    double rampSeconds_;
    SimRangeSpec range_;
    std::mt19937_64 rng_;
    double lastT_ = 0.0;
    double walk_ = 0.0;     // slow drift of the ambient level, dB
    double peakHeld_ = 0.0; // running maximum, falling slowly
    double eventStart_ = 0.0;
    double eventRise_ = 0.0;
    double eventHeight_ = 0.0; // dB above the ambient level
    double eventFall_ = 0.0;   // dB a second
    double nextEvent_ = 0.0;
};

// Tenths of a decibel, clamped to the three hex digits of a message.
uint16_t SimRaw(double db);

#endif
