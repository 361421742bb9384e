#include "readinglabel.h"

#include <math.h>
#include <string.h>

#include <gtk/gtk.h>
#include <wx/fontutil.h>

wxIMPLEMENT_CLASS(ReadingLabel, wxGenericStaticText);

namespace {

// The characters a reading is made of; digits first.
const char kReadingCharSet[] = "0123456789.,- "; // a comma where the locale writes one

int ReadingCharIndex(char c)
{
    const char *found = c ? strchr(kReadingCharSet, c) : nullptr;
    return found ? int(found - kReadingCharSet) : -1;
}

// The only run of a one-line layout, if it holds a glyph for each of its
// `chars` one-byte characters, in their order.
const PangoGlyphItem *SingleRun(PangoLayout *layout, int chars)
{
    if (pango_layout_get_line_count(layout) != 1)
        return nullptr;
    const PangoLayoutLine *line = pango_layout_get_line_readonly(layout, 0);
    if (!line->runs || line->runs->next)
        return nullptr;
    const PangoGlyphItem *run = (const PangoGlyphItem *)line->runs->data;
    if (run->item->offset != 0 || run->glyphs->num_glyphs != chars)
        return nullptr;
    for (int i = 0; i < chars; i++)
        if (run->glyphs->log_clusters[i] != i)
            return nullptr;
    return run;
}

bool SameShape(const PangoGlyphInfo &a, const PangoGlyphInfo &b)
{
    return a.glyph == b.glyph && a.geometry.width == b.geometry.width &&
           a.geometry.x_offset == b.geometry.x_offset && a.geometry.y_offset == b.geometry.y_offset;
}

} // namespace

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
    ForgetLayouts(); // and the pictures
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
    memset(m_chars, 0, sizeof m_chars);
    memset(m_pairs, 0, sizeof m_pairs);
    m_pairsChecked = false;
    ForgetPictures();
}

void ReadingLabel::ForgetPictures()
{
    for (Picture &kept : m_pictures)
        cairo_surface_destroy(kept.surface);
    m_pictures.clear();
}

// Lays the text out as GTK's label does for wxStaticText: wrapped at word
// boundaries to the label's width, each line aligned as the style says.
PangoLayout *ReadingLabel::NewLayout(const char *text, int width)
{
    ++m_laidOut;
    PangoLayout *layout = gtk_widget_create_pango_layout(GetHandle(), text);
    pango_layout_set_font_description(layout, m_layoutFont);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL))
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else if (HasFlag(wxALIGN_RIGHT))
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    return layout;
}

// The layout of a text, as GTK's label makes it, and where it is drawn: the
// block at the top, aligned as the style says (a word wider than the label
// runs over its left or right edge and is cut there).
const ReadingLabel::Layout &ReadingLabel::LayoutFor(const std::string &text, int width)
{
    const PangoFontDescription *font = GetFont().GetNativeFontInfo()->description;
    const unsigned serial = pango_context_get_serial(gtk_widget_get_pango_context(GetHandle()));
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

    PangoLayout *layout = NewLayout(text.c_str(), width);
    const double xalign = HasFlag(wxALIGN_CENTRE_HORIZONTAL) ? 0.5 : HasFlag(wxALIGN_RIGHT) ? 1.0 : 0.0;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, NULL, &logical);
    const double x = floor(xalign * (width - logical.width) - logical.x);
    // Where the layout's renderer puts the line's first glyph.
    PangoRectangle first;
    pango_layout_index_to_pos(layout, 0, &first);
    const double glyphX = x + (double)first.x / PANGO_SCALE;
    const double baseline = (double)pango_layout_get_baseline(layout) / PANGO_SCALE;

    if (m_recent.size() >= kKeptLayouts) {
        m_layouts.erase(m_recent.back().text);
        g_object_unref(m_recent.back().layout);
        m_recent.pop_back();
    }
    m_recent.push_front(Layout{text, layout, x, glyphX, baseline});
    m_layouts[text] = m_recent.begin();
    return m_recent.front();
}

// The glyph of one reading character shaped alone, if it comes from `font`.
const PangoGlyphInfo *ReadingLabel::CharGlyph(int index, PangoFont *font, int width)
{
    CharShape &shape = m_chars[index];
    if (shape.state == 0) {
        shape.state = -1;
        const char text[2] = {kReadingCharSet[index], 0};
        PangoLayout *layout = NewLayout(text, width);
        const PangoGlyphItem *run = SingleRun(layout, 1);
        if (run && run->item->analysis.font == font) {
            shape.glyph = run->glyphs->glyphs[0];
            shape.state = 1;
        }
        g_object_unref(layout);
    }
    return shape.state == 1 ? &shape.glyph : nullptr;
}

// Whether two reading characters side by side are shaped as each alone (no
// kerning or other change between them).
bool ReadingLabel::PairAsAlone(int first, int second, PangoFont *font, int width)
{
    signed char &state = m_pairs[first][second];
    if (state == 0) {
        state = -1;
        const PangoGlyphInfo *a = CharGlyph(first, font, width);
        const PangoGlyphInfo *b = CharGlyph(second, font, width);
        const char text[3] = {kReadingCharSet[first], kReadingCharSet[second], 0};
        PangoLayout *layout = NewLayout(text, width);
        const PangoGlyphItem *run = SingleRun(layout, 2);
        if (a && b && run && run->item->analysis.font == font && SameShape(run->glyphs->glyphs[0], *a) &&
            SameShape(run->glyphs->glyphs[1], *b))
            state = 1;
        g_object_unref(layout);
    }
    return state == 1;
}

// Marks the pairs of reading characters that one line holding every ordered
// pair (each character followed by every other) shapes as alone; a pair in
// doubt there (kerned, or beside a kerned one) is left to PairAsAlone. One
// layout in the place of a layout for each of the ~200 pairs, which a stream
// of readings would otherwise meet one by one over its first minutes.
void ReadingLabel::CheckPairsTogether(PangoFont *font, int width)
{
    m_pairsChecked = true;
    enum { kLine = kReadingChars * kReadingChars + 1 };
    int index[kLine];
    char text[kLine + 1];
    int n = 0;
    for (int i = 0; i < kReadingChars; i++) {
        index[n++] = i;
        for (int j = i + 1; j < kReadingChars; j++) {
            index[n++] = i;
            index[n++] = j;
        }
    }
    index[n++] = 0; // the pairs that end on the first character
    for (int i = 0; i < n; i++)
        text[i] = kReadingCharSet[index[i]];
    text[n] = 0;

    PangoLayout *layout = NewLayout(text, width);
    pango_layout_set_width(layout, -1); // one line
    const PangoGlyphItem *run = SingleRun(layout, n);
    if (run && run->item->analysis.font == font) {
        const PangoGlyphInfo *glyphs = run->glyphs->glyphs;
        for (int i = 0; i + 1 < n; i++) {
            const PangoGlyphInfo *a = CharGlyph(index[i], font, width);
            const PangoGlyphInfo *b = CharGlyph(index[i + 1], font, width);
            if (a && b && SameShape(glyphs[i], *a) && SameShape(glyphs[i + 1], *b))
                m_pairs[index[i]][index[i + 1]] = 1;
        }
    }
    g_object_unref(layout);
}

// Draws a reading in the place of its pattern's layout, with its own
// characters' glyphs, when every glyph has the size and offsets of the
// pattern's glyph it replaces. False, having drawn nothing, otherwise.
bool ReadingLabel::DrawFromGlyphs(cairo_t *cr, const std::string &text, int width)
{
    const int n = (int)text.size();
    if (n == 0 || n > kMaxReading)
        return false;
    int chars[kMaxReading];
    std::string pattern(text);
    for (int i = 0; i < n; i++) {
        chars[i] = ReadingCharIndex(text[i]);
        if (chars[i] < 0)
            return false;
        if (chars[i] < 10)
            pattern[i] = '0';
    }
    if (pattern == text)
        return false; // its own pattern: drawn from its layout

    const Layout &model = LayoutFor(pattern, width);
    const PangoGlyphItem *run = SingleRun(model.layout, n);
    if (!run)
        return false;
    PangoFont *font = run->item->analysis.font;
    if (!m_pairsChecked)
        CheckPairsTogether(font, width);
    for (int i = 0; i < n; i++) {
        const PangoGlyphInfo *glyph = CharGlyph(chars[i], font, width);
        PangoGlyphInfo placed = run->glyphs->glyphs[i];
        if (!glyph)
            return false;
        placed.glyph = glyph->glyph;
        if (!SameShape(placed, *glyph) || (i > 0 && !PairAsAlone(chars[i - 1], chars[i], font, width)))
            return false;
    }

    // Placed as Pango's renderer places a glyph string from the current
    // point, straight on cairo: the renderer's set-up costs more than the
    // drawing of a few glyphs.
    cairo_scaled_font_t *scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return false; // it would leave the whole frame's context in error
    cairo_glyph_t glyphs[kMaxReading];
    int count = 0, position = 0;
    for (int i = 0; i < n; i++) {
        const PangoGlyphGeometry &geometry = run->glyphs->glyphs[i].geometry;
        const PangoGlyph glyph = m_chars[chars[i]].glyph.glyph;
        if (glyph & PANGO_GLYPH_UNKNOWN_FLAG)
            return false; // drawn as a box by the layout's renderer
        if (glyph != PANGO_GLYPH_EMPTY) {
            glyphs[count].index = glyph;
            glyphs[count].x = model.glyphX + (double)(position + geometry.x_offset) / PANGO_SCALE;
            glyphs[count].y = model.baseline + (double)geometry.y_offset / PANGO_SCALE;
            count++;
        }
        position += geometry.width;
    }
    cairo_set_scaled_font(cr, scaled);
    cairo_show_glyphs(cr, glyphs, count);
    ++m_drawnFromGlyphs;
    return true;
}

void ReadingLabel::Refresh(bool eraseBackground, const wxRect *rect)
{
    if (rect == NULL) {
        if (m_repaintPending)
            return;
        m_repaintPending = true;
    }
    wxGenericStaticText::Refresh(eraseBackground, rect);
}

namespace {

void SetColour(cairo_t *cr, const wxColour &c)
{
    cairo_set_source_rgba(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0, c.Alpha() / 255.0);
}

} // namespace

// The label painted with a text from its layout, made on first use in a
// surface like the one being painted.
cairo_surface_t *ReadingLabel::PictureFor(cairo_t *cr, const std::string &text, const wxSize &size,
                                          const wxColour &fg, const wxColour &bg)
{
    const Layout &laid = LayoutFor(text, size.GetWidth()); // may forget the pictures
    if (size != m_pictureSize) {
        ForgetPictures();
        m_pictureSize = size;
    }
    for (auto it = m_pictures.begin(); it != m_pictures.end(); ++it)
        if (it->text == text && it->fg == fg && it->bg == bg) {
            m_pictures.splice(m_pictures.begin(), m_pictures, it);
            return it->surface;
        }

    cairo_surface_t *surface = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR,
                                                            size.GetWidth(), size.GetHeight());
    cairo_t *pc = cairo_create(surface);
    SetColour(pc, bg);
    cairo_paint(pc);
    SetColour(pc, fg);
    cairo_move_to(pc, laid.x, 0);
    pango_cairo_show_layout(pc, laid.layout);
    cairo_destroy(pc);
    if (m_pictures.size() >= kKeptPictures) {
        cairo_surface_destroy(m_pictures.back().surface);
        m_pictures.pop_back();
    }
    m_pictures.push_front(Picture{text, fg, bg, surface});
    return surface;
}

// Draws the text on the label's background colour.
void ReadingLabel::OnPaint(wxPaintEvent &)
{
    m_repaintPending = false;
    // GTK's own drawing context for this paint: a wxPaintDC would build a
    // graphics context and a font object around it at every repaint.
    cairo_t *cr = GTKPaintContext();
    if (!cr)
        return;
    const wxSize size = GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return;
    const std::string text(GetLabel().utf8_str());
    const wxColour bg = GetBackgroundColour();
    const wxColour fg = GetForegroundColour();

    cairo_save(cr);
    SetColour(cr, bg);
    cairo_rectangle(cr, 0, 0, size.GetWidth(), size.GetHeight());
    cairo_fill(cr);
    SetColour(cr, fg);
    if (!DrawFromGlyphs(cr, text, size.GetWidth())) {
        cairo_set_source_surface(cr, PictureFor(cr, text, size, fg, bg), 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}
