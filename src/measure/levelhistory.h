// The level of the last 24 hours, second by second, for a level-vs-time plot:
// per wall-clock second the lowest and highest valid level held in it, its
// energy, and the highest valid peak. 86,400 slots allocated once; a slot is
// reused when its second comes round again the next day.
#ifndef LEVELHISTORY_H
#define LEVELHISTORY_H

#include <cstdint>
#include <memory>

#include "heldlevel.h"
#include "reading.h"
#include "readinglistener.h"

// One pixel column of a plot: empty (has nothing) where nothing was measured.
struct HistoryColumn {
    bool hasLevel = false;
    double minDb = 0.0, maxDb = 0.0, leqDb = 0.0;
    bool hasPeak = false;
    double peakDb = 0.0;
};

class LevelHistory : public ReadingListener {
public:
    static const int Seconds = 86400;

    LevelHistory();
    LevelHistory(const LevelHistory &) = delete;
    LevelHistory &operator=(const LevelHistory &) = delete;

    // Every decoded reading, in arrival order (level and peak).
    void onReading(const Reading &r) override;
    // Accounts the held level up to nowMs (each tick, before a paint).
    void advance(int64_t nowMs);
    void onAdvance(int64_t nowMs) override { advance(nowMs); }
    // The held level ends here.
    void onDeviceVanished(int64_t nowMs) override;

    // The span [t0Ms, t1Ms) in n columns of equal time. A column shows every
    // second that overlaps it: with more seconds than columns it sums several,
    // with fewer each second fills all the columns it spans, so a line never
    // breaks between two measured seconds.
    void decimate(int64_t t0Ms, int64_t t1Ms, HistoryColumn *columns, int n) const;

private:
    struct Slot {
        int64_t second = INT64_MIN; // the UTC second the slot holds
        double energy = 0.0;        // sum of ms x 10^(L/10) of valid levels
        int32_t validMs = 0;        // time held by valid levels
        int16_t minTenths = 0, maxTenths = 0, peakTenths = -1; // -1: no peak
    };

    Slot &slotFor(int64_t second);
    void addPiece(const LevelPiece &p);

    std::unique_ptr<Slot[]> slots_;
    HeldLevel held_;
};

#endif
