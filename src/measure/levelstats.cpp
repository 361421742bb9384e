/*
 * LevelStats keeps a histogram of valid time per 0.1 dB step, together with running minimum,
 * maximum, peak and reading counts. figures() derives every level figure from these. merge() adds
 * the histograms step by step, so the merged figures equal those of the joined span. The table of
 * 10^(L/10) is built on its first use and shared by every instance.
 */
#include "levelstats.h"

#include <algorithm>
#include <cmath>

namespace {

// 10^(L/10) for every 0.1 dB step, so the energy sum is a table look-up.
struct EnergyTable {
    double of[LevelStats::Steps];
    EnergyTable()
    {
        for (int t = 0; t < LevelStats::Steps; t++)
            of[t] = std::pow(10.0, t / 100.0);
    }
};

const EnergyTable &Energy()
{
    // A function-local static, so the table is built once, on the first call.
    static const EnergyTable table;
    return table;
}

} // namespace

// tenths is not checked here; it must lie in 0 .. Steps - 1.
double LevelEnergy(int tenths) { return Energy().of[tenths]; }

void LevelStats::clear()
{
    timeMs_.fill(0);
    validMs_ = outOfRangeMs_ = 0;
    // While the stats are empty, the minimum lies above the maximum, so every loop from minimum to
    // maximum runs zero times.
    minTenths_ = Steps;
    maxTenths_ = -1;
    peakTenths_ = -1;
    readings_ = under_ = over_ = 0;
}

void LevelStats::merge(const LevelStats &other)
{
    // Only the other stats' own range is walked; an empty other adds nothing to the steps.
    for (int t = other.minTenths_; t <= other.maxTenths_; t++)
        timeMs_[t] += other.timeMs_[t];
    validMs_ += other.validMs_;
    outOfRangeMs_ += other.outOfRangeMs_;
    if (other.minTenths_ < minTenths_)
        minTenths_ = other.minTenths_;
    if (other.maxTenths_ > maxTenths_)
        maxTenths_ = other.maxTenths_;
    if (other.peakTenths_ > peakTenths_)
        peakTenths_ = other.peakTenths_;
    readings_ += other.readings_;
    under_ += other.under_;
    over_ += other.over_;
}

int LevelStats::percentileTenths(int pct) const
{
    // The highest level whose time at or above it reaches pct % of the valid
    // time: exceeded (or reached) for that share of the time.
    int64_t above = 0;
    // With 100 ms at 60.0 dB and 900 ms at 50.0 dB, pct 10 stops at 600, since 100 x 100 >= 1000 x
    // 10. For pct 50 the loop ends above the minimum, and 50.0 dB is returned.
    for (int t = maxTenths_; t > minTenths_; t--) {
        above += timeMs_[t];
        if (above * 100 >= validMs_ * pct)
            return t;
    }
    return minTenths_;
}

double LevelStats::energySum() const
{
    const EnergyTable &energy = Energy();
    double sum = 0.0;
    for (int t = minTenths_; t <= maxTenths_; t++)
        sum += timeMs_[t] * energy.of[t];
    return sum;
}

SpanFigures LevelStats::figures(int64_t startMs, int64_t endMs) const
{
    SpanFigures f;
    f.startMs = startMs;
    f.endMs = endMs;
    f.durationS = (endMs - startMs) / 1000.0;
    f.coveredS = coveredMs() / 1000.0;
    // An empty span gives a coverage of 0 rather than a division by zero.
    f.coveragePct = endMs > startMs ? 100.0 * coveredMs() / (endMs - startMs) : 0.0;
    f.readings = readings_;
    f.under = under_;
    f.over = over_;
    f.hasPeak = peakTenths_ >= 0;
    if (f.hasPeak)
        f.lpeakDb = peakTenths_ / 10.0;
    f.hasLevel = validMs_ > 0;
    // Without valid time, the energy over it has no logarithm, so validS and energyPa2s stay 0.
    if (!f.hasLevel)
        return f;
    const double sum = energySum();
    f.validS = validMs_ / 1000.0;
    f.energyPa2s = energyPa2s();
    f.leqDb = 10.0 * std::log10(sum / validMs_);
    // LE adds 10 lg of the valid seconds: Leq 60.0 dB over 100 s gives 80.0 dB.
    f.leDb = f.leqDb + 10.0 * std::log10(validMs_ / 1000.0);
    f.lmaxDb = maxTenths_ / 10.0;
    f.lminDb = minTenths_ / 10.0;
    f.l10Db = percentileTenths(10) / 10.0;
    f.l50Db = percentileTenths(50) / 10.0;
    f.l90Db = percentileTenths(90) / 10.0;
    return f;
}

SpanFigures LevelStats::figures(int64_t startMs, int64_t endMs, int limitTenths) const
{
    SpanFigures f = figures(startMs, endMs);
    f.hasLimit = true;
    f.aboveS = aboveMs(limitTenths) / 1000.0;
    return f;
}

int64_t LevelStats::aboveMs(int limitTenths) const
{
    int64_t ms = 0;
    // Strictly above: a limit of 850 counts from 851 up, and starting at minTenths_ skips the
    // empty steps below it.
    for (int t = std::max(limitTenths + 1, minTenths_); t <= maxTenths_; t++)
        ms += timeMs_[t];
    return ms;
}
