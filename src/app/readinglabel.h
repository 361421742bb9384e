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

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

class ReadingLabel : public wxGenericStaticText {
public:
    // As wxStaticText's constructor; the border flags are dropped, because
    // GTK's label draws none.
    ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                 const wxSize &size, long style, const wxString &name);
    ~ReadingLabel() override;

    // Texts laid out and kept for drawing again.
    enum { kKeptLayouts = 256 };
    size_t KeptLayouts() const { return m_layouts.size(); }

private:
    // A text laid out for the label's width and font, and where it starts.
    struct Layout {
        std::string text;
        PangoLayout *layout;
        double x;
    };

    void OnPaint(wxPaintEvent &event);
    const Layout &LayoutFor(const std::string &text, int width);
    void ForgetLayouts();

    // Readings come back to the same few hundred texts, and laying a text
    // out (itemising, shaping, breaking lines) costs more than drawing it:
    // the most recently shown texts keep their layouts, newest first, valid
    // for one width, font and text context.
    std::list<Layout> m_recent;
    std::unordered_map<std::string, std::list<Layout>::iterator> m_layouts;
    int m_layoutWidth = -1;
    PangoFontDescription *m_layoutFont = nullptr;
    unsigned m_layoutContextSerial = 0;

    wxDECLARE_CLASS(ReadingLabel);
};

#endif
