// The rolling Leq: at every whole UTC second t, the energy of the valid
// level held in (t - W, t] over the time it held there, W the window (15 min
// by default). A window in which a valid level held for less than half of W
// has no level: too little was measured to stand for the whole window.
// Kept per second of the window, so a piece costs O(1) and a passing second
// O(1) (amortised), in memory O(W).
#ifndef ROLLINGLEVEL_H
#define ROLLINGLEVEL_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "heldlevel.h"

struct RollingFigures {
    int64_t atMs = 0;    // the whole UTC second the window ends at
    double validS = 0.0; // time a valid level held in the window
    bool hasLevel = false;
    double leqDb = 0.0;
};

class RollingLevel {
public:
    // windowS at least 1.
    explicit RollingLevel(int windowS = 900);
    int windowS() const { return windowS_; }
    // Forgets every piece (a new run).
    void clear();

    // One piece of the held level, in time order; fn(const RollingFigures &)
    // for every whole second the piece reaches, in order.
    template <class Fn>
    void add(const LevelPiece &p, Fn &&onSecond)
    {
        if (!started_)
            start(p.fromMs);
        for (;;) {
            const int64_t secondEnd = (second_ + 1) * 1000;
            const int64_t from = std::max(p.fromMs, secondEnd - 1000);
            const int64_t to = std::min(p.toMs, secondEnd);
            if (p.kind == HeldKind::Valid && to > from)
                addValid(p.tenths, to - from);
            if (p.toMs < secondEnd)
                return;
            onSecond(closeSecond());
            if (p.toMs == secondEnd)
                return;
        }
    }
    void add(const LevelPiece &p)
    {
        add(p, [](const RollingFigures &) {});
    }
    // The window at the latest whole second reached (no level before the
    // first one).
    const RollingFigures &latest() const { return latest_; }

private:
    void start(int64_t ms);
    void addValid(int tenths, int64_t ms);
    void addToWindow(double energy);
    const RollingFigures &closeSecond();

    int windowS_;
    bool started_ = false;
    int64_t second_ = 0; // the second being filled: [second_, second_ + 1) s
    size_t slot_ = 0;    // its place in the ring
    // Per second of the window and the one being filled, a ring: valid ms
    // and their energy (ms 10^(L/10)); the window's sums are those of the
    // seconds before the one being filled.
    std::vector<int32_t> validMs_;
    std::vector<double> energy_;
    int64_t windowValidMs_ = 0;
    // The window's energy, summed with the rounding each step loses kept
    // apart (Neumaier): a loud second leaving a quiet window takes none of
    // the quiet seconds' energy with it.
    double windowEnergy_ = 0.0, windowEnergyLost_ = 0.0;
    int secondsSinceSum_ = 0;
    RollingFigures latest_;
};

#endif
