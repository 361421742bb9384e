/*
 * Plots a sound-level history over a time window that ends at m_endMs and spans 1, 5, 15 or 60
 * minutes. Each paint decimates the shared LevelHistory into one column per pixel of the data area
 * and fits a dB axis to what is in view. It then draws alarm bands, grids, level and peak columns,
 * Leq steps, the limit line, the border and the legend, in that order. Leq steps and alarms are
 * kept in fixed-capacity buffers fed by AddBlock and AddAlarm. Pausing freezes the window's end.
 * SavePicture renders the same drawing into a bitmap and writes it as PNG.
 */
#include "levelplot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "plotaxis.h"
#include "utcclock.h"

namespace {

// Closed intervals can be 1 s long: an hour of them. Alarms are rarer; a
// flood of tiny ones only loses the shading of the oldest.
const size_t kStepCapacity = 3600;
const size_t kAlarmCapacity = 1024;

const wxColour kDataBackground(255, 255, 255);
const wxColour kBorder(150, 150, 150);
const wxColour kGrid(228, 228, 228);
const wxColour kLevel(20, 40, 140);
const wxColour kPeak(255, 140, 0);
const wxColour kLeq(0, 140, 40);
const wxColour kLimit(210, 0, 0);
const wxColour kAlarmBand(255, 208, 208);
const wxColour kQuietText(120, 120, 120);

const int kGap = 4; // between a label and the data area

// Widened before multiplying, so large minute counts cannot overflow int.
int64_t MinutesMs(int minutes) { return int64_t(minutes) * 60000; }

// The distance between two time labels: a handful of labels at round times.
int64_t LabelIntervalMs(int spanMinutes)
{
    // One case for each span SetSpanMinutes accepts, with 60 taking the default: 10 s, 1, 2 and 10
    // minute steps give about five to eight labels per view.
    switch (spanMinutes) {
    case 1:
        return 10000;
    case 5:
        return 60000;
    case 15:
        return 2 * 60000;
    default:
        return 10 * 60000;
    }
}

// How far local time is ahead of UTC at utcMs: labels fall on round local times.
int64_t LocalOffsetMs(int64_t utcMs)
{
    // Truncated to whole seconds. If localtime_r fails, the offset is 0 and labels fall on round
    // UTC times.
    const time_t t = time_t(utcMs / 1000);
    struct tm local;
    if (!localtime_r(&t, &local))
        return 0;
    // tm_gmtoff is in seconds east of UTC.
    return int64_t(local.tm_gmtoff) * 1000;
}

int64_t CeilTo(int64_t value, int64_t step)
{
    // Rounds up to a multiple of step. Example: 125 with step 60 gives q 2; 120 is below 125, so
    // the result is 180. Exact multiples stay, and truncating division still rounds negative
    // values up.
    const int64_t q = value / step;
    return (q * step < value ? q + 1 : q) * step;
}

} // namespace

int64_t PlotFirstLabelMs(int64_t t0Ms, int spanMinutes)
{
    const int64_t interval = LabelIntervalMs(spanMinutes);
    const int64_t offset = LocalOffsetMs(t0Ms);
    // Rounded in local time, then shifted back. Example: offset 3,600,000, t0 200,000, span 5.
    // That gives 3,800,000, which rounds up to 3,840,000; minus the offset is 240,000, the next
    // whole minute.
    return CeilTo(t0Ms + offset, interval) - offset;
}

wxString PlotTimeLabel(int64_t utcMs, int spanMinutes)
{
    const wxDateTime at{wxLongLong(utcMs)};
    // Seconds are shown only at the 1-minute span, where labels are 10 s apart.
    return at.Format(spanMinutes <= 1 ? "%H:%M:%S" : "%H:%M");
}

// The view starts out ending now, with both buffers sized once here.
LevelPlot::LevelPlot(wxWindow *parent, wxWindowID id, const LevelHistory &history)
    : m_history(history), m_endMs(UtcNowMs()), m_steps(kStepCapacity), m_alarms(kAlarmCapacity)
{
    // Every pixel is painted by Render: nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
           "levelplot");
    Bind(wxEVT_PAINT, &LevelPlot::OnPaint, this);
}

void LevelPlot::SetSpanMinutes(int minutes)
{
    // Any other span is ignored: no change and no repaint.
    if (minutes != 1 && minutes != 5 && minutes != 15 && minutes != 60)
        return;
    m_spanMinutes = minutes;
    Refresh(false);
}

void LevelPlot::SetLimit(bool shown, double limitDb)
{
    m_limitShown = shown;
    m_limitDb = limitDb;
    Refresh(false);
}

void LevelPlot::AddBlock(const SpanFigures &block)
{
    // Blocks without a level, or with no positive length, are not stored.
    if (block.hasLevel && block.endMs > block.startMs)
        m_steps.Push(LeqStep{block.startMs, block.endMs, block.leqDb});
}

void LevelPlot::AddAlarm(const AlarmEvent &ended) { m_alarms.Push(ended); }

void LevelPlot::SetCurrentAlarm(const AlarmEvent *inProgress)
{
    // A null pointer only clears the flag; the earlier copy stays but is no longer drawn.
    m_hasCurrentAlarm = inProgress != nullptr;
    if (inProgress)
        m_currentAlarm = *inProgress;
}

void LevelPlot::SetEndMs(int64_t nowMs)
{
    // While paused, new end times are dropped so the view stays still. No repaint is asked for
    // here.
    if (!m_paused)
        m_endMs = nowMs;
}

void LevelPlot::SetPaused(bool paused)
{
    // On resuming, the view jumps to now rather than waiting for the next SetEndMs.
    if (m_paused && !paused)
        m_endMs = UtcNowMs();
    m_paused = paused;
    Refresh(false);
}

void LevelPlot::ViewSpan(int64_t *t0Ms, int64_t *t1Ms) const
{
    *t0Ms = m_endMs - MinutesMs(m_spanMinutes);
    *t1Ms = m_endMs;
}

void LevelPlot::Clear()
{
    // Only the steps and alarms are dropped; the history is not cleared here.
    m_steps.Clear();
    m_alarms.Clear();
    m_hasCurrentAlarm = false;
    Refresh(false);
}

wxRect LevelPlot::DataArea(const wxSize &size) const
{
    // Margins are sized by the text "000" so three-digit dB labels fit at the left. Top and bottom
    // leave a text line for the legend and the time labels.
    const wxSize digits = GetTextExtent("000");
    const int left = digits.x + 2 * kGap, right = 2 * kGap;
    const int top = digits.y + 2 * kGap, bottom = digits.y + 2 * kGap;
    return wxRect(left, top, std::max(0, size.x - left - right),
                  std::max(0, size.y - top - bottom));
}

// ----------------------------------------------------------------------------
// Drawing
// ----------------------------------------------------------------------------

void LevelPlot::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    // Without a graphics context nothing at all is drawn.
    if (gc)
        Render(gc.get(), GetClientSize());
}

void LevelPlot::Render(wxGraphicsContext *gc, const wxSize &size)
{
    // Lines are placed on pixel centres here; the context must not move them.
    gc->DisableOffset();
    gc->SetPen(wxNullPen);
    gc->SetBrush(GetBackgroundColour());
    gc->DrawRectangle(0, 0, size.x, size.y);
    const wxRect area = DataArea(size);
    // A data area under 2 pixels either way gets only the background.
    if (area.width < 2 || area.height < 2)
        return;

    // One column per pixel of data-area width, refilled by decimate on every render.
    if (m_columns.size() != size_t(area.width))
        m_columns.resize(area.width);
    int64_t t0, t1;
    ViewSpan(&t0, &t1);
    m_history.decimate(t0, t1, m_columns.data(), area.width);
    bool hasData = false;
    // Must follow decimate: FitAxis reads the fresh columns.
    const DbAxis axis = FitAxis(t0, t1, &hasData);

    gc->SetBrush(kDataBackground);
    gc->DrawRectangle(area.x, area.y, area.width, area.height);
    // Bands go first so grid, data and lines lie over them; the border is drawn last.
    DrawAlarms(gc, area, t0, t1);
    DrawDbGrid(gc, area, axis);
    DrawTimeGrid(gc, area, size.x, t0, t1);
    DrawColumns(gc, area, axis);
    DrawLeqSteps(gc, area, axis, t0, t1);
    // The limit line is drawn only inside the axis. With data in view FitAxis has already
    // stretched the axis to include it.
    if (m_limitShown && m_limitDb >= axis.lowDb && m_limitDb <= axis.highDb) {
        // The half pixel puts a 1 pixel line on a pixel centre, as DisableOffset leaves it.
        const double y = area.y + PlotY(m_limitDb, axis, area.height) + 0.5;
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(kLimit).Style(wxPENSTYLE_LONG_DASH)));
        gc->StrokeLine(area.x, y, area.GetRight() + 1, y);
    }
    gc->SetPen(kBorder);
    gc->SetBrush(wxNullBrush);
    // Half a pixel outside the area, so the border covers no data pixel.
    gc->DrawRectangle(area.x - 0.5, area.y - 0.5, area.width + 1, area.height + 1);
    DrawLegend(gc, size);

    // Set by FitAxis when no column has a level or a peak.
    if (!hasData) {
        const wxString text = "No readings yet";
        gc->SetFont(GetFont(), kQuietText);
        double w, h;
        gc->GetTextExtent(text, &w, &h);
        gc->DrawText(text, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    }
}

// Over the levels and peaks in view, the steps in view and the limit, so
// nothing drawn is held at an edge. Nothing in view: the default axis.
DbAxis LevelPlot::FitAxis(int64_t t0Ms, int64_t t1Ms, bool *hasData) const
{
    // low above high marks the empty range until the first value.
    double low = 1.0, high = 0.0;
    auto include = [&](double db) {
        if (low > high) {
            low = high = db;
        } else {
            low = std::min(low, db);
            high = std::max(high, db);
        }
    };
    for (const HistoryColumn &c : m_columns) {
        if (c.hasLevel) {
            include(c.minDb);
            include(c.maxDb);
        }
        if (c.hasPeak)
            include(c.peakDb);
    }
    *hasData = low <= high;
    // Steps and the limit are left out when no column has data.
    if (!*hasData)
        return FitDbAxis(low, high);
    for (size_t i = 0; i < m_steps.Size(); ++i) {
        // Only steps overlapping the view count.
        if (m_steps[i].endMs > t0Ms && m_steps[i].startMs < t1Ms)
            include(m_steps[i].leqDb);
    }
    if (m_limitShown)
        include(m_limitDb);
    return FitDbAxis(low, high);
}

void LevelPlot::DrawAlarms(wxGraphicsContext *gc, const wxRect &area, int64_t t0Ms,
                           int64_t t1Ms) const
{
    wxGraphicsPath bands = gc->CreatePath();
    auto add = [&](const AlarmEvent &a) {
        if (a.endMs <= t0Ms || a.startMs >= t1Ms)
            return;
        const int x0 = PlotX(a.startMs, t0Ms, t1Ms, area.width);
        // endMs - 1 is the last millisecond covered; the max keeps an alarm of zero length in one
        // column. The +1 makes x1 exclusive, so each band is at least one pixel wide.
        const int x1 = PlotX(std::max(a.startMs, a.endMs - 1), t0Ms, t1Ms, area.width) + 1;
        bands.AddRectangle(area.x + x0, area.y, x1 - x0, area.height);
    };
    for (size_t i = 0; i < m_alarms.Size(); ++i)
        add(m_alarms[i]);
    if (m_hasCurrentAlarm)
        add(m_currentAlarm);
    gc->SetPen(wxNullPen);
    gc->SetBrush(kAlarmBand);
    // All bands go into one path, filled once.
    gc->FillPath(bands, wxWINDING_RULE);
}

void LevelPlot::DrawDbGrid(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis) const
{
    gc->SetFont(GetFont(), GetForegroundColour());
    gc->SetPen(kGrid);
    // Rounded to absorb floating-point error. Example: 30 to 90 dB in steps of 10 gives 6 steps
    // and 7 labels.
    const int steps = int((axis.highDb - axis.lowDb) / axis.stepDb + 0.5);
    for (int i = 0; i <= steps; ++i) {
        const double db = axis.lowDb + i * axis.stepDb;
        const int y = area.y + PlotY(db, axis, area.height);
        // The lowest and highest values lie on the border, so only their labels are drawn.
        if (i > 0 && i < steps)
            gc->StrokeLine(area.x, y + 0.5, area.GetRight() + 1, y + 0.5);
        const wxString label = wxString::Format("%g", db);
        double w, h;
        gc->GetTextExtent(label, &w, &h);
        // Right-aligned kGap left of the area and centred on the line's height.
        gc->DrawText(label, area.x - kGap - w, y - h / 2);
    }
}

void LevelPlot::DrawTimeGrid(wxGraphicsContext *gc, const wxRect &area, int widthPx, int64_t t0Ms,
                             int64_t t1Ms) const
{
    gc->SetFont(GetFont(), GetForegroundColour());
    const int64_t interval = LabelIntervalMs(m_spanMinutes);
    // From the first round local time at or after t0, up to but not including t1.
    for (int64_t t = PlotFirstLabelMs(t0Ms, m_spanMinutes); t < t1Ms; t += interval) {
        const double x = area.x + PlotX(t, t0Ms, t1Ms, area.width) + 0.5;
        gc->SetPen(kGrid);
        gc->StrokeLine(x, area.y, x, area.GetBottom() + 1);
        gc->SetPen(kBorder);
        // A kGap-long tick below the area, in the border colour.
        gc->StrokeLine(x, area.GetBottom() + 1, x, area.GetBottom() + 1 + kGap);
        const wxString label = PlotTimeLabel(t, m_spanMinutes);
        double w, h;
        gc->GetTextExtent(label, &w, &h);
        const double left = x - w / 2;
        // A label cut by the plot's edge is left out.
        if (left >= 0 && left + w <= widthPx)
            gc->DrawText(label, left, area.GetBottom() + 1 + kGap);
    }
}

// Peaks first, then the level over them: a peak inside the level's band
// says nothing the band does not.
void LevelPlot::DrawColumns(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis) const
{
    wxGraphicsPath peaks = gc->CreatePath();
    wxGraphicsPath levels = gc->CreatePath();
    for (int c = 0; c < area.width; ++c) {
        const HistoryColumn &col = m_columns[c];
        const int x = area.x + c;
        if (col.hasPeak) {
            const int y = PlotY(col.peakDb, axis, area.height);
            // A mark 2 pixels tall around the peak's y, kept from starting above the area's top.
            peaks.AddRectangle(x, area.y + std::max(0, y - 1), 1, 2);
        }
        if (col.hasLevel) {
            const int top = PlotY(col.maxDb, axis, area.height);
            const int bottom = PlotY(col.minDb, axis, area.height);
            // The +1 gives a column whose minimum and maximum fall on one pixel a height of 1.
            levels.AddRectangle(x, area.y + top, 1, bottom - top + 1);
        }
    }
    gc->SetPen(wxNullPen);
    gc->SetBrush(kPeak);
    gc->FillPath(peaks, wxWINDING_RULE);
    gc->SetBrush(kLevel);
    // Level is filled after peak so the level band covers peaks inside it.
    gc->FillPath(levels, wxWINDING_RULE);
}

// Each interval's Leq over its columns; two intervals that meet are joined
// by a riser.
void LevelPlot::DrawLeqSteps(wxGraphicsContext *gc, const wxRect &area, const DbAxis &axis,
                             int64_t t0Ms, int64_t t1Ms) const
{
    wxGraphicsPath path = gc->CreatePath();
    bool drawn = false;
    int64_t lastEndMs = 0;
    for (size_t i = 0; i < m_steps.Size(); ++i) {
        const LeqStep &s = m_steps[i];
        // A step out of view breaks the chain, so the next step in view starts a new subpath.
        if (s.endMs <= t0Ms || s.startMs >= t1Ms) {
            drawn = false;
            continue;
        }
        const double x0 = area.x + PlotX(s.startMs, t0Ms, t1Ms, area.width);
        // As for alarms: the last millisecond's column, made exclusive by +1.
        const double x1 = area.x + PlotX(s.endMs - 1, t0Ms, t1Ms, area.width) + 1;
        const double y = area.y + PlotY(s.leqDb, axis, area.height) + 0.5;
        // A riser only when this step starts exactly where the last one drawn ended; any gap
        // starts a new subpath.
        if (drawn && lastEndMs == s.startMs)
            path.AddLineToPoint(x0, y);
        else
            path.MoveToPoint(x0, y);
        path.AddLineToPoint(x1, y);
        drawn = true;
        lastEndMs = s.endMs;
    }
    gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(kLeq, 3.0)));
    gc->StrokePath(path);
}

// One line over the data: the unit at the left, the key at the right.
void LevelPlot::DrawLegend(wxGraphicsContext *gc, const wxSize &size) const
{
    gc->SetFont(GetFont(), GetForegroundColour());
    double w, h;
    gc->GetTextExtent("dB", &w, &h);
    gc->DrawText("dB", kGap, kGap / 2);

    struct Key {
        const char *text;
        wxColour colour;
        bool dashed, band;
    };
    const Key keys[] = {{"Level", kLevel, false, false},
                        {"Peak", kPeak, false, false},
                        {"Leq", kLeq, false, false},
                        {"Limit", kLimit, true, false},
                        {"Alarm", kAlarmBand, false, true}};
    const double swatch = 14;
    double x = size.x - 2 * kGap;
    // Walks the keys backwards from the right margin, so they read Level to Alarm left to right.
    // Each key places its text, then its swatch to the text's left, then a 3 kGap space.
    for (int i = int(sizeof keys / sizeof keys[0]) - 1; i >= 0; --i) {
        const Key &k = keys[i];
        // The limit key is shown only while the limit line is.
        if (k.dashed && !m_limitShown)
            continue;
        gc->GetTextExtent(k.text, &w, &h);
        x -= w;
        gc->DrawText(k.text, x, kGap / 2);
        x -= kGap + swatch;
        const double y = kGap / 2 + h / 2;
        if (k.band) {
            gc->SetPen(wxNullPen);
            gc->SetBrush(k.colour);
            // The alarm key is a filled band two thirds of the text height, matching the plot's
            // shading.
            gc->DrawRectangle(x, y - h / 3, swatch, 2 * h / 3);
        } else {
            gc->SetPen(
                gc->CreatePen(wxGraphicsPenInfo(k.colour, 2.0)
                                  .Style(k.dashed ? wxPENSTYLE_SHORT_DASH : wxPENSTYLE_SOLID)));
            gc->StrokeLine(x, y, x + swatch, y);
        }
        x -= 3 * kGap;
    }
}

// ----------------------------------------------------------------------------
// Saving
// ----------------------------------------------------------------------------

bool LevelPlot::SavePicture(const wxString &path, wxString *error)
{
    const wxSize size = GetClientSize();
    // A hidden or zero-sized plot has no picture to save.
    if (size.x <= 0 || size.y <= 0) {
        *error = "The plot is not shown: there is no picture to save.";
        return false;
    }
    wxBitmap bitmap(size, 24);
    {
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (!gc) {
            *error = "The plot could not be drawn.";
            return false;
        }
        Render(gc.get(), size);
    }
    // The PNG handler is added only when none is registered yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryOutputStream png;
    if (!bitmap.ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG)) {
        *error = "The picture could not be encoded as PNG.";
        return false;
    }

    // Written here rather than through wx's file streams, which report a
    // failure in a dialog of their own instead of to the caller.
    const wxScopedCharBuffer name = path.fn_str();
    // Created or truncated; the 0666 mode is still narrowed by the process umask.
    const int fd = open(name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // failure keeps the first errno seen. A failed open skips the write loop.
    int failure = fd < 0 ? errno : 0;
    const char *data = static_cast<const char *>(png.GetOutputStreamBuffer()->GetBufferStart());
    size_t left = png.GetLength();
    while (failure == 0 && left > 0) {
        // Loops over partial writes; EINTR is retried.
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n > 0) {
            data += n;
            left -= size_t(n);
        }
    }
    // A close error is reported only when nothing failed earlier.
    if (fd >= 0 && close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        // On any failure after opening, the file at the path is removed.
        if (fd >= 0)
            unlink(name.data());
        *error = wxString::Format("The picture could not be saved to \"%s\": %s.", path,
                                  strerror(failure));
        return false;
    }
    return true;
}
