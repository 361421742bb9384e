#include "recorder.h"

#include <chrono>

#include "kdrwser.h"
#include "utcclock.h"

namespace {

// The longest sleep: the wall clock may be stepped (a board without a
// real-time clock sets it from the network after boot), and the deadlines
// are wall-clock times, so they are looked at again at least this often.
const int64_t kMaxSleepMs = 1000;

uint64_t monotonicMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

bool Recorder::start(const MeasureOptions &opts, std::string *error)
{
    session_.setBlockListener(blockClosed, this);
    const int64_t now = UtcNowMs();
    if (!session_.start(opts, now, error))
        return false;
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

bool Recorder::run(int wakeFd, uint64_t durationMs)
{
    const uint64_t startMs = monotonicMs();
    for (;;) {
        const int64_t now = UtcNowMs();
        session_.poll(now);
        checkRecording();
        int64_t sleepMs = session_.nextDeadlineMs() - now;
        if (sleepMs > kMaxSleepMs)
            sleepMs = kMaxSleepMs;
        if (durationMs > 0) {
            const uint64_t spent = monotonicMs() - startMs;
            if (spent >= durationMs)
                return true;
            if (uint64_t(sleepMs) > durationMs - spent)
                sleepMs = int64_t(durationMs - spent);
        }
        if (sleepMs < 0)
            sleepMs = 0;
        const int woke = KDRW32Serial_WaitData(handle_->devData, uint32_t(sleepMs), wakeFd);
        if (woke == KDR_WAIT_WAKE)
            return true;
        if (woke == KDR_WAIT_FAILED)
            return false;
        if (woke == KDR_WAIT_INPUT)
            readPort();
    }
}

void Recorder::readPort()
{
    KDRReadData(handle_);
    DATA_MSGPROT records[KDR_QUEUE_LEN];
    const int n = KDRReceive(handle_, KDR_QUEUE_LEN, records);
    const int64_t now = UtcNowMs();
    for (int i = 0; i < n; ++i) {
        session_.onMessage(records[i], now);
        Reading r;
        if (!listeners_.empty() && MakeReading(records[i], now, &r))
            for (RecorderListener *l : listeners_)
                l->onReading(r);
    }
    checkDevice(now);
    checkRecording();
}

void Recorder::checkDevice(int64_t nowMs)
{
    const bool present = !KDRW32Serial_Vanished(handle_->devData);
    if (present == devicePresent_)
        return;
    devicePresent_ = present;
    if (!present)
        session_.onDeviceVanished(nowMs);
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
    session_.stop(UtcNowMs());
    checkRecording();
    const SpanFigures run = session_.runFigures();
    for (RecorderListener *l : listeners_)
        l->onRunEnd(run);
}
