// The vertical gauge of a reading row, with the toolkit gauge's interface,
// drawn by the program: GTK's progress bar makes the whole window measure and
// lay out again at every new value, dozens of times a second while readings
// stream in. This one keeps its size and repaints only its own area, through
// a pacer when it has one, and only when its bar's height in pixels changes.
// Its look: a bar in the foreground colour filling from the bottom, on the
// background colour, in a 16 pixel trough with a 1 pixel grey border at the
// right of the gauge.
#ifndef READINGGAUGE_H
#define READINGGAUGE_H

#include <wx/gauge.h>

#include "repaintpacer.h"

class ReadingGauge : public wxGaugeBase, public PacedWindow {
public:
    // As wxGauge's constructor; the gauge is always vertical and draws no
    // other border than its own.
    ReadingGauge(wxWindow *parent, wxWindowID id, int range, const wxPoint &pos, const wxSize &size,
                 long style, const wxValidator &validator, const wxString &name);
    ~ReadingGauge() override;

    void SetRange(int range) override;
    void SetValue(int pos) override;
    // A repaint of the whole gauge waits for the pacer, when there is one.
    void Refresh(bool eraseBackground = true, const wxRect *rect = NULL) override;

    void SetPacer(RepaintPacer *pacer);
    void RepaintNow() override;
    // The gauge draws on a window of its own: see PaintAlone.
    void GTKHandleRealized() override;

    // The bar's height in pixels in a gauge `height` pixels high: the
    // fraction value / range of the trough's inner height, cut to whole
    // pixels, as GTK sizes its bar.
    static int BarHeightFor(int height, int value, int range);

private:
    void OnPaint(wxPaintEvent &event);
    // The bar's height now, in pixels.
    int BarHeight() const;

    RepaintPacer *m_pacer = nullptr; // not owned

    wxDECLARE_CLASS(ReadingGauge);
};

#endif
