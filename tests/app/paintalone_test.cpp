// Reading controls on windows of their own: a new reading repaints the label
// and the gauge alone, not the frame and the panels under them.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "gtk/readinggauge.h"
#include "gtk/readinglabel.h"
#include "guifixture.h"

TEST(PaintAloneTest, ANewReadingRepaintsNoWindowUnderTheControls)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "alone", wxDefaultPosition, wxSize(400, 300));
    wxPanel *panel = new wxPanel(frame, wxID_ANY);
    ReadingLabel *label =
        new ReadingLabel(panel, wxID_ANY, "  100.0", wxPoint(10, 10), wxSize(200, 60),
                         wxSIMPLE_BORDER | wxST_NO_AUTORESIZE, "label");
    ReadingGauge *gauge = new ReadingGauge(panel, wxID_ANY, 100, wxPoint(220, 10), wxSize(20, 102),
                                           wxGA_VERTICAL, wxDefaultValidator, "gauge");
    PaintCounter labelPaints(label), gaugePaints(gauge), panelPaints(panel), framePaints(frame);
    frame->Show();
    ASSERT_TRUE(labelPaints.WaitForPaint());
    if (gaugePaints.count == 0) {
        ASSERT_TRUE(gaugePaints.WaitForPaint());
    }
    // Whatever the first showing painted has been painted before the readings.
    for (int i = 0; i < 5; i++)
        wxYield();
    const int panelBefore = panelPaints.count, frameBefore = framePaints.count;
    for (int value : {40, 75}) {
        SCOPED_TRACE(value);
        const int gaugeBefore = gaugePaints.count;
        label->SetLabel(wxString::Format("  1%02d.5", value));
        gauge->SetValue(value);
        ASSERT_TRUE(labelPaints.WaitForPaint());
        if (gaugePaints.count == gaugeBefore) {
            ASSERT_TRUE(gaugePaints.WaitForPaint());
        }
    }
    EXPECT_EQ(panelPaints.count, panelBefore);
    EXPECT_EQ(framePaints.count, frameBefore);
    frame->Destroy();
    wxYield();
}
