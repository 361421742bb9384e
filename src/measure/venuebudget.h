// A venue's limit on the Leq of fixed blocks (15 min by default, aligned to
// UTC as the recording blocks are): how loud the rest of the running block
// may still be, and where the block ends if the rolling level goes on. The
// time of the block before the run, and any gap in it, counts as silent.
#ifndef VENUEBUDGET_H
#define VENUEBUDGET_H

#include <cstdint>

#include "heldlevel.h"
#include "rollinglevel.h"

struct VenueLimit {
    double limitDb = 100.0;
    int blockS = 900; // 1..86400 (clamped)
};

struct BudgetFigures {
    int64_t blockStartMs = 0, blockEndMs = 0; // UTC, the block's aligned bounds
    double goneS = 0.0;                       // time since the block's start
    double energyPa2s = 0.0;                  // of the valid levels held in the block so far
    // The level the rest of the block may hold and still meet the limit:
    // none when the block's energy already reaches it.
    bool hasAllowed = false;
    double allowedDb = 0.0;
    // The block's Leq if the rolling level holds to the block's end; none
    // while the rolling level has none.
    bool hasProjection = false;
    double projectedDb = 0.0;
    // The projection passes the limit, compared in tenths as the alarm compares.
    bool projectionAbove = false;
};

class VenueBudget {
public:
    explicit VenueBudget(const VenueLimit &limit = VenueLimit());
    // One piece of the held level, in time order; a block whose end the
    // piece reaches is over, and the next one starts there.
    void add(const LevelPiece &p);
    // A new limit from now on; the block's energy so far stays.
    void setLimitDb(double limitDb);
    // At the end of the latest piece; all zero before the first.
    BudgetFigures figures(const RollingFigures &rolling) const;

private:
    void startBlock(int64_t startMs, int64_t endMs);

    VenueLimit limit_;
    double limitEnergy_; // 10^(limit/10)
    bool started_ = false;
    int64_t blockStartMs_ = 0, blockEndMs_ = 0, doneMs_ = 0;
    double energy_ = 0.0; // ms 10^(L/10) of the block so far
};

#endif
