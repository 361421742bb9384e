// The bytes of one message slot: a well-formed instrument message
// ("@", code letter, three upper-case hex digits, CR) or, at the chosen
// proportion, one of the faults, together with the tally of what was sent.
#ifndef SIMFRAMES_H
#define SIMFRAMES_H

#include <cstdint>
#include <random>
#include <string>

#include "simoptions.h"

// The six code letters in the order in which they are counted.
extern const char kSimCodes[6];

struct SimSlot {
    std::string bytes;
    int codeIndex = -1; // index in kSimCodes of a well-formed message, else -1
    int fault = -1;     // SimFault kind, or -1
};

struct SimCounts {
    uint64_t byCode[6] = {};
    uint64_t faults[SimFaultKinds] = {};
    uint64_t messages = 0; // slots, well formed or not
    uint64_t bytes = 0;
};

class SimFrames {
public:
    SimFrames(const SimOptions &opts, uint64_t seed);

    // The slot for a reading of `code` with raw value `raw` (0..4095).
    SimSlot compose(char code, uint16_t raw);

private:
    int pickFault();

    double proportion_;
    int kinds_[SimFaultKinds];
    int nKinds_ = 0;
    std::mt19937_64 rng_;
};

// Adds a slot that has been written in full.
void SimCount(SimCounts *counts, const SimSlot &slot);

// The closing line: "sent C=.. P=.. c=.. p=.. m=.. M=.. noise=.. badhex=..
// term=.. code=.. trunc=.. messages=.. bytes=.. seconds=..".
std::string SimReport(const SimCounts &counts, double seconds);

#endif
