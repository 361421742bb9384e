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

// One label through a run of readings: texts coming back, then a new font and
// a new width, each of which must lay the same texts out afresh.
TEST(ReadingLabelTest, KeptLayoutsFollowTextFontAndWidth)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(900, 300));
    const long style = wxALIGN_RIGHT | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
    wxStaticText *native = new wxStaticText(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(350, 100), style);
    ReadingLabel *drawn = new ReadingLabel(frame, wxID_ANY, "", wxPoint(440, 0), wxSize(350, 100), style, "drawn");
    for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn}) {
        w->SetForegroundColour(*wxBLACK);
        w->SetBackgroundColour(*wxWHITE);
    }
    frame->Show();

    struct Step {
        const char *text;
        int points; // 0: unchanged
        int width;  // 0: unchanged
    };
    const Step steps[] = {
        {"   93.5", 80, 0}, {"  101.2", 0, 0}, {"   93.5", 0, 0}, {"   93.5", 60, 0},
        {"  101.2", 0, 0},  {"  101.2", 0, 420}, {"LOW LEV", 0, 0}, {"   93.5", 80, 350}, {"LOW LEV", 0, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.text << " " << s.points << " " << s.width);
        for (wxStaticTextBase *w : {(wxStaticTextBase *)native, (wxStaticTextBase *)drawn}) {
            if (s.points)
                w->SetFont(wxFont(s.points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                                  false, "Arial"));
            if (s.width)
                w->SetSize(wxSize(s.width, 100));
            w->SetLabel(s.text);
        }
        wxYield();
        wxMilliSleep(50);
        wxYield();
        EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
    }

    // The same text in the other look, and back.
    for (bool low : {true, false}) {
        SCOPED_TRACE(low);
        for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn}) {
            w->SetForegroundColour(low ? *wxWHITE : *wxBLACK);
            w->SetBackgroundColour(low ? *wxBLACK : *wxWHITE);
            w->Refresh();
        }
        wxYield();
        wxMilliSleep(50);
        wxYield();
        EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
    }

    // A stream of ever new texts keeps only the most recent ones (readings
    // of digits keep only their few patterns).
    for (int i = 0; i < ReadingLabel::kKeptLayouts + 50; i++) {
        drawn->SetLabel(wxString::Format("E%d", i));
        drawn->Update();
    }
    EXPECT_EQ(drawn->KeptLayouts(), (size_t)ReadingLabel::kKeptLayouts);
    frame->Destroy();
    wxYield();
}

// Readings of digits, point, minus and blanks are drawn from their
// characters' glyphs; the pixels stay those of the toolkit's label,
// including the digit pairs a font may kern.
TEST(ReadingLabelTest, ReadingsDrawnFromGlyphsLookAsLaidOut)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(900, 300));
    const long style = wxALIGN_RIGHT | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
    wxStaticText *native = new wxStaticText(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(350, 100), style);
    ReadingLabel *drawn = new ReadingLabel(frame, wxID_ANY, "", wxPoint(440, 0), wxSize(350, 100), style, "drawn");
    frame->Show();

    const char *const readings[] = {"   93.5", "  111.1", "  187.7", "  -12.5", "    1.0", "  140,6",
                                    "  100.0", "   77.7"};
    for (int points : {80, 57}) {
        for (wxStaticTextBase *w : {(wxStaticTextBase *)native, (wxStaticTextBase *)drawn})
            w->SetFont(wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
        for (const char *text : readings) {
            SCOPED_TRACE(testing::Message() << points << " '" << text << "'");
            const unsigned long before = drawn->DrawnFromGlyphs();
            native->SetLabel(text);
            drawn->SetLabel(text);
            wxYield();
            wxMilliSleep(30);
            wxYield();
            EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
            EXPECT_GT(drawn->DrawnFromGlyphs(), before);
        }
    }
    frame->Destroy();
    wxYield();
}

// Changes between two paints, and changes while the label is hidden, end in
// the label showing the last text.
TEST(ReadingLabelTest, ShowsTheLastTextAfterChangesBetweenPaintsAndWhileHidden)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(900, 300));
    const long style = wxALIGN_RIGHT | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
    wxStaticText *native = new wxStaticText(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(350, 100), style);
    ReadingLabel *drawn = new ReadingLabel(frame, wxID_ANY, "", wxPoint(440, 0), wxSize(350, 100), style, "drawn");
    for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn})
        w->SetFont(wxFont(80, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    frame->Show();
    const auto settle = [] {
        wxYield();
        wxMilliSleep(30);
        wxYield();
    };

    for (const char *text : {"   10.0", "   20.0", "   30.0"})
        drawn->SetLabel(text);
    native->SetLabel("   30.0");
    settle();
    EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));

    drawn->Hide();
    settle();
    drawn->SetLabel("   40.0");
    settle();
    drawn->SetLabel("   50.0");
    drawn->Show();
    native->SetLabel("   50.0");
    settle();
    EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
    drawn->SetLabel("   60.0");
    native->SetLabel("   60.0");
    settle();
    EXPECT_TRUE(SameBitmap(Picture(native), Picture(drawn)));
    frame->Destroy();
    wxYield();
}
