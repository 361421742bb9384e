// The level as the engine holds it, as pieces of time: a level reading holds
// from its arrival until the next level reading, at most HoldMs; the time
// beyond is a gap. The session's statistics, the level history and the alarm
// all hold levels by this one rule, so what they show agrees.
#ifndef HELDLEVEL_H
#define HELDLEVEL_H

#include <algorithm>
#include <cstdint>

#include "reading.h"

enum class HeldKind : uint8_t { Valid, OutOfRange, Gap };

// A stretch [fromMs, toMs) of one held level; tenths only when Valid.
struct LevelPiece {
    int64_t fromMs, toMs;
    HeldKind kind;
    int tenths;
};

class HeldLevel {
public:
    // Passes time up to nowMs and hands each piece of constant level to
    // fn(const LevelPiece &), in time order. The first call only sets the
    // start; a time before the last one passes no time (a wall clock set back).
    template <class Fn>
    void advance(int64_t nowMs, Fn &&fn)
    {
        if (!started_) {
            started_ = true;
            doneMs_ = nowMs;
            return;
        }
        while (doneMs_ < nowMs) {
            const bool holding = kind_ != HeldKind::Gap && doneMs_ < heldUntilMs_;
            const int64_t to = holding ? std::min(nowMs, heldUntilMs_) : nowMs;
            fn(LevelPiece{doneMs_, to, holding ? kind_ : HeldKind::Gap, tenths_});
            doneMs_ = to;
        }
    }
    // Starts afresh at nowMs with nothing held (a new run).
    void restart(int64_t nowMs)
    {
        *this = HeldLevel();
        started_ = true;
        doneMs_ = nowMs;
    }
    // A level reading arrives; call advance(r.timeMs, ...) first.
    void take(const Reading &r);
    // The held level ends now (the device vanished, communication stopped).
    void drop() { kind_ = HeldKind::Gap; }
    int64_t doneMs() const { return doneMs_; }
    // A level (valid or not) is still held after the time passed so far, and
    // its hold reaches nowMs.
    bool holdsAt(int64_t nowMs) const
    {
        return kind_ != HeldKind::Gap && doneMs_ < heldUntilMs_ && nowMs <= heldUntilMs_;
    }

private:
    bool started_ = false;
    int64_t doneMs_ = 0, heldUntilMs_ = 0;
    HeldKind kind_ = HeldKind::Gap;
    int tenths_ = 0;
};

#endif
