// A reading label of the "Read data" page that looks like the toolkit's own
// label but draws itself: on GTK a native label's new text makes the whole
// window measure and lay out again, dozens of times a second while readings
// stream in. This one keeps its size and repaints only its own area.
#ifndef READINGLABEL_H
#define READINGLABEL_H

#include <wx/generic/stattextg.h>

class ReadingLabel : public wxGenericStaticText {
public:
    // As wxStaticText's constructor; the border flags are dropped, because
    // GTK's label draws none.
    ReadingLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                 const wxSize &size, long style, const wxString &name);

private:
    void OnPaint(wxPaintEvent &event);

    wxDECLARE_CLASS(ReadingLabel);
};

#endif
