#include "simpacer.h"

#include <cmath>

namespace {
const double kMaxLag = 0.25; // seconds behind schedule that are still made up
}

SimPacer::SimPacer(const SimOptions &opts) : every_(opts.silenceEvery), silence_(opts.silenceFor)
{
    if (opts.baud != 0)
        perByte_ = double(opts.bitsPerChar) / double(opts.baud);
    else
        perMessage_ = 1.0 / opts.rate;
}

void SimPacer::advance(std::size_t bytes)
{
    due_ += perByte_ > 0.0 ? perByte_ * double(bytes) : perMessage_;
    skipSilence();
}

void SimPacer::catchUp(double now)
{
    if (now - due_ > kMaxLag) {
        due_ = now;
        skipSilence();
    }
}

// Silences start at every multiple of `every_` after the start.
void SimPacer::skipSilence()
{
    if (every_ <= 0.0)
        return;
    double k = std::floor(due_ / every_);
    if (k >= 1.0 && due_ - k * every_ < silence_)
        due_ = k * every_ + silence_;
}
