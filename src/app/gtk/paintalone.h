// Repaints of a reading control that touch no other window.
#ifndef PAINTALONE_H
#define PAINTALONE_H

#include <wx/window.h>

// Gives a realised control that paints every pixel of its area a window of
// the display server of its own. GTK draws the controls of a window on the
// window's one surface: a repaint of a control there draws everything under
// its area first, from the frame down through the notebook and the panels
// with their theme backgrounds, each with a paint event, only to be painted
// over. A control on its own window is drawn alone.
void PaintAlone(wxWindow *control);

#endif
