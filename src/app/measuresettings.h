// The window's measurement settings: recording ("[record]"), the limit
// alarm ("[alarm]") and the figures' own ("[figures]"). The frame loads them from the preferences
// at start and stores them back at close; in between the "Recording and alarm" window changes them,
// and the measurement run and the "Measurement" page follow every change as it is made.
#ifndef MEASURESETTINGS_H
#define MEASURESETTINGS_H

#include <functional>
#include <string>
#include <vector>

#include "alarm.h"
#include "measuresession.h"

class prefs_t;

// The rolling window (also the venue's block), the local periods and their
// zone, the OSHA dose's threshold.
struct FigureSettings {
    int rollingS = 900;
    PeriodSettings periods;
    ExposureSettings exposure;
};

class MeasureSettings {
public:
    enum class Change { Recording, RecordFolder, RecordInterval, Alarm, Figures };
    typedef std::function<void(Change)> Listener;

    // The preferences' defaults.
    MeasureSettings();

    // Listeners hear each change, in the order they were added, with the
    // new value already in place.
    void AddListener(Listener listener);

    void LoadFrom(const prefs_t &prefs);
    void StoreTo(prefs_t &prefs) const;

    bool RecordEnabled() const { return m_recordEnabled; }
    const std::string &RecordFolder() const { return m_recordFolder; }
    int RecordInterval() const { return m_recordInterval; }
    const AlarmSettings &Alarm() const { return m_alarm; }
    const FigureSettings &Figures() const { return m_figures; }
    // A run's options: the interval, the alarm's limit as the run's limit,
    // the figures' settings (no record folder: recording starts on its own).
    MeasureOptions Options() const;

    // Each tells the listeners when the value differs from the one held.
    void SetRecordEnabled(bool enabled);
    void SetRecordFolder(const std::string &folder);
    void SetRecordInterval(int seconds);
    void SetAlarm(const AlarmSettings &alarm);
    void SetFigures(const FigureSettings &figures);

private:
    void Notify(Change change);

    bool m_recordEnabled = false;
    std::string m_recordFolder;
    int m_recordInterval = 0;
    AlarmSettings m_alarm;
    FigureSettings m_figures;
    std::vector<Listener> m_listeners;
};

#endif
