/*
 * Watches the held level (or a watched Leq) for a stretch above the limit, reports each alarm
 * through a start and an end callback, and formats ended alarms as CSV rows. Readings, Leq updates
 * and time all first advance the held level, which passes each piece it completes to addPiece.
 * addPiece moves the state from Idle to Pending to Active and gathers Lmax and energy from valid
 * pieces. configure, a gap, a vanished device and a clock step each end an alarm in progress
 * through end.
 */
#include "alarm.h"

#include <cmath>

#include "figures.h"
#include "levelstats.h"

// Example: 85.0 gives 850 and a hysteresis of 1.0 gives 10, so the release is 840.
int LimitTenths(double db) { return int(std::lround(db * 10.0)); }

void LimitAlarm::configure(const AlarmSettings &settings, int64_t nowMs)
{
    // Pieces up to nowMs are judged under the old settings before they change.
    advance(nowMs);
    if (state_ == State::Active)
        end(nowMs);
    state_ = State::Idle;
    settings_ = settings;
    limitTenths_ = LimitTenths(settings.limitDb);
    // With 850 and 840, an alarm ends only once the value is below 84.0 dB.
    releaseTenths_ = limitTenths_ - LimitTenths(settings.hysteresisDb);
    minDurationMs_ = int64_t(settings.minDurationS) * 1000;
}

void LimitAlarm::setEndedListener(AlarmEndedFn fn, void *user)
{
    listener_ = fn;
    listenerUser_ = user;
}

void LimitAlarm::setStartedListener(AlarmStartedFn fn, void *user)
{
    startedListener_ = fn;
    startedUser_ = user;
}

void LimitAlarm::onReading(const Reading &r)
{
    if (r.quantity != Quantity::Level)
        return;
    advance(r.timeMs);
    held_.take(r);
}

void LimitAlarm::onLeq(int64_t nowMs, bool valid, double leqDb)
{
    advance(nowMs);
    leqValid_ = valid;
    leqDb_ = leqDb;
}

void LimitAlarm::advance(int64_t nowMs)
{
    held_.advance(nowMs, [this](const LevelPiece &p) { addPiece(p); });
}

void LimitAlarm::onDeviceVanished(int64_t nowMs)
{
    advance(nowMs);
    // The held level is dropped so that no piece covers the time without a device.
    held_.drop();
    if (state_ == State::Active)
        end(nowMs);
    state_ = State::Idle;
}

void LimitAlarm::onClockStepped(int64_t lastMs, int64_t nowMs)
{
    onDeviceVanished(lastMs);
    // The held level restarts at nowMs, so the stepped span never becomes a piece.
    held_.restart(nowMs);
}

void LimitAlarm::addPiece(const LevelPiece &p)
{
    if (!settings_.enabled)
        return;
    // A gap ends an active alarm and also abandons a pending one.
    if (p.kind == HeldKind::Gap) {
        if (state_ == State::Active)
            end(p.fromMs);
        state_ = State::Idle;
        return;
    }
    // The value compared with the limit during this piece, in tenths (the
    // Leq as a fraction of tenths, so that only a true excess counts).
    bool known;
    double tenths;
    if (settings_.source == AlarmSource::Level) {
        known = p.kind == HeldKind::Valid;
        tenths = p.tenths;
    } else {
        known = leqValid_;
        // Kept fractional: an Leq of 85.04 dB is 850.4 and counts as above 850, while 85.0 does
        // not.
        tenths = leqDb_ * 10.0;
    }
    // A value between release and limit is neither: an active alarm goes on, a pending one falls
    // back to Idle.
    const bool above = known && tenths > limitTenths_;
    const bool below = known && tenths < releaseTenths_;

    if (state_ == State::Active && below) {
        end(p.fromMs);
        state_ = State::Idle;
    }
    if (state_ == State::Idle && above) {
        state_ = State::Pending;
        startMs_ = p.fromMs;
        maxTenths_ = 0;
        energy_ = 0.0;
        validMs_ = 0;
    } else if (state_ == State::Pending && !above) {
        // Not above all along: no alarm (an unknown value does not count).
        state_ = State::Idle;
    }
    if (state_ == State::Idle)
        return;
    if (p.kind == HeldKind::Valid) {
        const int64_t ms = p.toMs - p.fromMs;
        // The first valid piece sets Lmax; later ones can only raise it.
        maxTenths_ = validMs_ == 0 ? p.tenths : std::max(maxTenths_, p.tenths);
        energy_ += double(ms) * LevelEnergy(p.tenths);
        validMs_ += ms;
    }
    // Example: start 10000, minimum 1000 ms, a piece ending at 11000 confirms the alarm; a minimum
    // of 0 confirms it on the first piece above.
    if (state_ == State::Pending && p.toMs - startMs_ >= minDurationMs_) {
        state_ = State::Active;
        if (startedListener_) {
            AlarmEvent e = current();
            e.endMs = p.toMs;
            startedListener_(e, startedUser_);
        }
    }
}

AlarmEvent LimitAlarm::current() const
{
    AlarmEvent e;
    e.startMs = startMs_;
    e.endMs = held_.doneMs();
    e.limitDb = limitTenths_ / 10.0;
    if (validMs_ > 0) {
        e.hasLevel = true;
        e.lmaxDb = maxTenths_ / 10.0;
        // The valid-time-weighted mean of LevelEnergy, back in decibels.
        e.leqDb = 10.0 * std::log10(energy_ / double(validMs_));
    }
    return e;
}

void LimitAlarm::end(int64_t atMs)
{
    AlarmEvent e = current();
    e.endMs = atMs;
    // Idle before the listener runs, so it sees no alarm active.
    state_ = State::Idle;
    if (listener_)
        listener_(e, listenerUser_);
}

const char *AlarmEventCsvHeader() { return "start_utc,end_utc,duration_s,lmax_db,leq_db,limit_db"; }

std::string FormatAlarmEventCsvRow(const AlarmEvent &e)
{
    std::string row = FormatUtcMs(e.startMs);
    row += ',';
    row += FormatUtcMs(e.endMs);
    row += ',';
    // Example: 2500 ms is written as 2.500.
    AppendFixed(row, (e.endMs - e.startMs) / 1000.0, 3);
    row += ',';
    // The separators are written either way, so the columns stay aligned when Lmax and Leq are
    // empty.
    if (e.hasLevel)
        AppendFixed(row, e.lmaxDb, 1);
    row += ',';
    if (e.hasLevel)
        AppendFixed(row, e.leqDb, 1);
    row += ',';
    AppendFixed(row, e.limitDb, 1);
    return row;
}
