#include "rollinglevel.h"

#include <cmath>

#include "levelstats.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

} // namespace

RollingLevel::RollingLevel(int windowS)
    : windowS_(std::max(1, windowS)), validMs_(size_t(windowS_)), energy_(size_t(windowS_))
{
}

void RollingLevel::clear()
{
    started_ = false;
    latest_ = RollingFigures();
}

void RollingLevel::start(int64_t ms)
{
    started_ = true;
    second_ = FloorDiv(ms, 1000);
    slot_ = 0;
    std::fill(validMs_.begin(), validMs_.end(), 0);
    std::fill(energy_.begin(), energy_.end(), 0.0);
    windowValidMs_ = 0;
    windowEnergy_ = windowEnergyLost_ = 0.0;
    secondsSinceSum_ = 0;
}

void RollingLevel::addValid(int tenths, int64_t ms)
{
    validMs_[slot_] += int32_t(ms);
    energy_[slot_] += double(ms) * LevelEnergy(tenths);
}

void RollingLevel::addToWindow(double energy)
{
    const double sum = windowEnergy_ + energy;
    windowEnergyLost_ += std::fabs(windowEnergy_) >= std::fabs(energy)
                             ? (windowEnergy_ - sum) + energy
                             : (energy - sum) + windowEnergy_;
    windowEnergy_ = sum;
}

const RollingFigures &RollingLevel::closeSecond()
{
    // The second joins the window whole, so that it leaves it with exactly
    // the energy it brought.
    windowValidMs_ += validMs_[slot_];
    addToWindow(energy_[slot_]);
    latest_.atMs = (second_ + 1) * 1000;
    latest_.validS = windowValidMs_ / 1000.0;
    latest_.hasLevel = windowValidMs_ * 2 >= int64_t(windowS_) * 1000;
    latest_.leqDb =
        latest_.hasLevel
            ? 10.0 * std::log10((windowEnergy_ + windowEnergyLost_) / double(windowValidMs_))
            : 0.0;

    // The next second takes the slot of the one leaving the window.
    second_++;
    if (++slot_ == validMs_.size())
        slot_ = 0;
    windowValidMs_ -= validMs_[slot_];
    addToWindow(-energy_[slot_]);
    validMs_[slot_] = 0;
    energy_[slot_] = 0.0;
    // A fresh sum once per window keeps what rounding is left from growing
    // over a long run, at O(1) per second.
    if (++secondsSinceSum_ == windowS_) {
        secondsSinceSum_ = 0;
        windowEnergy_ = windowEnergyLost_ = 0.0;
        for (double e : energy_)
            addToWindow(e);
    }
    return latest_;
}
