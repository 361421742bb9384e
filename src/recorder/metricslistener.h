// The figures of the /metrics page, kept by the recorder's thread and read
// by the HTTP server's. Each reading only bumps a counter of this listener;
// at every wake-up of the recorder (its advance) the session's figures are
// taken into a snapshot under a mutex, which the page then copies, so the
// two threads share nothing else and a reading costs no lock.
#ifndef METRICSLISTENER_H
#define METRICSLISTENER_H

#include <mutex>
#include <string>

#include "metricspage.h"
#include "mqttpublisher.h"
#include "readinglistener.h"
#include "recorder.h"

// Added to the recorder twice: for its events and for the readings.
class MetricsListener : public RecorderListener, public ReadingListener {
public:
    // session: the recorder's, which hears each reading and each advance
    // before this one. publisher: null when not publishing.
    MetricsListener(const MeasureSession *session, const MqttPublisher *publisher)
        : session_(session), publisher_(publisher)
    {
    }

    // Recorder's thread.
    void onReading(const Reading &r) override;
    void onAdvance(int64_t nowMs) override;
    void onStart(int64_t startMs) override;
    void onBlock(const SpanFigures &block) override;
    void onDevice(bool present, int64_t nowMs) override;
    void onRunEnd(const SpanFigures &run) override;

    // Any thread: the page as of the recorder's latest wake-up.
    std::string page() const;

private:
    void publish();

    const MeasureSession *session_;
    const MqttPublisher *publisher_;
    MetricsSnapshot working_; // the recorder's thread only

    mutable std::mutex mutex_;
    MetricsSnapshot shared_; // guarded by mutex_
};

#endif
