#include "readinglabel.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <wx/fontutil.h>

#include "instrument.h"
#include "paintalone.h"
#include "serialio.h"

wxIMPLEMENT_CLASS(ReadingLabel, wxGenericStaticText);

namespace {

const wxColour kBorder(0x60, 0x60, 0x60);
const int kMargin = 2; // between the border and the text

void SetColour(cairo_t *cr, const wxColour &c)
{
    cairo_set_source_rgb(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0);
}

} // namespace

ReadingLabel::ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label,
                           const wxPoint &pos, const wxSize &size, long style, const wxString &name)
    : wxGenericStaticText(parent, id, label, pos, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE,
                          name),
      m_border((style & wxBORDER_MASK) != 0 && (style & wxBORDER_MASK) != wxBORDER_NONE)
{
    // The text is laid out as GTK's label lays it out: wrapped at word
    // boundaries, each line aligned as the style says.
    m_layout = gtk_widget_create_pango_layout(GetHandle(), GetLabel().utf8_str());
    pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD);
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL))
        pango_layout_set_alignment(m_layout, PANGO_ALIGN_CENTER);
    else if (HasFlag(wxALIGN_RIGHT))
        pango_layout_set_alignment(m_layout, PANGO_ALIGN_RIGHT);
    pango_layout_set_font_description(m_layout, GetFont().GetNativeFontInfo()->description);
    // Every pixel is painted by OnPaint: nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ReadingLabel::OnPaint, this);
}

ReadingLabel::~ReadingLabel()
{
    SetPacer(nullptr);
    g_object_unref(m_layout);
}

void ReadingLabel::SetLabel(const wxString &label)
{
    wxGenericStaticText::SetLabel(label);
    pango_layout_set_text(m_layout, GetLabel().utf8_str(), -1);
}

bool ReadingLabel::SetFont(const wxFont &font)
{
    if (!wxGenericStaticText::SetFont(font))
        return false;
    pango_layout_set_font_description(m_layout, GetFont().GetNativeFontInfo()->description);
    Refresh();
    return true;
}

void ReadingLabel::Refresh(bool eraseBackground, const wxRect *rect)
{
    if (m_pacer && rect == NULL)
        m_pacer->Request(this);
    else
        wxGenericStaticText::Refresh(eraseBackground, rect);
}

void ReadingLabel::SetPacer(RepaintPacer *pacer)
{
    if (m_pacer)
        m_pacer->Forget(this);
    m_pacer = pacer;
}

void ReadingLabel::RepaintNow() { wxGenericStaticText::Refresh(false, NULL); }

wxRect ReadingLabel::TextArea() const
{
    const int inset = (m_border ? 1 : 0) + kMargin;
    wxRect area(GetClientSize());
    area.Deflate(inset, m_border ? 1 : 0);
    return area;
}

namespace {

// The highest reading a label shows as a number, as DataProt2Str writes it:
// the highest upper limit of any code.
wxString HighestReadingText()
{
    DATA_MSGPROT highest = {};
    for (const InstrumentCode &instrument : InstrumentCodes) {
        const uint32_t upper = (uint32_t)instrument.upperDb * TENTHS_PER_DB;
        if (upper > highest.value)
            highest = {instrument.code, upper, {0, 0, 0}};
    }
    char buf[32];
    return DataProt2Str(buf, &highest);
}

} // namespace

int ReadingLabel::WholeReadingPoints(wxFont font, int points, int room) const
{
    // The widest texts a reading label shows: out of range, below range, the
    // dashes of silence, the highest reading.
    static const wxString widest[] = {"OutRange", "LOW LEV", "---------- ", HighestReadingText()};
    while (points > 1) {
        font.SetPointSize(points);
        int needed = 0;
        for (const wxString &text : widest) {
            int w = 0, h = 0;
            GetTextExtent(text, &w, &h, NULL, NULL, &font);
            needed = std::max(needed, w);
        }
        if (needed <= room)
            break;
        // Text widths grow about in proportion to the size: one step there,
        // then one point at a time.
        points = std::max(1, std::min(points - 1, (int)((double)points * room / needed)));
    }
    return points;
}

// The background, the border and the text, centred in height (a text taller
// than the label overflows both edges alike, as GTK's label does).
void ReadingLabel::OnPaint(wxPaintEvent &)
{
    // GTK's own drawing context for this paint: a wxPaintDC would build a
    // graphics context and a font object around it at every repaint.
    cairo_t *cr = GTKPaintContext();
    const wxSize size = GetClientSize();
    if (!cr || size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return;
    const wxRect area = TextArea();
    cairo_save(cr);
    SetColour(cr, GetBackgroundColour());
    cairo_paint(cr);
    if (m_border) {
        SetColour(cr, kBorder);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, 0.5, 0.5, size.GetWidth() - 1, size.GetHeight() - 1);
        cairo_stroke(cr);
    }
    if (area.GetWidth() > 0 && area.GetHeight() > 0) {
        pango_layout_set_width(m_layout, area.GetWidth() * PANGO_SCALE);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(m_layout, NULL, &logical);
        cairo_rectangle(cr, area.GetX(), area.GetY(), area.GetWidth(), area.GetHeight());
        cairo_clip(cr);
        SetColour(cr, GetForegroundColour());
        cairo_move_to(cr, area.GetX(), area.GetY() + (area.GetHeight() - logical.height) / 2);
        pango_cairo_show_layout(cr, m_layout);
    }
    cairo_restore(cr);
}

void ReadingLabel::GTKHandleRealized()
{
    wxGenericStaticText::GTKHandleRealized();
    PaintAlone(this);
}
