#include "simvalues.h"

#include <algorithm>
#include <cmath>

const SimRangeSpec kSimRanges[3] = {
    {'C', 'P', 140.0, 185.0}, // "HI: 130..185 db"
    {'c', 'p', 85.0, 130.0},  // "LOW: 75..130 db"
    {'m', 'M', 120.0, 175.0}, // " X :110..175 db"
};

namespace {

const double kMeanEventGap = 8.0;   // seconds between louder events, on average
const double kPeakFall = 3.0;       // dB a second at which the held peak sinks
const double kRampOvershoot = 10.0; // a sweep ends this far above the range

} // namespace

uint16_t SimRaw(double db)
{
    long raw = std::lround(db * 10.0);
    return uint16_t(std::clamp(raw, 0L, 4095L));
}

SimValues::SimValues(const SimOptions &opts, const SimRangeSpec &range, uint64_t seed)
    : mode_(opts.mode), fixedDb_(opts.fixedDb), rampSeconds_(opts.rampSeconds), range_(range),
      rng_(seed)
{
    nextEvent_ = std::exponential_distribution<double>(1.0 / kMeanEventGap)(rng_);
}

// The quiet level: a mean-reverting drift of a few dB plus small jitter.
double SimValues::ambientLevel(double t)
{
    double dt = t - lastT_;
    std::normal_distribution<double> step(0.0, 0.8 * std::sqrt(dt));
    walk_ = std::clamp(walk_ - walk_ * std::min(dt / 5.0, 1.0) + step(rng_), -4.0, 4.0);
    std::normal_distribution<double> jitter(0.0, 0.2);
    return range_.ambientDb + walk_ + jitter(rng_);
}

// A louder event rises linearly in dB and then falls away; a new one starts
// after a random gap. Returns the event's level, or minus infinity outside one.
double SimValues::eventLevel(double t)
{
    if (t >= nextEvent_) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        double room = std::max(range_.topDb - 3.0 - range_.ambientDb, 6.0);
        eventStart_ = nextEvent_;
        eventRise_ = 0.1 + 0.4 * u(rng_);
        eventHeight_ = 6.0 + (room - 6.0) * u(rng_);
        eventFall_ = 6.0 + 14.0 * u(rng_);
        nextEvent_ = eventStart_ + eventRise_ + eventHeight_ / eventFall_ +
                     std::exponential_distribution<double>(1.0 / kMeanEventGap)(rng_);
    }
    double since = t - eventStart_;
    if (eventHeight_ <= 0.0 || since < 0.0)
        return -INFINITY;
    double above = since < eventRise_ ? eventHeight_ * since / eventRise_
                                      : eventHeight_ - (since - eventRise_) * eventFall_;
    return above > -20.0 ? range_.ambientDb + above : -INFINITY;
}

SimReading SimValues::next(double t)
{
    double level = 0.0;
    double peak = 0.0;
    switch (mode_) {
    case SimMode::Fixed:
        level = peak = fixedDb_;
        break;
    case SimMode::Ramp:
        level = peak = std::fmod(t, rampSeconds_) / rampSeconds_ * (range_.topDb + kRampOvershoot);
        break;
    case SimMode::Ambient: {
        double base = ambientLevel(t);
        double event = eventLevel(t);
        // Sound levels add as energies.
        level = 10.0 * std::log10(std::pow(10.0, base / 10.0) + std::pow(10.0, event / 10.0));
        double crest = std::uniform_real_distribution<double>(1.5, 5.0)(rng_);
        peakHeld_ = std::max(level + crest, peakHeld_ - kPeakFall * (t - lastT_));
        peak = peakHeld_;
        break;
    }
    }
    lastT_ = t;
    return {SimRaw(level), SimRaw(peak)};
}
