/*
 * Enlarges wx minimum sizes to what GTK really measures; each function only grows a size, never
 * shrinks it.
 */
#include "controlfit.h"

#include <gtk/gtk.h>

void KeepContentVisible(wxWindow *control)
{
    // Makes GTK re-measure the control with its current font before the best size is asked.
    g_signal_emit_by_name(control->GetHandle(), "style-updated");
    wxSize size = control->GetMinSize();
    // Cleared so the best size reflects the content rather than the designed floor, which `IncTo`
    // then restores where it is larger.
    control->SetMinSize(wxDefaultSize);
    control->InvalidateBestSize();
    size.IncTo(control->GetBestSize());
    control->SetMinSize(size);
    control->SetSize(size);
}

void FitCaptionText(wxStaticText *caption)
{
    wxSize size = caption->GetMinSize();
    int minimum = 0;
    int natural = 0;
    // Asks for the natural height of the wrapped text at the designed width.
    gtk_widget_get_preferred_height_for_width(caption->GetHandle(), size.GetWidth(), &minimum,
                                              &natural);
    size.IncTo(wxSize(size.GetWidth(), natural));
    caption->SetMinSize(size);
}

void GrowToContent(wxWindow *window, const wxSize &content)
{
    wxSize size = window->GetMinSize();
    size.IncTo(content);
    window->SetMinSize(size);
}
