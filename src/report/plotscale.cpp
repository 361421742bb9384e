/*
 * Maps one day's plot to drawing units. x counts columns of plotColumnMs from the left edge, and y
 * maps decibels linearly between bounds rounded to 10 dB around the day's levels and the range's
 * limit. Writers place everything through x, y and the ticks.
 */
#include "plotscale.h"

#include <algorithm>
#include <cmath>

PlotScale::PlotScale(const RangeReport &range, const DayReport &day)
    : day_(day), columns_(double(day.plot.size()))
{
    bool any = false;
    double lo = 0.0, hi = 0.0;
    const auto take = [&](double db) {
        lo = any ? std::min(lo, db) : db;
        hi = any ? std::max(hi, db) : db;
        any = true;
    };
    for (const HistoryColumn &c : day.plot)
        if (c.hasLevel) {
            take(c.minDb);
            take(c.maxDb);
        }
    if (range.hasLimit)
        take(range.limitDb);
    // Levels from 34.2 to 78.0 give bounds of 30 and 80, and a top of exactly 80 gives 90. Levels
    // from 41 to 45 give 40 and 60, because of the 20 dB minimum span. With nothing taken, the
    // bounds stay at 30 and 100.
    if (any) {
        lowDb_ = std::floor(lo / 10.0) * 10.0;
        highDb_ = std::max(lowDb_ + 20.0, std::ceil(hi / 10.0) * 10.0);
        if (highDb_ == hi)
            highDb_ += 10.0;
    }
}

double PlotScale::x(int64_t ms) const
{
    return left() + double(ms - day_.startMs) / double(day_.plotColumnMs);
}

double PlotScale::y(double db) const
{
    const double f = (std::clamp(db, lowDb_, highDb_) - lowDb_) / (highDb_ - lowDb_);
    return bottom() - f * (bottom() - top());
}

std::vector<PlotScale::Tick> PlotScale::levelTicks() const
{
    std::vector<Tick> ticks;
    // The 0.01 lets the floating-point steps still reach the top bound.
    for (double db = lowDb_; db <= highDb_ + 0.01; db += 10.0)
        ticks.push_back(Tick{y(db), std::to_string(int(db))});
    return ticks;
}

std::vector<PlotScale::Tick> PlotScale::timeTicks() const
{
    std::vector<Tick> ticks;
    for (const HourSlot &h : day_.hours) {
        // "2026-10-25T03:00:00.000+01:00": the local hour
        const int hour = std::stoi(h.startLocal.substr(11, 2));
        const bool whole = h.startLocal.compare(14, 5, "00:00") == 0;
        if (whole && hour % 3 == 0)
            ticks.push_back(Tick{x(h.startMs), h.startLocal.substr(11, 5)});
    }
    ticks.push_back(Tick{x(day_.endMs), "24:00"});
    return ticks;
}
