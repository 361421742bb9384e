/*
 * Draws a vertical gauge straight onto GTK's cairo context, keeping the value and range in
 * wxGaugeBase. The bar's pixel height comes from those and the client height through BarHeightFor.
 * A repaint is asked for only when that height changes. Whole-area refreshes go to the pacer while
 * one is set, and RepaintNow reaches the base class directly. On realisation the control gets a
 * native window of its own.
 */
#include "readinggauge.h"

#include <gtk/gtk.h>

#include "paintalone.h"

wxIMPLEMENT_CLASS(ReadingGauge, wxControl);

namespace {

const wxColour kBorder(0x60, 0x60, 0x60);
// 16 inner pixels plus the 1 pixel border on each side, which OnPaint takes off again.
const int kTroughWidth = 16 + 2;

void Fill(cairo_t *cr, const wxRect &rect, const wxColour &colour)
{
    cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
    cairo_rectangle(cr, rect.GetX(), rect.GetY(), rect.GetWidth(), rect.GetHeight());
    cairo_fill(cr);
}

} // namespace

ReadingGauge::ReadingGauge(wxWindow *parent, wxWindowID id, int range, const wxPoint &pos,
                           const wxSize &size, long style, const wxValidator &validator,
                           const wxString &name)
{
    // Every pixel is painted by OnPaint: nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Border bits are cleared and verticality forced, whatever the caller passed.
    Create(parent, id, range, pos, size, (style & ~wxBORDER_MASK) | wxGA_VERTICAL | wxBORDER_NONE,
           validator, name);
    Bind(wxEVT_PAINT, &ReadingGauge::OnPaint, this);
}

// A pacer that was set is told to Forget this gauge before it goes.
ReadingGauge::~ReadingGauge() { SetPacer(nullptr); }

// A new value or range drawn at the same bar height leaves the picture as
// it is: most new readings move the bar by less than a pixel.
void ReadingGauge::SetRange(int range)
{
    if (range == GetRange())
        return;
    // Measured under the old range, to compare with the height after the change.
    const int before = BarHeight();
    wxGaugeBase::SetRange(range);
    if (BarHeight() != before)
        Refresh(false);
}

void ReadingGauge::SetValue(int pos)
{
    if (pos == GetValue())
        return;
    const int before = BarHeight();
    wxGaugeBase::SetValue(pos);
    if (BarHeight() != before)
        Refresh(false);
}

int ReadingGauge::BarHeight() const
{
    return BarHeightFor(GetClientSize().GetHeight(), GetValue(), GetRange());
}

void ReadingGauge::Refresh(bool eraseBackground, const wxRect *rect)
{
    // Only whole-area refreshes are paced; a partial rectangle is repainted at once.
    if (m_pacer && rect == NULL)
        m_pacer->Request(this);
    else
        wxGaugeBase::Refresh(eraseBackground, rect);
}

void ReadingGauge::SetPacer(RepaintPacer *pacer)
{
    if (m_pacer)
        m_pacer->Forget(this);
    m_pacer = pacer;
}

// Calls the base Refresh directly: the override would hand the request back to the pacer.
void ReadingGauge::RepaintNow() { wxGaugeBase::Refresh(false, NULL); }

int ReadingGauge::BarHeightFor(int height, int value, int range)
{
    // Example: height 100 gives inner 98; value 30 of range 120 is 0.25, so 24.5 is cut to 24. A
    // value at or above the range fills all 98 pixels.
    const int inner = height - 2;
    if (inner <= 0 || range <= 0 || value <= 0)
        return 0;
    const double fraction = value >= range ? 1.0 : (double)value / range;
    return (int)(inner * fraction);
}

void ReadingGauge::OnPaint(wxPaintEvent &)
{
    // GTK's own drawing context for this paint: a wxPaintDC would build a
    // graphics context around it each time.
    cairo_t *cr = GTKPaintContext();
    if (!cr)
        return;
    const wxSize size = GetClientSize();
    // A gauge narrower than 18 pixels gets a trough as wide as itself.
    const int width = wxMin(kTroughWidth, size.GetWidth());
    const wxRect trough(size.GetWidth() - width, 0, width, size.GetHeight());
    const wxRect inner(trough.GetX() + 1, 1, trough.GetWidth() - 2, trough.GetHeight() - 2);
    const int bar = BarHeight();
    // GTK's context is shared with the rest of the paint, so its state is saved and restored.
    cairo_save(cr);
    Fill(cr, wxRect(wxPoint(0, 0), size), GetBackgroundColour());
    Fill(cr, trough, kBorder);
    Fill(cr, inner, GetBackgroundColour());
    if (bar > 0)
        Fill(cr, wxRect(inner.GetLeft(), inner.GetBottom() + 1 - bar, inner.GetWidth(), bar),
             GetForegroundColour());
    cairo_restore(cr);
}

void ReadingGauge::GTKHandleRealized()
{
    wxGaugeBase::GTKHandleRealized();
    // After the base realisation, so the drawing window exists.
    PaintAlone(this);
}
