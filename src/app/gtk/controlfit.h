// Sizes that GTK's controls really need, for what wx does not reach: the
// window's layout code asks here and speaks wx only.
#ifndef CONTROLFIT_H
#define CONTROLFIT_H

#include <wx/stattext.h>
#include <wx/window.h>

// GTK's spin buttons and combo boxes need more room at large fonts than the
// designed sizes give them, or their text and arrows are cut off: the
// designed size stays the floor. GTK measures a control's text with its old
// font until the frame is first drawn; told of the new font now, the control
// asks for the room it will really need (a spin button given less complains
// on the terminal at every layout). It takes that size at once: GTK may lay
// out a page that is not shown yet before the sizers place its controls.
void KeepContentVisible(wxWindow *control);

// A caption keeps its designed box, but GTK's text is taller than the
// metrics it was designed with: where the wrapped text needs more height at
// the designed width, the box grows to it and no line is cut off.
void FitCaptionText(wxStaticText *caption);

// A designed size is a minimum that hides what the window's content needs:
// the window takes the larger of the two.
void GrowToContent(wxWindow *window, const wxSize &content);

#endif
