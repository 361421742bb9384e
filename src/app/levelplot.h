// The level-vs-time plot of the "Measurement" page: the level (and the peak)
// of the last 1, 5, 15 or 60 minutes against wall-clock time, the Leq of each
// closed interval as steps, the alarm limit as a line and the alarms shaded.
// It draws from the level history alone, decimated to one column per pixel,
// so a paint costs the same whatever the message rate. It has no timer: its
// owner moves the view's right edge and asks for repaints at its own pace.
#ifndef LEVELPLOT_H
#define LEVELPLOT_H

#include <cstdint>
#include <vector>

#include <wx/graphics.h>
#include <wx/panel.h>

#include "alarm.h"
#include "figures.h"
#include "levelhistory.h"
#include "plotaxis.h"

// The text of a time label at the bottom of the plot, in local time:
// "HH:MM:SS" at the 1-minute span, "HH:MM" at the longer ones.
wxString PlotTimeLabel(int64_t utcMs, int spanMinutes);
// The first labelled time at or after t0Ms: labels fall on round local times
// (every 10 s at the 1-minute span, 1 minute at 5, 2 at 15, 10 at 60).
int64_t PlotFirstLabelMs(int64_t t0Ms, int spanMinutes);

class LevelPlot : public wxPanel {
public:
    // The history is read at every paint; it must outlive the plot.
    LevelPlot(wxWindow *parent, wxWindowID id, const LevelHistory &history);

    // 1, 5, 15 or 60; any other value leaves the span as it is.
    void SetSpanMinutes(int minutes);
    int SpanMinutes() const { return m_spanMinutes; }
    // The alarm limit line, shown while the alarm is enabled.
    void SetLimit(bool shown, double limitDb);
    // A closed interval: its Leq is drawn as a step over its time.
    void AddBlock(const SpanFigures &block);
    // An ended alarm: its time is shaded.
    void AddAlarm(const AlarmEvent &ended);
    // The alarm in progress (nullptr: none), shaded up to its endMs.
    void SetCurrentAlarm(const AlarmEvent *inProgress);
    // The view's right edge (UTC ms); ignored while paused.
    void SetEndMs(int64_t nowMs);
    // A paused view stays where it is while the history goes on being fed;
    // resuming moves it to the present at once.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    // The span in view: [*t0Ms, *t1Ms).
    void ViewSpan(int64_t *t0Ms, int64_t *t1Ms) const;
    // A new run: no blocks, no alarms.
    void Clear();

    // Where the data is drawn in a plot of that size: the rest holds the
    // labels and the legend.
    wxRect DataArea(const wxSize &size) const;
    // Draws the plot at size into gc (the paint handler and SavePicture).
    void Render(wxGraphicsContext *gc, const wxSize &size);
    // The plot as shown, as a PNG file; false with the reason in *error (a
    // file left half written is removed).
    bool SavePicture(const wxString &path, wxString *error);

private:
    // The newest `capacity` items; the oldest is dropped for a new one.
    template <class T>
    class Ring {
    public:
        explicit Ring(size_t capacity) : m_items(capacity) {}
        void Push(const T &item)
        {
            m_items[(m_first + m_count) % m_items.size()] = item;
            if (m_count < m_items.size())
                ++m_count;
            else
                m_first = (m_first + 1) % m_items.size();
        }
        void Clear() { m_first = m_count = 0; }
        size_t Size() const { return m_count; }
        // i = 0 is the oldest.
        const T &operator[](size_t i) const { return m_items[(m_first + i) % m_items.size()]; }

    private:
        std::vector<T> m_items;
        size_t m_first = 0, m_count = 0;
    };

    struct LeqStep {
        int64_t startMs, endMs;
        double leqDb;
    };

    void OnPaint(wxPaintEvent &event);
    DbAxis FitAxis(int64_t t0Ms, int64_t t1Ms, bool *hasData) const;
    void DrawAlarms(wxGraphicsContext *gc, const wxRect &area, int64_t t0Ms, int64_t t1Ms) const;
    void DrawDbGrid(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis) const;
    void DrawTimeGrid(wxGraphicsContext *gc, const wxRect &area, int widthPx, int64_t t0Ms,
                      int64_t t1Ms) const;
    void DrawColumns(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis) const;
    void DrawLeqSteps(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis, int64_t t0Ms,
                      int64_t t1Ms) const;
    void DrawLegend(wxGraphicsContext *gc, const wxSize &size) const;

    const LevelHistory &m_history;
    int m_spanMinutes = 5;
    int64_t m_endMs;
    bool m_paused = false;
    bool m_limitShown = false;
    double m_limitDb = 85.0;
    Ring<LeqStep> m_steps;
    Ring<AlarmEvent> m_alarms;
    bool m_hasCurrentAlarm = false;
    AlarmEvent m_currentAlarm;
    // One per pixel column of the data area; resized only when its width changes.
    std::vector<HistoryColumn> m_columns;
};

#endif
