// Command line of the headless recorder. Parsing never exits the process, so
// the rules can be tested directly; what is not given stays "not given", and
// the configuration file fills it in (logport).
#ifndef LOGOPTIONS_H
#define LOGOPTIONS_H

#include <cstdint>
#include <string>

#include "exposure.h"
#include "measuresession.h"
#include "mqttoptions.h"
#include "periodlevels.h"

struct LogOptions {
    std::string config;   // "" : ./orvel.ini when present
    int portNum = 0;      // --port N (1..255); 0: not given as a number
    std::string portPath; // --port PATH (a value with a '/')
    uint32_t baud = 0;    // 0: from the configuration file
    int parity =
        -1; // the device link's numbering 0 none, 1 odd, 2 even, 3 mark, 4 space; -1 not given
    int stopBits = 0;      // 1 or 2; 0 not given
    std::string recordDir; // "" : no files
    int intervalS = 60;
    double durationS = 0.0; // 0: until a stop signal
    bool hasLimit = false;  // --limit: time above it, alarms, the venue budget
    double limitDb = 85.0;
    double hysteresisDb = 1.0;
    int minDurationS = 1;
    int rollingS = 900;        // the rolling window and the venue's block
    PeriodSettings periods;    // --timezone, --periods
    ExposureSettings exposure; // --osha-threshold
    MqttCli mqtt;              // --mqtt...: publishing when mqtt.url is given
    std::string metrics;       // --metrics HOST:PORT; "" : no /metrics endpoint
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv[1..argc-1]. Returns false with a one-line reason in *error when
// an option is unknown, lacks its value or has a value out of range, and for
// an unknown time zone.
bool ParseLogOptions(int argc, const char *const *argv, LogOptions *opts, std::string *error);

const char *LogUsage();

// The measurement the options ask for: the venue's block is the rolling
// window, as a venue's limit is an Leq over that time.
MeasureOptions MeasureOptionsOf(const LogOptions &opts);

#endif
