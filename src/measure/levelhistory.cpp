/*
 * Keeps per-second slots in a ring indexed by the UTC second modulo 86,400. Each reading first
 * advances a HeldLevel to its time, so the time before it is booked under the level that was held
 * until then. Each valid piece is then split at whole seconds into slots. A peak goes to the slot
 * of the time passed so far. decimate() reads the slots back and sums them into columns of equal
 * time.
 */
#include "levelhistory.h"

#include <algorithm>
#include <cmath>

namespace {

// Floors to the second: -1 ms is second -1 and -1001 ms is second -2, where division would
// truncate toward 0.
int64_t SecondOf(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

// 10^(L/10), with L = tenths / 10.
double Power(int tenths) { return std::pow(10.0, tenths / 100.0); }

} // namespace

LevelHistory::LevelHistory() : slots_(new Slot[Seconds]) {}

LevelHistory::Slot &LevelHistory::slotFor(int64_t second)
{
    int64_t index = second % Seconds;
    if (index < 0)
        index += Seconds;
    Slot &s = slots_[index];
    // A slot that holds another second is from an earlier day, so it starts afresh.
    if (s.second != second)
        s = Slot{second};
    return s;
}

void LevelHistory::addPiece(const LevelPiece &p)
{
    if (p.kind != HeldKind::Valid)
        return;
    const double power = Power(p.tenths);
    // A piece from 1500 to 3200 ms is split at whole seconds into [1500, 2000), [2000, 3000) and
    // [3000, 3200), for seconds 1, 2 and 3.
    for (int64_t from = p.fromMs; from < p.toMs;) {
        const int64_t second = SecondOf(from);
        const int64_t to = std::min(p.toMs, (second + 1) * 1000);
        Slot &s = slotFor(second);
        // The first valid time in a slot sets its range, since the zeros a slot starts with are no
        // level.
        if (s.validMs == 0) {
            s.minTenths = s.maxTenths = int16_t(p.tenths);
        } else {
            s.minTenths = std::min(s.minTenths, int16_t(p.tenths));
            s.maxTenths = std::max(s.maxTenths, int16_t(p.tenths));
        }
        s.validMs += int32_t(to - from);
        s.energy += double(to - from) * power;
        from = to;
    }
}

void LevelHistory::advance(int64_t nowMs)
{
    held_.advance(nowMs, [this](const LevelPiece &p) { addPiece(p); });
}

void LevelHistory::onReading(const Reading &r)
{
    // Advancing first books the time up to this reading under the level held before it.
    advance(r.timeMs);
    if (r.quantity == Quantity::Level) {
        held_.take(r);
    } else if (r.flag == ReadingFlag::Valid) {
        // A peak belongs to the second it arrived in (the time passed so far).
        Slot &s = slotFor(SecondOf(held_.doneMs()));
        s.peakTenths = std::max(s.peakTenths, int16_t(r.tenths));
    }
}

void LevelHistory::onDeviceVanished(int64_t nowMs)
{
    // The time up to now is booked with the old level before the hold ends.
    advance(nowMs);
    held_.drop();
}

void LevelHistory::decimate(int64_t t0Ms, int64_t t1Ms, HistoryColumn *columns, int n) const
{
    const int64_t span = t1Ms - t0Ms;
    for (int c = 0; c < n; ++c) {
        HistoryColumn &col = columns[c];
        col = HistoryColumn();
        // The bounds are integer: 0 to 10,000 ms in 4 columns gives 0, 2500, 5000, 7500 and
        // 10,000. Second 2 overlaps columns 0 and 1, so it counts in both.
        const int64_t from = t0Ms + span * c / n;
        const int64_t to = t0Ms + span * (c + 1) / n;
        if (to <= from)
            continue;
        double energy = 0.0;
        int64_t validMs = 0;
        int minTenths = 0, maxTenths = 0, peakTenths = -1;
        for (int64_t second = SecondOf(from); second <= SecondOf(to - 1); ++second) {
            int64_t index = second % Seconds;
            if (index < 0)
                index += Seconds;
            const Slot &s = slots_[index];
            // A slot holding another second has nothing for this day, so it is skipped.
            if (s.second != second)
                continue;
            peakTenths = std::max(peakTenths, int(s.peakTenths));
            if (s.validMs == 0)
                continue;
            minTenths = validMs == 0 ? s.minTenths : std::min(minTenths, int(s.minTenths));
            maxTenths = validMs == 0 ? s.maxTenths : std::max(maxTenths, int(s.maxTenths));
            validMs += s.validMs;
            energy += s.energy;
        }
        if (validMs > 0) {
            col.hasLevel = true;
            col.minDb = minTenths / 10.0;
            col.maxDb = maxTenths / 10.0;
            // The energy over the valid time is the time-weighted mean of 10^(L/10), turned back
            // into dB.
            col.leqDb = 10.0 * std::log10(energy / double(validMs));
        }
        if (peakTenths >= 0) {
            col.hasPeak = true;
            col.peakDb = peakTenths / 10.0;
        }
    }
}
