/*
 * Tracks a venue's limit over UTC-aligned blocks. add sums the energy of valid held levels in the
 * current block, starting a fresh block whenever a piece reaches the block's end. figures turns
 * that energy, the limit and a rolling Leq into the level still allowed and a projected block Leq.
 * Pieces must arrive in time order.
 */
#include "venuebudget.h"

#include <algorithm>
#include <cmath>

#include "alarm.h"
#include "blockclock.h"
#include "levelstats.h"

VenueBudget::VenueBudget(const VenueLimit &limit)
    : limit_(limit), limitEnergy_(std::pow(10.0, limit.limitDb / 10.0))
{
    limit_.blockS = std::clamp(limit.blockS, int(MinIntervalS), int(MaxIntervalS));
}

void VenueBudget::add(const LevelPiece &p)
{
    if (!started_) {
        started_ = true;
        // The block the run starts in, as blockclock aligns it.
        const int64_t dayStart = UtcDayStartMs(p.fromMs);
        const int64_t blockMs = int64_t(limit_.blockS) * 1000;
        // Floors the offset from UTC midnight to a whole block: with 900 s blocks, a first piece
        // at 00:20:30 starts the block at 00:15:00, so the earlier minutes count as silent.
        startBlock(dayStart + (p.fromMs - dayStart) / blockMs * blockMs,
                   NextBlockEndMs(p.fromMs, limit_.blockS));
    }
    for (;;) {
        const int64_t from = std::max(p.fromMs, blockStartMs_);
        const int64_t to = std::min(p.toMs, blockEndMs_);
        if (p.kind == HeldKind::Valid && to > from)
            energy_ += double(to - from) * LevelEnergy(p.tenths);
        if (p.toMs < blockEndMs_)
            break;
        // A piece that ends exactly at a block's end still opens the next block, so figures then
        // describes an empty new block.
        startBlock(blockEndMs_, NextBlockEndMs(blockEndMs_, limit_.blockS));
    }
    doneMs_ = p.toMs;
}

void VenueBudget::setLimitDb(double limitDb)
{
    limit_.limitDb = limitDb;
    limitEnergy_ = std::pow(10.0, limitDb / 10.0);
}

void VenueBudget::startBlock(int64_t startMs, int64_t endMs)
{
    blockStartMs_ = startMs;
    blockEndMs_ = endMs;
    energy_ = 0.0;
}

BudgetFigures VenueBudget::figures(const RollingFigures &rolling) const
{
    BudgetFigures f;
    if (!started_)
        return f;
    f.blockStartMs = blockStartMs_;
    f.blockEndMs = blockEndMs_;
    f.goneS = (doneMs_ - blockStartMs_) / 1000.0;
    f.energyPa2s = energy_ / 1000.0 * RefPressureSquaredPa2;
    // Energies in s 10^(L/10): the block's whole allowance, what is used.
    const double blockS = (blockEndMs_ - blockStartMs_) / 1000.0;
    const double used = energy_ / 1000.0;
    // Spreading the energy left over the remaining seconds gives allowedDb: with 900 s at a 100 dB
    // limit and nothing used, left / restS is 10^10, which is 100 dB.
    const double left = blockS * limitEnergy_ - used;
    const double restS = blockS - f.goneS;
    f.hasAllowed = left > 0.0;
    if (f.hasAllowed)
        f.allowedDb = 10.0 * std::log10(left / restS);
    f.hasProjection = rolling.hasLevel;
    if (f.hasProjection) {
        f.projectedDb =
            10.0 * std::log10((used + restS * std::pow(10.0, rolling.leqDb / 10.0)) / blockS);
        f.projectionAbove = std::lround(f.projectedDb * 10.0) > LimitTenths(limit_.limitDb);
    }
    return f;
}
