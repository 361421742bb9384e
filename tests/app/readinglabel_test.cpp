// A reading label must look exactly like the toolkit's label it stands in
// for: same pixels for the texts the reading rows show, in both looks.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "guifixture.h"
#include "readinglabel.h"

namespace {

struct LabelCase {
    const char *text;
    long style;
    int points;
    bool low;
};

// Wider than the label, wrapped, right-aligned, centred, normal and low look.
const LabelCase kLabels[] = {
    {"  123.4", wxALIGN_RIGHT, 80, false},  {"LOW LEV", wxALIGN_RIGHT, 72, true},
    {"OutRange", wxALIGN_RIGHT, 80, false}, {"---------- ", wxALIGN_RIGHT, 80, true},
    {"HI: 130..185 db", 0, 28, false},      {"30", wxALIGN_CENTRE, 80, false},
};

} // namespace

TEST(ReadingLabelTest, DrawsTheSamePixelsAsTheToolkitsLabel)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(800, 300));
    for (const LabelCase &c : kLabels) {
        SCOPED_TRACE(c.text);
        const long style = c.style | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
        wxStaticText *native =
            new wxStaticText(frame, wxID_ANY, c.text, wxPoint(0, 0), wxSize(350, 100), style);
        ReadingLabel *drawn =
            new ReadingLabel(frame, wxID_ANY, c.text, wxPoint(400, 0), wxSize(350, 100), style, "drawn");
        for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn}) {
            w->SetFont(wxFont(c.points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                              "Arial"));
            w->SetForegroundColour(c.low ? *wxWHITE : *wxBLACK);
            w->SetBackgroundColour(c.low ? *wxBLACK : *wxWHITE);
        }
        frame->Show();
        wxYield();
        wxMilliSleep(50);
        wxYield();
        EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
        native->Destroy();
        drawn->Destroy();
    }
    frame->Destroy();
    wxYield();
}
