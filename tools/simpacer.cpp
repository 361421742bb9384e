#include "simpacer.h"

#include <cmath>

namespace {
const double kMaxLag = 0.25; // seconds behind schedule that are still made up
}

SimPacer::SimPacer(const SimOptions &opts)
    : unit_(opts.baud != 0 ? double(opts.bitsPerChar) / double(opts.baud) : 1.0 / opts.rate),
      perByte_(opts.baud != 0), every_(opts.silenceEvery), silence_(opts.silenceFor)
{
}

void SimPacer::advance(std::size_t bytes)
{
    units_ += perByte_ ? double(bytes) : 1.0;
    due_ = anchor_ + units_ * unit_;
    skipSilence();
}

void SimPacer::catchUp(double now)
{
    if (now - due_ > kMaxLag) {
        restartAt(now);
        skipSilence();
    }
}

void SimPacer::restartAt(double t)
{
    anchor_ = t;
    units_ = 0.0;
    due_ = t;
}

// Silences start at every multiple of `every_` after the start.
void SimPacer::skipSilence()
{
    if (every_ <= 0.0)
        return;
    double k = std::floor(due_ / every_);
    if (k >= 1.0 && due_ - k * every_ < silence_)
        restartAt(k * every_ + silence_);
}
