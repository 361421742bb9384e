#include "measuresettings.h"

#include "setup.h"

MeasureSettings::MeasureSettings() { LoadFrom(prefs_t()); }

void MeasureSettings::AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }

void MeasureSettings::LoadFrom(const prefs_t &prefs)
{
    SetRecordEnabled(prefs.record_enabled);
    SetRecordFolder(prefs.record_folder);
    SetRecordInterval(prefs.record_interval);
    AlarmSettings alarm;
    alarm.enabled = prefs.alarm_enabled;
    alarm.limitDb = prefs.alarm_limit;
    alarm.source =
        prefs.alarm_source == ALARM_SOURCE_LEQ ? AlarmSource::IntervalLeq : AlarmSource::Level;
    alarm.hysteresisDb = prefs.alarm_hysteresis;
    alarm.minDurationS = prefs.alarm_min_duration;
    SetAlarm(alarm);
}

void MeasureSettings::StoreTo(prefs_t &prefs) const
{
    prefs.record_enabled = m_recordEnabled;
    prefs.record_folder = m_recordFolder;
    prefs.record_interval = m_recordInterval;
    prefs.alarm_enabled = m_alarm.enabled;
    prefs.alarm_limit = m_alarm.limitDb;
    prefs.alarm_source =
        m_alarm.source == AlarmSource::IntervalLeq ? ALARM_SOURCE_LEQ : ALARM_SOURCE_LEVEL;
    prefs.alarm_hysteresis = m_alarm.hysteresisDb;
    prefs.alarm_min_duration = m_alarm.minDurationS;
}

void MeasureSettings::SetRecordEnabled(bool enabled)
{
    if (enabled == m_recordEnabled)
        return;
    m_recordEnabled = enabled;
    Notify(Change::Recording);
}

void MeasureSettings::SetRecordFolder(const std::string &folder)
{
    if (folder == m_recordFolder)
        return;
    m_recordFolder = folder;
    Notify(Change::RecordFolder);
}

void MeasureSettings::SetRecordInterval(int seconds)
{
    if (seconds == m_recordInterval)
        return;
    m_recordInterval = seconds;
    Notify(Change::RecordInterval);
}

void MeasureSettings::SetAlarm(const AlarmSettings &alarm)
{
    if (alarm.enabled == m_alarm.enabled && alarm.limitDb == m_alarm.limitDb &&
        alarm.source == m_alarm.source && alarm.hysteresisDb == m_alarm.hysteresisDb &&
        alarm.minDurationS == m_alarm.minDurationS)
        return;
    m_alarm = alarm;
    Notify(Change::Alarm);
}

// A listener may change a setting in turn (recording that fails switches
// itself off): that change reaches every listener before this one goes on.
void MeasureSettings::Notify(Change change)
{
    for (const Listener &listener : m_listeners)
        listener(change);
}
