/*
 * Holds the recording, alarm and figure settings, moves them to and from the preferences record,
 * and turns them into a run's options. Each setter stores a value and notifies the listeners only
 * when it differs from the one held, so loading unchanged preferences notifies no one. LoadFrom
 * goes through the setters in order (recording, folder, interval, alarm, figures), so each
 * listener hears one change per group that differs.
 */
#include "measuresettings.h"

#include "setup.h"

namespace {

// Any preferences code other than the interval-Leq and rolling-Leq ones, including an unknown
// value from a hand-edited file, reads as the plain level.
AlarmSource SourceOf(int prefsSource)
{
    switch (prefsSource) {
    case ALARM_SOURCE_LEQ:
        return AlarmSource::IntervalLeq;
    case ALARM_SOURCE_ROLLING:
        return AlarmSource::RollingLeq;
    default:
        return AlarmSource::Level;
    }
}

// The inverse of SourceOf: the level, and any other source, is stored as the level code.
int PrefsSourceOf(AlarmSource source)
{
    switch (source) {
    case AlarmSource::IntervalLeq:
        return ALARM_SOURCE_LEQ;
    case AlarmSource::RollingLeq:
        return ALARM_SOURCE_ROLLING;
    default:
        return ALARM_SOURCE_LEVEL;
    }
}

} // namespace

// The listener list is still empty here, so loading the defaults notifies nobody.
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
    alarm.source = SourceOf(prefs.alarm_source);
    alarm.hysteresisDb = prefs.alarm_hysteresis;
    alarm.minDurationS = prefs.alarm_min_duration;
    SetAlarm(alarm);
    FigureSettings figures;
    figures.rollingS = prefs.figures_rolling;
    figures.periods.zone = prefs.figures_timezone;
    // The three period start hours sit in the array as day, evening, night; StoreTo writes them
    // back in the same order.
    figures.periods.dayStartH = prefs.figures_periods[0];
    figures.periods.eveningStartH = prefs.figures_periods[1];
    figures.periods.nightStartH = prefs.figures_periods[2];
    figures.exposure.oshaThresholdDb = prefs.figures_osha_threshold;
    SetFigures(figures);
}

void MeasureSettings::StoreTo(prefs_t &prefs) const
{
    prefs.record_enabled = m_recordEnabled;
    prefs.record_folder = m_recordFolder;
    prefs.record_interval = m_recordInterval;
    prefs.alarm_enabled = m_alarm.enabled;
    prefs.alarm_limit = m_alarm.limitDb;
    prefs.alarm_source = PrefsSourceOf(m_alarm.source);
    prefs.alarm_hysteresis = m_alarm.hysteresisDb;
    prefs.alarm_min_duration = m_alarm.minDurationS;
    prefs.figures_rolling = m_figures.rollingS;
    prefs.figures_timezone = m_figures.periods.zone;
    prefs.figures_periods[0] = m_figures.periods.dayStartH;
    prefs.figures_periods[1] = m_figures.periods.eveningStartH;
    prefs.figures_periods[2] = m_figures.periods.nightStartH;
    prefs.figures_osha_threshold = m_figures.exposure.oshaThresholdDb;
}

MeasureOptions MeasureSettings::Options() const
{
    MeasureOptions opts;
    opts.intervalS = m_recordInterval;
    opts.hasLimit = m_alarm.enabled;
    opts.limitDb = m_alarm.limitDb;
    opts.hysteresisDb = m_alarm.hysteresisDb;
    opts.minDurationS = m_alarm.minDurationS;
    opts.alarmSource = m_alarm.source;
    // The rolling window's length is also the venue block's length: with the default of 900 s,
    // both are 900.
    opts.rollingS = opts.venueBlockS = m_figures.rollingS;
    opts.periods = m_figures.periods;
    opts.exposure = m_figures.exposure;
    return opts;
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
    // The five fields are compared one by one; if any differs, the whole struct is replaced and
    // the listeners hear a single Alarm change.
    if (alarm.enabled == m_alarm.enabled && alarm.limitDb == m_alarm.limitDb &&
        alarm.source == m_alarm.source && alarm.hysteresisDb == m_alarm.hysteresisDb &&
        alarm.minDurationS == m_alarm.minDurationS)
        return;
    m_alarm = alarm;
    Notify(Change::Alarm);
}

void MeasureSettings::SetFigures(const FigureSettings &figures)
{
    const PeriodSettings &p = figures.periods, &q = m_figures.periods;
    // A change to any one of these six values is enough to store the whole FigureSettings and
    // notify Figures once.
    if (figures.rollingS == m_figures.rollingS && p.zone == q.zone && p.dayStartH == q.dayStartH &&
        p.eveningStartH == q.eveningStartH && p.nightStartH == q.nightStartH &&
        figures.exposure.oshaThresholdDb == m_figures.exposure.oshaThresholdDb)
        return;
    m_figures = figures;
    Notify(Change::Figures);
}

// A listener may change a setting in turn (recording that fails switches
// itself off): that change reaches every listener before this one goes on.
void MeasureSettings::Notify(Change change)
{
    for (const Listener &listener : m_listeners)
        listener(change);
}
