/*
 * Measures the held level over a fixed span into LevelStats, while following every reading even
 * when no check runs. Each piece the held level completes is clipped to the span and added as
 * level or out-of-range time; counts and peaks are added while the held time lies in the span. The
 * check finishes once held time reaches the span's end.
 */
#include "calibrationcheck.h"

#include <algorithm>

void CalibrationCheck::start(int64_t nowMs, double referenceDb)
{
    onAdvance(nowMs); // the time before belongs to no check
    // Pieces before doneMs were already passed on; example: doneMs 5000, nowMs 4900 starts the
    // span at 5000.
    startMs_ = std::max(nowMs, held_.doneMs());
    referenceDb_ = referenceDb;
    stats_.clear();
    state_ = State::Measuring;
}

void CalibrationCheck::restart(int64_t nowMs)
{
    state_ = State::Idle;
    held_.restart(nowMs);
}

bool CalibrationCheck::marker(Marker *out) const
{
    const SpanFigures f = figures();
    if (!finished() || !f.hasLevel)
        return false;
    out->startMs = f.startMs;
    out->endMs = f.endMs;
    out->kind = MarkerKind::Calibration;
    out->text.clear();
    out->referenceDb = referenceDb_;
    out->measuredDb = f.leqDb;
    return true;
}

void CalibrationCheck::onReading(const Reading &r)
{
    onAdvance(r.timeMs);
    // A reading stamped before the time passed counts then, as in the session.
    if (r.quantity == Quantity::Level) {
        held_.take(r);
        if (running() && inSpan(held_.doneMs())) {
            // The level goes in with no duration; its time comes from the pieces.
            stats_.countReading(r.flag == ReadingFlag::Under, r.flag == ReadingFlag::Over);
            if (r.flag == ReadingFlag::Valid)
                stats_.addLevel(r.tenths, 0);
        }
    } else if (running() && inSpan(held_.doneMs()) && r.flag == ReadingFlag::Valid) {
        stats_.addPeak(r.tenths);
    }
}

void CalibrationCheck::onAdvance(int64_t nowMs)
{
    held_.advance(nowMs, [this](const LevelPiece &p) {
        if (!running())
            return;
        // Example: a piece 8000–12000 against a span 10000–20000 adds 2000 ms.
        const int64_t from = std::max(p.fromMs, startMs_);
        const int64_t to = std::min(p.toMs, endMs());
        if (to <= from)
            return;
        if (p.kind == HeldKind::Valid)
            stats_.addLevel(p.tenths, to - from);
        else if (p.kind == HeldKind::OutOfRange)
            stats_.addOutOfRangeTime(to - from);
    });
    // After this, running() is false, so later pieces and readings add nothing.
    if (running() && held_.doneMs() >= endMs())
        state_ = State::Finished;
}

void CalibrationCheck::onDeviceVanished(int64_t nowMs)
{
    onAdvance(nowMs);
    held_.drop();
}
