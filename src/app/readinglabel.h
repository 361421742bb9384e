// A reading label of the "Read data" page that looks like the toolkit's own
// label but draws itself: on GTK a native label's new text makes the whole
// window measure and lay out again, dozens of times a second while readings
// stream in. This one keeps its size and repaints only its own area.
#ifndef READINGLABEL_H
#define READINGLABEL_H

#include <list>
#include <string>
#include <unordered_map>

#include <wx/generic/stattextg.h>

#include <cairo.h>
#include <pango/pango.h>

class ReadingLabel : public wxGenericStaticText {
public:
    // As wxStaticText's constructor; the border flags are dropped, because
    // GTK's label draws none.
    ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                 const wxSize &size, long style, const wxString &name);
    ~ReadingLabel() override;

    // A repaint of the whole label already asked for and not yet done
    // covers any further one: new readings arrive several times a frame.
    void Refresh(bool eraseBackground = true, const wxRect *rect = NULL) override;

    // Texts laid out and kept for drawing again.
    enum { kKeptLayouts = 256 };
    size_t KeptLayouts() const { return m_layouts.size(); }
    // Paints that drew a reading from its characters' glyphs.
    unsigned long DrawnFromGlyphs() const { return m_drawnFromGlyphs; }
    // Texts laid out, for drawing or for checking their characters' shapes.
    unsigned long LaidOut() const { return m_laidOut; }

private:
    // A text laid out for the label's width and font, where it starts, and
    // where its first glyph sits (for a reading drawn in its place).
    struct Layout {
        std::string text;
        PangoLayout *layout;
        double x;
        double glyphX, baseline;
    };

    void OnPaint(wxPaintEvent &event);
    PangoLayout *NewLayout(const char *text, int width);
    const Layout &LayoutFor(const std::string &text, int width);
    void ForgetLayouts();
    bool DrawFromGlyphs(cairo_t *cr, const std::string &text, int width);
    const PangoGlyphInfo *CharGlyph(int index, PangoFont *font, int width);
    bool PairAsAlone(int first, int second, PangoFont *font, int width);
    void CheckPairsTogether(PangoFont *font, int width);

    // Readings come back to the same few hundred texts, and laying a text
    // out (itemising, shaping, breaking lines) costs more than drawing it:
    // the most recently shown texts keep their layouts, newest first, valid
    // for one width, font and text context.
    std::list<Layout> m_recent;
    std::unordered_map<std::string, std::list<Layout>::iterator> m_layouts;
    int m_layoutWidth = -1;
    PangoFontDescription *m_layoutFont = nullptr;
    unsigned m_layoutContextSerial = 0;

    // A reading of digits, point or comma, minus and blanks is drawn without
    // being laid out: it takes the place of the layout of its pattern (every
    // digit a '0', so a few patterns serve all readings), with each
    // character's glyph shaped alone once. That holds when the font sets
    // these characters side by side exactly as shaped alone, which is
    // checked for each character and each pair, once per font and width:
    // all pairs together in one line first, and a pair that line leaves in
    // doubt on its own when it occurs.
    enum { kReadingChars = 14, kMaxReading = 32 };
    struct CharShape {
        signed char state; // 0 not yet shaped, 1 usable, -1 not usable
        PangoGlyphInfo glyph;
    };
    CharShape m_chars[kReadingChars] = {};
    signed char m_pairs[kReadingChars][kReadingChars] = {}; // as m_chars' state
    bool m_pairsChecked = false;                             // together, in one line
    unsigned long m_drawnFromGlyphs = 0;
    unsigned long m_laidOut = 0;
    bool m_repaintPending = false;

    // The whole label as painted from a layout, for the few texts that come
    // back all the time (the range, "LOW LEV", the dashes): copying the
    // picture costs less than drawing the text again. Newest first; kept for
    // one size of the label, and with the layouts.
    struct Picture {
        std::string text;
        wxColour fg, bg;
        cairo_surface_t *surface;
    };
    enum { kKeptPictures = 4 };
    std::list<Picture> m_pictures;
    wxSize m_pictureSize;
    cairo_surface_t *PictureFor(cairo_t *cr, const std::string &text, const wxSize &size, const wxColour &fg,
                                const wxColour &bg);
    void ForgetPictures();

    wxDECLARE_CLASS(ReadingLabel);
};

#endif
