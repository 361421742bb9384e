// The recorder's loop: sleeps on the port until input, the next deadline of
// the measurement or a wake-up; hands each read's records to the acquisition
// with the read's UTC time, which stamps them and gives the readings to the
// session and the other reading listeners; notices a device that vanishes and
// comes back. What the run produces goes to listeners (standard output and
// error, and a publisher), so a new consumer is one more listener.
#ifndef RECORDER_H
#define RECORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition.h"
#include "figures.h"
#include "kdrtrans.h"
#include "measuresession.h"
#include "readinglistener.h"

// The run's events besides its readings (those go to ReadingListeners). Every
// call comes from the recorder's one thread, in the order of events.
class RecorderListener {
public:
    virtual ~RecorderListener() = default;
    // The run started at startMs (UTC); the port is open.
    virtual void onStart(int64_t /*startMs*/) {}
    // Each closed block, in order, the one cut short by the end included.
    virtual void onBlock(const SpanFigures & /*block*/) {}
    // Each ended local hour and day with any reading, the ones cut short by
    // the end included (the hour's row starts at the run's start when it
    // started in it).
    virtual void onHour(const HourFigures & /*hour*/) {}
    virtual void onDay(const DayFigures & /*day*/) {}
    // The device vanished (present false) or came back.
    virtual void onDevice(bool /*present*/, int64_t /*nowMs*/) {}
    // The wall clock stepped by stepMs (its time passed minus the monotonic
    // clock's, signed) between the looks at lastMs and nowMs: a break in the
    // run, whose block closed at lastMs (onBlock came first).
    virtual void onClockStep(int64_t /*lastMs*/, int64_t /*nowMs*/, int64_t /*stepMs*/) {}
    // Recording to files stopped by a fault; the run goes on.
    virtual void onRecordingStopped(const std::string & /*why*/) {}
    // Once, after the last block: the whole run.
    virtual void onRunEnd(const SpanFigures & /*run*/) {}
    // Once, after onRunEnd: the exposure over the run.
    virtual void onExposure(const ExposureFigures & /*exposure*/) {}
};

// The wall clock's time passed and the monotonic clock's differ by more than
// this between two looks: the wall clock was stepped (set by hand, by the
// network after a boot on a stale clock, or the machine slept).
const int64_t ClockStepMs = 2000;

class Recorder {
public:
    // handle: an open device (the device link's serial interface).
    explicit Recorder(tagKDRDeviceHandle *handle);

    void addListener(RecorderListener *listener) { listeners_.push_back(listener); }
    // Hears every reading, time passing and the device vanishing, after the
    // session, in the order added.
    void addReadingListener(ReadingListener *listener) { acquisition_.addListener(listener); }
    // Starts the measurement now; false with the reason when the record
    // folder cannot be written. With a limit, each ended alarm is a row of
    // the events file while recording.
    bool start(const MeasureOptions &opts, std::string *error);
    // Reads until wakeFd becomes readable (or a signal interrupts the wait),
    // until durationMs (0: no limit) has passed, or until waiting on the port
    // fails. True when it ended for the first two reasons.
    bool run(int wakeFd, uint64_t durationMs);
    // Closes the cut-short block and the files, and reports the whole run.
    void stop();

    const MeasureSession &session() const { return session_; }
    // The monotonic clock at the latest look, in ms: what paces publishing,
    // which a step of the wall clock must not hold up.
    uint64_t monotonicMs() const { return monoMs_; }
    // The monotonic clock it reads, in ms (CLOCK_MONOTONIC unless set):
    // tests set one of their own, to step the wall clock against it.
    typedef uint64_t (*MonotonicFn)();
    void setMonotonicClock(MonotonicFn fn) { monotonic_ = fn; }

private:
    static void blockClosed(const SpanFigures &block, void *self);
    static void hourEnded(const HourFigures &hour, void *self);
    static void dayEnded(const DayFigures &day, void *self);
    static void alarmEnded(const AlarmEvent &event, void *self);
    // Every look at the clocks: the wall clock's time, returned, and the
    // monotonic clock's, in monoMs_. A step of the wall clock since the last
    // look breaks the run there.
    int64_t lookAtClocks();
    int readPort(); // the number of records read
    void checkDevice(int64_t nowMs);
    void checkRecording();

    tagKDRDeviceHandle *handle_;
    std::vector<RecorderListener *> listeners_;
    MeasureSession session_;
    Acquisition acquisition_;
    bool devicePresent_ = true;
    bool recording_ = false;
    int lastBatch_ = 0;       // records of the latest read
    uint64_t lastReadMs_ = 0; // its monotonic time
    MonotonicFn monotonic_;
    int64_t lastWallMs_ = 0; // the wall clock at the latest look
    uint64_t monoMs_ = 0;    // the monotonic clock at the latest look
};

#endif
