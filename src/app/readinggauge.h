// The vertical gauge of a reading row, drawn by the program: GTK's progress
// bar makes the whole window measure and lay out again at every new value,
// dozens of times a second while readings stream in. This one keeps its size
// and repaints only its own area. It looks as the frame styled GTK's bar: a
// bar in the foreground colour filling from the bottom, on the background
// colour, inside a 1 pixel grey border.
#ifndef READINGGAUGE_H
#define READINGGAUGE_H

#include <wx/gauge.h>

class ReadingGauge : public wxGaugeBase {
public:
    // As wxGauge's constructor; the gauge is always vertical and draws no
    // other border than its own.
    ReadingGauge(wxWindow *parent, wxWindowID id, int range, const wxPoint &pos, const wxSize &size,
                 long style, const wxValidator &validator, const wxString &name);

    void SetRange(int range) override;
    void SetValue(int pos) override;
    // A repaint of the whole gauge already asked for and not yet done
    // covers any further one: new values arrive several times a frame.
    void Refresh(bool eraseBackground = true, const wxRect *rect = NULL) override;

    // The height in pixels of the bar for the current value.
    int BarHeight() const;

private:
    void OnPaint(wxPaintEvent &event);

    bool m_repaintPending = false;

    wxDECLARE_CLASS(ReadingGauge);
};

#endif
