#include "recorder.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

#include "kdrwser.h"
#include "utcclock.h"

namespace {

// The longest sleep: the wall clock may be stepped (a board without a
// real-time clock sets it from the network after boot), and the deadlines
// are wall-clock times, so they are looked at again at least this often.
const int64_t kMaxSleepMs = 1000;

// While the instrument talks, reads are at least this far apart: one wake-up
// then collects several messages instead of one (a wake-up costs several
// system calls). The port holds what arrives meanwhile. The same span as the
// acquisition spreads a read's records over, so the readings of a talking
// instrument are stamped evenly over the time between reads.
const uint64_t kReadGapMs = uint64_t(Acquisition::SpreadMs);
// Records taken in one batch: several queues' worth, for a late batch.
const int kMaxBatch = 8 * KDR_QUEUE_LEN;

uint64_t steadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Sleeps up to ms on wakeFd alone; true when it became readable (or a
// signal arrived).
bool pauseOn(int wakeFd, int64_t ms)
{
    pollfd p{wakeFd, POLLIN, 0};
    const int ready = poll(&p, wakeFd >= 0 ? 1 : 0, int(ms));
    return ready > 0 || (ready < 0 && errno == EINTR);
}

} // namespace

Recorder::Recorder(tagKDRDeviceHandle *handle) : handle_(handle), monotonic_(steadyMs)
{
    acquisition_.addListener(&session_);
}

bool Recorder::start(const MeasureOptions &opts, std::string *error)
{
    session_.setBlockListener(blockClosed, this);
    session_.setHourListener(hourEnded, this);
    session_.setDayListener(dayEnded, this);
    session_.setAlarmListener(alarmEnded, this);
    monoMs_ = monotonic_();
    const int64_t now = lastWallMs_ = UtcNowMs();
    if (!session_.start(opts, now, error))
        return false;
    acquisition_.start(now);
    recording_ = session_.recording();
    for (RecorderListener *l : listeners_)
        l->onStart(now);
    return true;
}

void Recorder::blockClosed(const SpanFigures &block, void *self)
{
    for (RecorderListener *l : static_cast<Recorder *>(self)->listeners_)
        l->onBlock(block);
}

void Recorder::hourEnded(const HourFigures &hour, void *self)
{
    for (RecorderListener *l : static_cast<Recorder *>(self)->listeners_)
        l->onHour(hour);
}

void Recorder::dayEnded(const DayFigures &day, void *self)
{
    for (RecorderListener *l : static_cast<Recorder *>(self)->listeners_)
        l->onDay(day);
}

// The row the window writes for its alarm; a fault stops the recording,
// which checkRecording reports.
void Recorder::alarmEnded(const AlarmEvent &event, void *self)
{
    static_cast<Recorder *>(self)->session_.recordAlarmEvent(event);
}

bool Recorder::run(int wakeFd, uint64_t durationMs)
{
    lookAtClocks();
    const uint64_t startMs = monoMs_;
    for (;;) {
        const int64_t now = lookAtClocks();
        acquisition_.advance(now);
        checkRecording();
        int64_t sleepMs = session_.nextDeadlineMs() - now;
        if (sleepMs > kMaxSleepMs)
            sleepMs = kMaxSleepMs;
        if (durationMs > 0) {
            const uint64_t spent = monoMs_ - startMs;
            if (spent >= durationMs)
                return true;
            if (uint64_t(sleepMs) > durationMs - spent)
                sleepMs = int64_t(durationMs - spent);
        }
        if (sleepMs < 0)
            sleepMs = 0;
        if (lastBatch_ > 0) {
            // The instrument talks: the next batch is read after the gap
            // without asking the port first (the read asks it anyway).
            const uint64_t since = monoMs_ - lastReadMs_;
            const int64_t gapLeft = since < kReadGapMs ? int64_t(kReadGapMs - since) : 0;
            if (gapLeft > sleepMs) {
                if (pauseOn(wakeFd, sleepMs))
                    return true;
                continue; // a deadline comes first
            }
            if (gapLeft > 0 && pauseOn(wakeFd, gapLeft))
                return true;
            lastBatch_ = readPort();
            continue;
        }
        const int woke = KDRW32Serial_WaitData(handle_->devData, uint32_t(sleepMs), wakeFd);
        if (woke == KDR_WAIT_WAKE)
            return true;
        if (woke == KDR_WAIT_FAILED)
            return false;
        lastBatch_ = woke == KDR_WAIT_INPUT ? readPort() : 0;
    }
}

int64_t Recorder::lookAtClocks()
{
    const uint64_t mono = monotonic_();
    const int64_t wall = UtcNowMs();
    const int64_t passed = int64_t(mono - monoMs_);
    const int64_t lastMs = lastWallMs_;
    monoMs_ = mono;
    lastWallMs_ = wall;
    // The blocks in between never passed: without the break, a clock set a
    // day forward would close a day of empty blocks at once.
    const int64_t stepMs = wall - lastMs - passed;
    if (stepMs > ClockStepMs || stepMs < -ClockStepMs) {
        acquisition_.clockStepped(lastMs, wall);
        for (RecorderListener *l : listeners_)
            l->onClockStep(lastMs, wall, stepMs);
    }
    return wall;
}

int Recorder::readPort()
{
    DATA_MSGPROT batch[kMaxBatch];
    int count = 0;
    // The device link reads at most what its queue can take; a read that
    // gave less took everything that was waiting.
    while (count + KDR_QUEUE_LEN <= kMaxBatch) {
        KDRReadData(handle_);
        const int n = KDRReceive(handle_, KDR_QUEUE_LEN, batch + count);
        count += n;
        if (n < KDR_QUEUE_LEN - 1)
            break;
    }
    const int64_t now = lookAtClocks();
    lastReadMs_ = monoMs_;
    acquisition_.take(batch, count, now);
    checkDevice(now);
    checkRecording();
    return count;
}

void Recorder::checkDevice(int64_t nowMs)
{
    const bool present = !KDRW32Serial_Vanished(handle_->devData);
    if (present == devicePresent_)
        return;
    devicePresent_ = present;
    if (!present)
        acquisition_.deviceVanished(nowMs);
    for (RecorderListener *l : listeners_)
        l->onDevice(present, nowMs);
}

void Recorder::checkRecording()
{
    if (!recording_ || session_.recording())
        return;
    recording_ = false;
    if (session_.recordError().empty())
        return; // closed at the end of the run
    for (RecorderListener *l : listeners_)
        l->onRecordingStopped(session_.recordError());
}

void Recorder::stop()
{
    // The run's end ends the held level, as in the window: the readings file
    // says so with a gap row, so a replay holds nothing past it.
    const int64_t now = lookAtClocks();
    acquisition_.deviceVanished(now);
    session_.stop(now);
    checkRecording();
    const SpanFigures run = session_.runFigures();
    const ExposureFigures exposure = session_.runExposure();
    for (RecorderListener *l : listeners_)
        l->onRunEnd(run);
    for (RecorderListener *l : listeners_)
        l->onExposure(exposure);
}
