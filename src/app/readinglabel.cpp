#include "readinglabel.h"

#include <math.h>

#include <gtk/gtk.h>
#include <wx/fontutil.h>

wxIMPLEMENT_CLASS(ReadingLabel, wxGenericStaticText);

ReadingLabel::ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label,
                           const wxPoint &pos, const wxSize &size, long style, const wxString &name)
    : wxGenericStaticText(parent, id, label, pos, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE, name)
{
    // The theme's text colour, made the label's own: without a colour of its
    // own every repaint would ask GTK's style machinery for it again.
    SetForegroundColour(GetForegroundColour());
    // The background is painted with the text: the toolkit would otherwise
    // build a drawing context to offer it for erasing at every repaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ReadingLabel::OnPaint, this);
}

ReadingLabel::~ReadingLabel()
{
    ForgetLayouts();
}

void ReadingLabel::ForgetLayouts()
{
    for (Layout &kept : m_recent)
        g_object_unref(kept.layout);
    m_recent.clear();
    m_layouts.clear();
    if (m_layoutFont)
        pango_font_description_free(m_layoutFont);
    m_layoutFont = nullptr;
}

// Lays the text out as GTK's label does for wxStaticText: wrapped at word
// boundaries to the label's width, each line aligned as the style says, the
// block at the top (a word wider than the label runs over its left or right
// edge and is cut there).
const ReadingLabel::Layout &ReadingLabel::LayoutFor(const std::string &text, int width)
{
    GtkWidget *widget = GetHandle();
    const PangoFontDescription *font = GetFont().GetNativeFontInfo()->description;
    const unsigned serial = pango_context_get_serial(gtk_widget_get_pango_context(widget));
    if (width != m_layoutWidth || serial != m_layoutContextSerial || !m_layoutFont ||
        !pango_font_description_equal(font, m_layoutFont)) {
        ForgetLayouts();
        m_layoutWidth = width;
        m_layoutContextSerial = serial;
        m_layoutFont = pango_font_description_copy(font);
    }

    const auto found = m_layouts.find(text);
    if (found != m_layouts.end()) {
        m_recent.splice(m_recent.begin(), m_recent, found->second);
        return m_recent.front();
    }

    PangoLayout *layout = gtk_widget_create_pango_layout(widget, text.c_str());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    double xalign = 0.0;
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL)) {
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        xalign = 0.5;
    } else if (HasFlag(wxALIGN_RIGHT)) {
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        xalign = 1.0;
    }
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, NULL, &logical);
    const double x = floor(xalign * (width - logical.width) - logical.x);

    if (m_recent.size() >= kKeptLayouts) {
        m_layouts.erase(m_recent.back().text);
        g_object_unref(m_recent.back().layout);
        m_recent.pop_back();
    }
    m_recent.push_front(Layout{text, layout, x});
    m_layouts[text] = m_recent.begin();
    return m_recent.front();
}

// Draws the laid-out text on the label's background colour.
void ReadingLabel::OnPaint(wxPaintEvent &)
{
    // GTK's own drawing context for this paint: a wxPaintDC would build a
    // graphics context and a font object around it at every repaint.
    cairo_t *cr = GTKPaintContext();
    if (!cr)
        return;
    const wxSize size = GetClientSize();
    const Layout &text = LayoutFor(std::string(GetLabel().utf8_str()), size.GetWidth());

    const wxColour bg = GetBackgroundColour();
    const wxColour fg = GetForegroundColour();
    cairo_save(cr);
    cairo_set_source_rgb(cr, bg.Red() / 255.0, bg.Green() / 255.0, bg.Blue() / 255.0);
    cairo_rectangle(cr, 0, 0, size.GetWidth(), size.GetHeight());
    cairo_fill(cr);
    cairo_set_source_rgba(cr, fg.Red() / 255.0, fg.Green() / 255.0, fg.Blue() / 255.0, fg.Alpha() / 255.0);
    cairo_move_to(cr, text.x, 0);
    pango_cairo_show_layout(cr, text.layout);
    cairo_restore(cr);
}
