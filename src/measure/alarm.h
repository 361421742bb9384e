// The limit alarm: a level (or the running interval's Leq, or the rolling
// Leq) above the limit
// for at least the minimum duration is an alarm; it ends when the value falls
// below the limit minus the hysteresis. An alarm starts at the time the value
// first went above the limit, not when the minimum duration confirmed it: the
// operator wants to know when the loud event began, and its Lmax and Leq
// cover the whole event. An ended alarm is one row of the events file.
#ifndef ALARM_H
#define ALARM_H

#include <cstdint>
#include <string>

#include "heldlevel.h"
#include "reading.h"
#include "readinglistener.h"

enum class AlarmSource : uint8_t { Level, IntervalLeq, RollingLeq };

struct AlarmSettings {
    bool enabled = false;
    double limitDb = 85.0; // 30.0..140.0, tenths
    AlarmSource source = AlarmSource::Level;
    double hysteresisDb = 1.0; // 0.0..20.0, tenths
    int minDurationS = 1;      // 0..3600
};

// A limit (or hysteresis) in decibels as the tenths the readings are
// compared with: a level equal to the limit is not above it, whatever binary
// fractions would say.
int LimitTenths(double db);

// An alarm, ended or still going (endMs: the time reached so far).
struct AlarmEvent {
    int64_t startMs = 0, endMs = 0; // UTC
    double limitDb = 0.0;
    // Lmax and Leq of the valid level readings held during the alarm.
    bool hasLevel = false;
    double lmaxDb = 0.0, leqDb = 0.0;
};

typedef void (*AlarmEndedFn)(const AlarmEvent &event, void *user);
typedef void (*AlarmStartedFn)(const AlarmEvent &event, void *user);

class LimitAlarm : public ReadingListener {
public:
    // Applies the settings from nowMs on; an alarm in progress ends at nowMs
    // (with the limit it had), and the watch starts afresh.
    void configure(const AlarmSettings &settings, int64_t nowMs);
    // Called for every ended alarm, in order.
    void setEndedListener(AlarmEndedFn fn, void *user);
    // Called when the minimum duration confirms an alarm, with the alarm so
    // far (its startMs: when the value went above the limit).
    void setStartedListener(AlarmStartedFn fn, void *user);

    // Every decoded reading, in arrival order (peaks are ignored).
    void onReading(const Reading &r) override;
    // The watched Leq (the running interval's or the rolling one), whenever
    // it changes; it holds until the next call. Compared only with the Leq
    // sources.
    void onLeq(int64_t nowMs, bool valid, double leqDb);
    // Passes time: a pending alarm starts once the minimum duration is over.
    void advance(int64_t nowMs);
    void onAdvance(int64_t nowMs) override { advance(nowMs); }
    // The held level ends: an alarm in progress ends here, since nothing
    // measured says it goes on.
    void onDeviceVanished(int64_t nowMs) override;
    // Communication stopped: the same.
    void stop(int64_t nowMs) { onDeviceVanished(nowMs); }
    // The wall clock stepped: an alarm in progress ends at lastMs, as at a
    // vanished device, and the watch goes on from nowMs.
    void onClockStepped(int64_t lastMs, int64_t nowMs) override;

    bool active() const { return state_ == State::Active; }
    // The alarm in progress so far; meaningful while active().
    AlarmEvent current() const;

private:
    enum class State : uint8_t { Idle, Pending, Active };

    void addPiece(const LevelPiece &p);
    void end(int64_t atMs);

    AlarmSettings settings_;
    int limitTenths_ = 850, releaseTenths_ = 840; // above: > limit; ends: < release
    int64_t minDurationMs_ = 1000;
    AlarmEndedFn listener_ = nullptr;
    void *listenerUser_ = nullptr;
    AlarmStartedFn startedListener_ = nullptr;
    void *startedUser_ = nullptr;

    HeldLevel held_;
    bool leqValid_ = false;
    double leqDb_ = 0.0;

    State state_ = State::Idle;
    int64_t startMs_ = 0; // when the value went above the limit
    // The valid level held since startMs_.
    int maxTenths_ = 0;
    double energy_ = 0.0;
    int64_t validMs_ = 0;
};

// "start_utc,end_utc,duration_s,lmax_db,leq_db,limit_db"
const char *AlarmEventCsvHeader();
// One row in the header's columns, without the line end: times as
// FormatUtcMs, seconds with three decimals, decibels with one; an alarm with
// no valid level leaves Lmax and Leq empty.
std::string FormatAlarmEventCsvRow(const AlarmEvent &e);

#endif
