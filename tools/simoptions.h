// Command line of the instrument simulator: what to send, how fast, how long
// and which faults to mix in. Parsing never exits the process, so the rules
// can be tested directly.
#ifndef SIMOPTIONS_H
#define SIMOPTIONS_H

#include <cstdint>
#include <string>

enum class SimRange { High, Low, X, All };
enum class SimMode { Ambient, Fixed, Ramp };

// Fault kinds, in the order in which they are counted and reported.
enum SimFault { FaultNoise, FaultBadHex, FaultTerm, FaultCode, FaultTrunc, SimFaultKinds };
extern const char *const kSimFaultNames[SimFaultKinds];

struct SimOptions {
    std::string link = "./orvel-sim.tty";
    SimRange range = SimRange::High;
    SimMode mode = SimMode::Ambient;
    double fixedDb = 0.0;      // --mode fixed:V
    double rampSeconds = 20.0; // --mode ramp[:S], one sweep
    uint64_t seed = 0;
    bool seedGiven = false;
    double rate = 20.0;        // messages a second, when no baud rate is given
    unsigned baud = 0;         // 0: pace by rate
    unsigned bitsPerChar = 10; // start bit + data + parity + stop bits
    std::string frame;         // as given or derived, e.g. "8N2"
    double silenceEvery = 0.0; // seconds; 0: never silent
    double silenceFor = 3.0;   // seconds
    double duration = 0.0;     // seconds; 0: no limit
    uint64_t count = 0;        // messages; 0: no limit
    double faults = 0.0;       // proportion of messages that carry a fault
    bool faultKinds[SimFaultKinds] = {true, true, true, true, true};
    bool help = false;
};

// Parses argv[1..argc-1]. Returns false with a one-line reason in *error when
// an option is unknown, lacks its value or has a value out of range.
bool ParseSimOptions(int argc, const char *const *argv, SimOptions *opts, std::string *error);

const char *SimUsage();

#endif
