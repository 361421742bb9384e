// The window's measurement run, from the start of communication to its end.
// It is the acquisition's one listener in the window: the session (figures,
// recording, the limit alarm), the level history (the plot) and the ring of
// the latest readings ("Save data") take every reading in that order, and
// go on whatever page is shown. It follows the measurement settings as they
// change; the "Measurement" page shows it through its View.
#ifndef MEASURERUN_H
#define MEASURERUN_H

#include <cstdint>
#include <string>

#include "alarm.h"
#include "calibrationcheck.h"
#include "levelhistory.h"
#include "measuresession.h"
#include "measuresettings.h"
#include "readinglistener.h"
#include "readingring.h"

class MeasureRun : public ReadingListener {
public:
    // What shows the run as it goes.
    class View {
    public:
        // A new run: nothing closed or ended in it yet.
        virtual void RunStarted() = 0;
        virtual void BlockClosed(const SpanFigures &block) = 0;
        virtual void AlarmEnded(const AlarmEvent &event) = 0;
        // The countdown's figures are there (CountdownFigures).
        virtual void CountdownMeasured() = 0;
        // For the status bar: why the run or its recording stopped.
        virtual void RunMessage(const std::string &text) = 0;
        // The calibration check ended: finished (Calibration()), or dropped
        // with the run.
        virtual void CalibrationEnded() = 0;

    protected:
        ~View() = default;
    };

    explicit MeasureRun(MeasureSettings &settings);
    MeasureRun(const MeasureRun &) = delete;
    MeasureRun &operator=(const MeasureRun &) = delete;

    void SetView(View *view) { m_view = view; }

    // Starts at nowMs with the settings as they are; false (the reason told
    // to the view) when the session cannot start.
    bool Start(int64_t nowMs);
    // Closes the cut-short interval and the files.
    void Stop(int64_t nowMs);
    bool Running() const { return m_running; }

    // From the acquisition; ignored while the run is not running.
    void onReading(const Reading &r) override;
    void onAdvance(int64_t nowMs) override;
    void onDeviceVanished(int64_t nowMs) override;

    // The countdown frames a measurement: from its start to reaching zero.
    void CountdownStarted(int64_t nowMs);
    void CountdownReachedZero(int64_t nowMs);
    // A calibration check of a calibrator of referenceDb over the next
    // CalibrationCheck::CheckMs; false while the run is not running.
    bool StartCalibrationCheck(int64_t nowMs, double referenceDb);

    const MeasureSession &Session() const { return m_session; }
    const LevelHistory &History() const { return m_history; }
    // The session's alarm: the one that counts the events and writes their rows.
    const LimitAlarm &Alarm() const { return m_session.alarm(); }
    const ReadingRing &Readings() const { return m_readings; }
    const CalibrationCheck &Calibration() const { return m_check; }
    // The latest closed interval of this run, and the last countdown's
    // figures; null while there is none.
    const SpanFigures *LastBlock() const { return m_hasLastBlock ? &m_lastBlock : nullptr; }
    const SpanFigures *CountdownFigures() const { return m_hasCountdown ? &m_countdown : nullptr; }

private:
    void BlockClosed(const SpanFigures &block);
    void AlarmEnded(const AlarmEvent &event);
    void SettingChanged(MeasureSettings::Change change);
    // Recording goes off, with the reason for the status bar; readings go on.
    void RecordingFailed(const std::string &reason);
    void StartRecording(int64_t nowMs);
    // Gives the calibration check its share; the view hears when that ends it.
    template <class Feed>
    void FeedCheck(Feed &&feed)
    {
        const bool checking = m_check.running();
        feed();
        if (checking && m_check.finished())
            m_view->CalibrationEnded();
    }

    MeasureSettings &m_settings;
    View *m_view = nullptr;
    MeasureSession m_session;
    LevelHistory m_history;
    ReadingRing m_readings;
    CalibrationCheck m_check;
    bool m_running = false;
    SpanFigures m_lastBlock;
    bool m_hasLastBlock = false;
    SpanFigures m_countdown;
    bool m_hasCountdown = false;
};

#endif
