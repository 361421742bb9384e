// A calibration check: with a calibrator's tone on the microphone, the Leq
// the meter shows over the next CheckMs, to write beside the calibrator's
// reference level as a `calibration` marker. The level is held by the
// engine's one rule, and the check follows it all the time, so a level
// reading that arrived before the check's start counts from the start on.
// A listener of the acquisition's readings like the session; no clock of
// its own.
#ifndef CALIBRATIONCHECK_H
#define CALIBRATIONCHECK_H

#include <cstdint>

#include "figures.h"
#include "heldlevel.h"
#include "levelstats.h"
#include "markers.h"
#include "readinglistener.h"

class CalibrationCheck : public ReadingListener {
public:
    static const int64_t CheckMs = 10000;

    // Measures [nowMs, nowMs + CheckMs) against a calibrator of referenceDb;
    // a check going on starts afresh.
    void start(int64_t nowMs, double referenceDb);
    // Drops the check going on (the measurement stopped).
    void cancel() { state_ = State::Idle; }
    // Forgets everything held: a new run starts at nowMs.
    void restart(int64_t nowMs);

    bool running() const { return state_ == State::Measuring; }
    // The check's span has passed: figures() are final until the next start.
    bool finished() const { return state_ == State::Finished; }
    int64_t endMs() const { return startMs_ + CheckMs; }
    // The span's figures up to the time passed so far.
    SpanFigures figures() const { return stats_.figures(startMs_, startMs_ + CheckMs); }
    // The finished check as a calibration marker; false when no valid level
    // held in its span (nothing measured to compare).
    bool marker(Marker *out) const;

    void onReading(const Reading &r) override;
    void onAdvance(int64_t nowMs) override;
    void onDeviceVanished(int64_t nowMs) override;

private:
    enum class State { Idle, Measuring, Finished };
    bool inSpan(int64_t ms) const { return ms >= startMs_ && ms < startMs_ + CheckMs; }

    State state_ = State::Idle;
    int64_t startMs_ = 0;
    double referenceDb_ = 0.0;
    HeldLevel held_;
    LevelStats stats_;
};

#endif
