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

namespace {

// A toolkit label and a reading label side by side, with the reading rows'
// style and size, black on white, in a frame of their own.
class SideBySideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit());
        frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(900, 300));
        const long style = wxALIGN_RIGHT | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
        native = new wxStaticText(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(350, 100), style);
        drawn = new ReadingLabel(frame, wxID_ANY, "", wxPoint(440, 0), wxSize(350, 100), style, "drawn");
        SetLook(false);
        frame->Show();
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        wxYield();
    }

    void SetFont(int points)
    {
        for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn})
            w->SetFont(wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    }

    void SetLook(bool low)
    {
        for (wxWindow *w : {(wxWindow *)native, (wxWindow *)drawn}) {
            w->SetForegroundColour(low ? *wxWHITE : *wxBLACK);
            w->SetBackgroundColour(low ? *wxBLACK : *wxWHITE);
            w->Refresh();
        }
    }

    // Both as on the screen once the toolkit has drawn them.
    bool LookAlike()
    {
        wxYield();
        wxMilliSleep(50);
        wxYield();
        return SameBitmap(Picture(native), Picture(drawn));
    }

    wxFrame *frame = nullptr;
    wxStaticText *native = nullptr;
    ReadingLabel *drawn = nullptr;
};

} // namespace

// One label through a run of readings: texts coming back, then a new font and
// a new width, each of which must lay the same texts out afresh.
TEST_F(SideBySideTest, KeptLayoutsFollowTextFontAndWidth)
{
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
        if (s.points)
            SetFont(s.points);
        for (wxStaticTextBase *w : {(wxStaticTextBase *)native, (wxStaticTextBase *)drawn}) {
            if (s.width)
                w->SetSize(wxSize(s.width, 100));
            w->SetLabel(s.text);
        }
        EXPECT_TRUE(LookAlike());
    }

    // The same text in the other look, and back.
    for (bool low : {true, false}) {
        SCOPED_TRACE(low);
        SetLook(low);
        EXPECT_TRUE(LookAlike());
    }

    // A stream of ever new texts keeps only the most recent ones (readings
    // of digits keep only their few patterns).
    for (int i = 0; i < ReadingLabel::kKeptLayouts + 50; i++) {
        drawn->SetLabel(wxString::Format("E%d", i));
        drawn->Update();
    }
    EXPECT_EQ(drawn->KeptLayouts(), (size_t)ReadingLabel::kKeptLayouts);
}

// Readings of digits, point, minus and blanks are drawn from their
// characters' glyphs; the pixels stay those of the toolkit's label,
// including the digit pairs a font may kern.
TEST_F(SideBySideTest, ReadingsDrawnFromGlyphsLookAsLaidOut)
{
    const char *const readings[] = {"   93.5", "  111.1", "  187.7", "  -12.5", "    1.0", "  140,6",
                                    "  100.0", "   77.7"};
    for (int points : {80, 57}) {
        SetFont(points);
        for (const char *text : readings) {
            SCOPED_TRACE(testing::Message() << points << " '" << text << "'");
            const unsigned long before = drawn->DrawnFromGlyphs();
            native->SetLabel(text);
            drawn->SetLabel(text);
            EXPECT_TRUE(LookAlike());
            EXPECT_GT(drawn->DrawnFromGlyphs(), before);
        }
    }
}

// After the first reading in a font, new readings of the same pattern lay
// nothing out: the pairs of characters they bring were checked with it.
TEST_F(SideBySideTest, NewReadingsOfOnePatternLayNothingOut)
{
    SetFont(80);
    native->SetLabel("   93.5");
    drawn->SetLabel("   93.5");
    EXPECT_TRUE(LookAlike());
    const unsigned long laidOut = drawn->LaidOut();
    for (const char *text : {"   20.4", "   46.7", "   78.2", "   35.0", "   69.8", "   57.3"}) {
        SCOPED_TRACE(text);
        native->SetLabel(text);
        drawn->SetLabel(text);
        EXPECT_TRUE(LookAlike());
    }
    EXPECT_EQ(drawn->LaidOut(), laidOut);
}

// Changes between two paints, and changes while the label is hidden, end in
// the label showing the last text.
TEST_F(SideBySideTest, ShowsTheLastTextAfterChangesBetweenPaintsAndWhileHidden)
{
    SetFont(80);
    for (const char *text : {"   10.0", "   20.0", "   30.0"})
        drawn->SetLabel(text);
    native->SetLabel("   30.0");
    EXPECT_TRUE(LookAlike());

    drawn->Hide();
    wxYield();
    drawn->SetLabel("   40.0");
    wxYield();
    drawn->SetLabel("   50.0");
    drawn->Show();
    native->SetLabel("   50.0");
    EXPECT_TRUE(LookAlike());
    drawn->SetLabel("   60.0");
    native->SetLabel("   60.0");
    EXPECT_TRUE(LookAlike());
}
