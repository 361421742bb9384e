// The /metrics page of orvel-log in Prometheus' text exposition format
// (version 0.0.4): the figures the engine keeps, as they stood at the
// recorder's latest wake-up. The page only formats; every figure comes from
// the session. A gauge without a value (no valid level held, no interval
// closed yet with a valid level, a rolling level not yet measured) is left
// out of the page, with its HELP and TYPE lines kept: Prometheus then has no
// sample for it, where a NaN would spoil every sum and average over it.
#ifndef METRICSPAGE_H
#define METRICSPAGE_H

#include <cstdint>
#include <string>

#include "measuresession.h"

struct MetricsSnapshot {
    bool hasLevel = false; // the latest level reading, valid and still held
    double levelDb = 0.0;
    bool hasPeak = false; // the latest peak reading, valid and no older than a held level
    double peakDb = 0.0;
    bool hasIntervalLeq = false; // the latest closed interval's Leq
    double intervalLeqDb = 0.0;
    bool hasRollingLeq = false;
    double rollingLeqDb = 0.0;
    bool deviceUp = false; // the port is open and the meter's device present
    // Readings of the run by quantity and flag, indexed by their enums.
    uint64_t readings[2][3] = {};
    EnergyTotals energy;     // of the run so far
    bool publishing = false; // --mqtt given: the two below are on the page
    bool mqttConnected = false;
    uint64_t mqttQueuedIntervals = 0;
};

// The content type of the page.
extern const char MetricsContentType[];

std::string FormatMetricsPage(const MetricsSnapshot &s);

#endif
