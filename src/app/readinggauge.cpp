#include "readinggauge.h"

#include <wx/dcclient.h>

wxIMPLEMENT_CLASS(ReadingGauge, wxControl);

namespace {

const wxColour kBorder(0x60, 0x60, 0x60);
const int kTroughWidth = 16 + 2;

} // namespace

ReadingGauge::ReadingGauge(wxWindow *parent, wxWindowID id, int range, const wxPoint &pos,
                           const wxSize &size, long style, const wxValidator &validator,
                           const wxString &name)
{
    // Every pixel is painted here: nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, range, pos, size, (style & ~wxBORDER_MASK) | wxGA_VERTICAL | wxBORDER_NONE,
           validator, name);
    Bind(wxEVT_PAINT, &ReadingGauge::OnPaint, this);
}

void ReadingGauge::SetRange(int range)
{
    if (range == GetRange())
        return;
    wxGaugeBase::SetRange(range);
    Refresh(false);
}

void ReadingGauge::SetValue(int pos)
{
    if (pos == GetValue())
        return;
    wxGaugeBase::SetValue(pos);
    Refresh(false);
}

// As GTK sizes the bar inside the trough: the fraction of the inner height,
// cut to whole pixels.
int ReadingGauge::BarHeight() const
{
    const int inner = GetClientSize().GetHeight() - 2;
    if (inner <= 0 || GetRange() <= 0 || GetValue() <= 0)
        return 0;
    const double fraction = GetValue() >= GetRange() ? 1.0 : (double)GetValue() / GetRange();
    return (int)(inner * fraction);
}

// GTK draws the gauge's background over its whole area and the trough, 16
// pixels and its border wide, at the right.
void ReadingGauge::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxBrush background(GetBackgroundColour());
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(background);
    dc.DrawRectangle(wxPoint(0, 0), size);
    const int width = wxMin(kTroughWidth, size.GetWidth());
    wxRect trough(size.GetWidth() - width, 0, width, size.GetHeight());
    dc.SetBrush(wxBrush(kBorder));
    dc.DrawRectangle(trough);
    const wxRect inner = trough.Deflate(1);
    dc.SetBrush(background);
    dc.DrawRectangle(inner);
    const int bar = BarHeight();
    if (bar > 0) {
        dc.SetBrush(wxBrush(GetForegroundColour()));
        dc.DrawRectangle(inner.GetLeft(), inner.GetBottom() + 1 - bar, inner.GetWidth(), bar);
    }
}
