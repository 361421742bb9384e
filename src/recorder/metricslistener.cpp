/*
 * Keeps the /metrics figures on the recorder's thread in working_. It copies them to shared_ under
 * the mutex only in publish, which advance, start and run end call. page copies shared_ back under
 * the same mutex, then adds the MQTT state read from the publisher outside the lock.
 */
#include "metricslistener.h"

void MetricsListener::onReading(const Reading &r)
{
    working_.readings[int(r.quantity)][int(r.flag)]++;
}

void MetricsListener::onAdvance(int64_t nowMs)
{
    Reading r;
    // A level counts only if it is valid and still held at nowMs. levelDb is set either way but is
    // shown only when hasLevel is true.
    working_.hasLevel =
        session_->latestLevel(&r) && r.flag == ReadingFlag::Valid && session_->levelHeld(nowMs);
    working_.levelDb = r.tenths / 10.0;
    // A peak is current as long as a level reading would hold.
    working_.hasPeak = working_.deviceUp && session_->latestPeak(&r) &&
                       r.flag == ReadingFlag::Valid && nowMs - r.timeMs <= HoldMs;
    working_.peakDb = r.tenths / 10.0;
    const RollingFigures &rolling = session_->rollingFigures();
    working_.hasRollingLeq = rolling.hasLevel;
    working_.rollingLeqDb = rolling.leqDb;
    working_.energy = session_->runEnergy();
    publish();
}

void MetricsListener::onStart(int64_t /*startMs*/)
{
    working_.deviceUp = true;
    publish();
}

void MetricsListener::onBlock(const SpanFigures &block)
{
    working_.hasIntervalLeq = block.hasLevel;
    working_.intervalLeqDb = block.leqDb;
}

// Like onBlock, this only changes working_; the page sees the change at the next publish.
void MetricsListener::onDevice(bool present, int64_t /*nowMs*/) { working_.deviceUp = present; }

void MetricsListener::onRunEnd(const SpanFigures & /*run*/)
{
    working_.deviceUp = working_.hasLevel = working_.hasPeak = false;
    working_.energy = session_->runEnergy();
    publish();
}

void MetricsListener::publish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    shared_ = working_;
}

std::string MetricsListener::page() const
{
    MetricsSnapshot s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = shared_;
    }
    if (publisher_) {
        s.publishing = true;
        s.mqttConnected = publisher_->connected();
        s.mqttQueuedIntervals = publisher_->queuedIntervals();
    }
    return FormatMetricsPage(s);
}
