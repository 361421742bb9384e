// A reading gauge must look exactly like GTK's progress bar as the frame
// styled it before: same pixels at every value, at the designed height and
// at the heights the rows take in a larger window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/gauge.h>

#include "guifixture.h"
#include "readinggauge.h"

namespace {

// GTK's vertical progress bar with the look the reading rows had: a 16 pixel
// bar in the gauge's colours inside a 1 pixel grey border.
void StyleAsBefore(wxGauge *gauge)
{
    const wxString css = wxString::Format(
        "progressbar trough { min-width: 16px; padding: 0; border: 1px solid #606060;"
        " border-radius: 0; background-image: none; background-color: %s; }"
        "progressbar progress { min-width: 16px; margin: 0; border: none; border-radius: 0;"
        " background-image: none; background-color: %s; }",
        gauge->GetBackgroundColour().GetAsString(wxC2S_CSS_SYNTAX),
        gauge->GetForegroundColour().GetAsString(wxC2S_CSS_SYNTAX));
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.utf8_str(), -1, NULL);
    gtk_style_context_add_provider(gtk_widget_get_style_context(gauge->GetHandle()),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

} // namespace

TEST(ReadingGaugeTest, DrawsTheSamePixelsAsTheStyledToolkitGauge)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "gauges", wxDefaultPosition, wxSize(300, 400));
    const long style = wxGA_VERTICAL | wxGA_SMOOTH | wxDOUBLE_BORDER;
    for (int height : {102, 110, 257}) {
        SCOPED_TRACE(height);
        wxGauge *native =
            new wxGauge(frame, wxID_ANY, 100, wxPoint(10, 10), wxSize(20, height), style);
        ReadingGauge *drawn = new ReadingGauge(frame, wxID_ANY, 100, wxPoint(60, 10), wxSize(20, height),
                                               style, wxDefaultValidator, "drawn");
        for (wxControl *w : {(wxControl *)native, (wxControl *)drawn}) {
            w->SetForegroundColour(wxColour(255, 0, 0));
            w->SetBackgroundColour(*wxWHITE);
        }
        StyleAsBefore(native);
        frame->Show();
        int differing = 0;
        for (int value = 0; value <= 100; value++) {
            native->SetValue(value);
            drawn->SetValue(value);
            wxYield();
            wxMilliSleep(20);
            wxYield();
            ASSERT_EQ(drawn->GetSize(), native->GetSize());
            if (!SameBitmap(Picture(native), Picture(drawn))) {
                ADD_FAILURE() << "value " << value;
                if (++differing == 5)
                    break;
            }
        }
        native->Destroy();
        drawn->Destroy();
    }
    frame->Destroy();
    wxYield();
}

TEST(ReadingGaugeTest, KeepsRangeAndValue)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "gauge");
    ReadingGauge *gauge = new ReadingGauge(frame, wxID_ANY, 100, wxDefaultPosition, wxSize(20, 102),
                                           wxGA_VERTICAL, wxDefaultValidator, "gauge");
    EXPECT_EQ(gauge->GetRange(), 100);
    EXPECT_EQ(gauge->GetValue(), 0);
    EXPECT_TRUE(gauge->IsVertical());
    gauge->SetValue(42);
    EXPECT_EQ(gauge->GetValue(), 42);
    gauge->SetRange(50);
    EXPECT_EQ(gauge->GetRange(), 50);
    frame->Destroy();
    wxYield();
}
