// A reading label of the "Read data" page: wx's generic static text with the
// toolkit label's look and interface, drawing one text layout of its own. On
// GTK a native label's new text makes the whole window measure and lay out
// again, dozens of times a second while readings stream in; this one keeps
// its size, sets the text into its layout when the reading changes and draws
// that layout when it paints. Its repaints go through a pacer when it has one.
#ifndef READINGLABEL_H
#define READINGLABEL_H

// wx's generic label builds on the declarations of the native one.
#include <wx/stattext.h>

#include <wx/generic/stattextg.h>

#include "repaintpacer.h"

typedef struct _PangoLayout PangoLayout;

class ReadingLabel : public wxGenericStaticText, public PacedWindow {
public:
    // As wxStaticText's constructor. A border in the style is drawn by the
    // label itself, one pixel wide, inside its size.
    ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                 const wxSize &size, long style, const wxString &name);
    ~ReadingLabel() override;

    void SetLabel(const wxString &label) override;
    bool SetFont(const wxFont &font) override;
    // A repaint of the whole label waits for the pacer, when there is one.
    void Refresh(bool eraseBackground = true, const wxRect *rect = NULL) override;

    void SetPacer(RepaintPacer *pacer);
    void RepaintNow() override;
    // The label draws on a window of its own: see PaintAlone.
    void GTKHandleRealized() override;

    // Where the text is drawn: the client area inside the border and a
    // small margin. A text wider than this is cut at its edges.
    wxRect TextArea() const;
    // The largest size not above `points` at which every text a reading
    // label shows, in `font`'s face, fits `room` pixels whole.
    int WholeReadingPoints(wxFont font, int points, int room) const;

private:
    void OnPaint(wxPaintEvent &event);

    PangoLayout *m_layout = nullptr;
    bool m_border = false;
    RepaintPacer *m_pacer = nullptr; // not owned

    wxDECLARE_CLASS(ReadingLabel);
};

#endif
