#include "paintalone.h"

#include <gtk/gtk.h>

void PaintAlone(wxWindow *control)
{
    // Where the display has no such windows the control is drawn with the
    // others, as before: slower, never wrong.
    if (GdkWindow *window = control->GTKGetDrawingWindow())
        gdk_window_ensure_native(window);
}
