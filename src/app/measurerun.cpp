#include "measurerun.h"

#include "utcclock.h"

MeasureRun::MeasureRun(MeasureSettings &settings) : m_settings(settings)
{
    m_settings.AddListener([this](MeasureSettings::Change change) { SettingChanged(change); });
    // The units' listeners are plain functions with the run as their user.
    BlockClosedFn blockClosed = [](const SpanFigures &block, void *run) {
        static_cast<MeasureRun *>(run)->BlockClosed(block);
    };
    AlarmEndedFn alarmEnded = [](const AlarmEvent &event, void *run) {
        static_cast<MeasureRun *>(run)->AlarmEnded(event);
    };
    m_session.setBlockListener(blockClosed, this);
    m_session.setAlarmListener(alarmEnded, this);
}

void MeasureRun::BlockClosed(const SpanFigures &block)
{
    m_lastBlock = block;
    m_hasLastBlock = true;
    m_view->BlockClosed(block);
}

// An ended alarm is a row of the events file while recording.
void MeasureRun::AlarmEnded(const AlarmEvent &event)
{
    m_session.recordAlarmEvent(event);
    m_view->AlarmEnded(event);
}

bool MeasureRun::Start(int64_t nowMs)
{
    m_hasLastBlock = false;
    m_readings.clear();
    m_view->RunStarted();
    const MeasureOptions opts = m_settings.Options();
    std::string error;
    if (!m_session.start(opts, nowMs, &error)) {
        m_view->RunMessage(error);
        return false;
    }
    m_running = true;
    m_check.restart(nowMs);
    if (m_settings.RecordEnabled())
        StartRecording(nowMs);
    return true;
}

void MeasureRun::Stop(int64_t nowMs)
{
    if (!m_running)
        return;
    m_session.stop(nowMs);
    m_running = false;
    if (m_check.running()) {
        m_check.cancel();
        m_view->CalibrationEnded();
    }
}

void MeasureRun::onReading(const Reading &r)
{
    if (!m_running)
        return;
    m_session.onReading(r);
    m_history.onReading(r);
    m_readings.push(r);
    FeedCheck([this, &r] { m_check.onReading(r); });
}

void MeasureRun::onAdvance(int64_t nowMs)
{
    if (!m_running)
        return;
    const bool wasRecording = m_session.recording();
    m_session.poll(nowMs);
    if (wasRecording && !m_session.recording())
        RecordingFailed(m_session.recordError());
    m_history.advance(nowMs);
    FeedCheck([this, nowMs] { m_check.onAdvance(nowMs); });
}

// Nothing measured says the level goes on: the held levels end here, and so
// does an alarm in progress, its row still going to the open files.
void MeasureRun::onDeviceVanished(int64_t nowMs)
{
    if (!m_running)
        return;
    m_session.onDeviceVanished(nowMs);
    m_history.onDeviceVanished(nowMs);
    FeedCheck([this, nowMs] { m_check.onDeviceVanished(nowMs); });
}

void MeasureRun::CountdownStarted(int64_t nowMs)
{
    if (m_running)
        m_session.startSpan(nowMs);
}

// A countdown stopped by hand, or started while the link was closed,
// measured nothing.
void MeasureRun::CountdownReachedZero(int64_t nowMs)
{
    if (!m_running || !m_session.spanRunning())
        return;
    m_countdown = m_session.endSpan(nowMs);
    m_hasCountdown = true;
    m_view->CountdownMeasured();
}

bool MeasureRun::StartCalibrationCheck(int64_t nowMs, double referenceDb)
{
    if (!m_running)
        return false;
    m_check.start(nowMs, referenceDb);
    return true;
}

// Recording and the limit follow the settings at once, in the run going on;
// the rest of the options take effect at the next run.
void MeasureRun::SettingChanged(MeasureSettings::Change change)
{
    const int64_t now = UtcNowMs();
    switch (change) {
    case MeasureSettings::Change::Alarm:
        if (m_running)
            m_session.setLimit(m_settings.Alarm(), now);
        break;
    case MeasureSettings::Change::Recording:
        if (!m_running)
            break;
        if (m_settings.RecordEnabled())
            StartRecording(now);
        else
            m_session.stopRecording();
        break;
    case MeasureSettings::Change::RecordFolder:
        if (m_running && m_session.recording()) {
            m_session.stopRecording();
            StartRecording(now);
        }
        break;
    case MeasureSettings::Change::RecordInterval:
    case MeasureSettings::Change::Figures:
        break; // the next run's
    }
}

void MeasureRun::StartRecording(int64_t nowMs)
{
    std::string error;
    if (!m_session.startRecording(m_settings.RecordFolder(), nowMs, &error))
        RecordingFailed(error);
}

void MeasureRun::RecordingFailed(const std::string &reason)
{
    m_view->RunMessage(reason);
    m_settings.SetRecordEnabled(false);
}
