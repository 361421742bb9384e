// The figures of a span accumulated exactly: the time each valid level held,
// in milliseconds per 0.1 dB step, gives Leq, the percentile levels and the
// covered time by integer sums, so two spans merge into exactly the figures of
// the span that joins them, however long the run.
#ifndef LEVELSTATS_H
#define LEVELSTATS_H

#include <array>
#include <cstdint>

#include "figures.h"

// p0^2, the square of the reference pressure 20 uPa, in Pa^2.
const double RefPressureSquaredPa2 = 4e-10;

// 10^(L/10) of a level in tenths (0 .. LevelStats::Steps - 1), from a table.
double LevelEnergy(int tenths);

class LevelStats {
public:
    enum { Steps = 4096 }; // every reading a 12-bit raw value can carry

    LevelStats() { clear(); }
    void clear();

    // A valid level of `tenths` held for `ms` (may be 0: it still counts for
    // Lmax and Lmin).
    void addLevel(int tenths, int64_t ms)
    {
        timeMs_[tenths] += ms;
        validMs_ += ms;
        if (tenths > maxTenths_)
            maxTenths_ = tenths;
        if (tenths < minTenths_)
            minTenths_ = tenths;
    }
    // Time held by an under- or over-range level: covered, without a level.
    void addOutOfRangeTime(int64_t ms) { outOfRangeMs_ += ms; }
    // One level reading arrived; `under`/`over` tell its flag.
    void countReading(bool under, bool over)
    {
        readings_++;
        under_ += under;
        over_ += over;
    }
    void addPeak(int tenths)
    {
        if (tenths > peakTenths_)
            peakTenths_ = tenths;
    }

    void merge(const LevelStats &other);

    // The figures of the span [startMs, endMs], during all of which the
    // recorder ran.
    SpanFigures figures(int64_t startMs, int64_t endMs) const;
    // The same with the time above a limit, in tenths as the alarm rounds it.
    SpanFigures figures(int64_t startMs, int64_t endMs, int limitTenths) const;
    // Time a valid level held strictly above limitTenths.
    int64_t aboveMs(int limitTenths) const;
    // fn(tenths, ms) for each valid level that held for some time, lowest first.
    template <class Fn>
    void forEachLevel(Fn &&fn) const
    {
        for (int t = minTenths_; t <= maxTenths_; t++)
            if (timeMs_[t] > 0)
                fn(t, timeMs_[t]);
    }

    int64_t validMs() const { return validMs_; }
    int64_t coveredMs() const { return validMs_ + outOfRangeMs_; }
    // sum(dt p0^2 10^(L/10)) of the valid levels in Pa^2 s, as figures()
    // gives it; it never decreases as time is added.
    double energyPa2s() const { return energySum() / 1000.0 * RefPressureSquaredPa2; }

private:
    // sum(ms 10^(L/10)) of the valid levels.
    double energySum() const;
    // Level exceeded `pct` % of the valid time, in tenths.
    int percentileTenths(int pct) const;

    std::array<int64_t, Steps> timeMs_;
    int64_t validMs_, outOfRangeMs_;
    int minTenths_, maxTenths_, peakTenths_; // -1 / Steps while none
    uint64_t readings_, under_, over_;
};

#endif
