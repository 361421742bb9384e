/*
 * Builds the Prometheus text page from a MetricsSnapshot: each metric gets its HELP and TYPE
 * lines, then its sample. A gauge without a value keeps only its header. The device gauge and both
 * run counters always have a sample, and the two MQTT gauges appear only while publishing.
 */
#include "metricspage.h"

#include <charconv>

const char MetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

namespace {

// The shortest text that reads back as the same double: a counter keeps
// every digit, so the difference of two scrapes of a long run stays exact.
void appendNumber(std::string &out, double value)
{
    // 32 bytes is enough for the shortest form of any double, so to_chars cannot run out of room.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

// Counts are written as whole numbers, with no exponent however large they grow.
void appendNumber(std::string &out, uint64_t value) { out += std::to_string(value); }

void header(std::string &out, const char *name, const char *type, const char *help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The value's type picks the appendNumber overload, so a count stays an integer and a level keeps
// its shortest decimal form.
template <class Number>
void sample(std::string &out, const char *name, Number value)
{
    out += name;
    out += ' ';
    appendNumber(out, value);
    out += '\n';
}

// A gauge's lines; its sample only when it has a value.
void gauge(std::string &out, const char *name, const char *help, bool present, double value)
{
    header(out, name, "gauge", help);
    if (present)
        sample(out, name, value);
}

void readingsCounter(std::string &out, const uint64_t (&readings)[2][3])
{
    const char name[] = "orvel_readings_total";
    header(out, name, "counter",
           "Readings received in this run, by quantity (level, peak) and flag (ok, "
           "under, over: below or above the range).");
    // Writes one sample for each quantity and flag, six in all, each indexing the readings array
    // by the same enum values the listener counted with.
    for (Quantity q : {Quantity::Level, Quantity::Peak})
        for (ReadingFlag f : {ReadingFlag::Valid, ReadingFlag::Under, ReadingFlag::Over}) {
            out += name;
            out += "{quantity=\"";
            out += QuantityName(q);
            out += "\",flag=\"";
            out += FlagName(f);
            out += "\"} ";
            appendNumber(out, readings[int(q)][int(f)]);
            out += '\n';
        }
}

} // namespace

std::string FormatMetricsPage(const MetricsSnapshot &s)
{
    std::string out;
    // Reserves room for the whole page up front, so appending rarely reallocates.
    out.reserve(2048);
    gauge(out, "orvel_level_decibels",
          "The latest level reading in dB, while it holds (the meter's own weighting).", s.hasLevel,
          s.levelDb);
    gauge(out, "orvel_peak_decibels", "The latest peak reading in dB, while it is current.",
          s.hasPeak, s.peakDb);
    gauge(out, "orvel_interval_leq_decibels", "The Leq in dB of the latest closed interval.",
          s.hasIntervalLeq, s.intervalLeqDb);
    gauge(out, "orvel_rolling_leq_decibels",
          "The rolling Leq in dB over the rolling window (LAeq,15min by default).", s.hasRollingLeq,
          s.rollingLeqDb);
    // The device gauge always has a sample, 0 or 1, so a meter that goes away shows as 0 rather
    // than as a missing series.
    gauge(out, "orvel_device_up", "1 while the meter's port is open and its device present.", true,
          s.deviceUp ? 1.0 : 0.0);
    readingsCounter(out, s.readings);
    header(out, "orvel_level_valid_seconds_total", "counter",
           "Seconds a valid level held in this run.");
    sample(out, "orvel_level_valid_seconds_total", s.energy.validS);
    // Worked example: a minute at 60 dB adds 60 × 4e-10 × 10^6 = 0.024 Pa^2 s to the exposure and
    // 60 to the valid seconds, and 10 lg(0.024 / 60 / 4e-10) = 60 dB.
    header(out, "orvel_sound_exposure_pascal_squared_seconds_total", "counter",
           "Sound exposure of the valid levels in this run, sum(dt p0^2 10^(L/10)) in Pa^2 s: "
           "any window's Leq is 10 lg(its increase / the valid seconds' increase / 4e-10).");
    sample(out, "orvel_sound_exposure_pascal_squared_seconds_total", s.energy.energyPa2s);
    if (s.publishing) {
        gauge(out, "orvel_mqtt_connected", "1 while connected to the MQTT broker.", true,
              s.mqttConnected ? 1.0 : 0.0);
        gauge(out, "orvel_mqtt_queued_intervals",
              "Intervals waiting for the MQTT broker's acknowledgement.", true,
              double(s.mqttQueuedIntervals));
    }
    return out;
}
