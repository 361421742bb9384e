// A reading label draws its background, its simple border and its text, and
// shows its latest text after any run of changes; its repaints, and the
// gauges', wait for the pacer.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>

#include "gtk/readinggauge.h"
#include "gtk/readinglabel.h"
#include "guifixture.h"
#include "repaintpacer.h"

namespace {

const wxColour kBorder(0x60, 0x60, 0x60);

wxFont Arial(int points)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                  "Arial");
}

// Two reading labels with the reading rows' style and size in a frame of
// their own: `label` under test, `model` set once to what it should show.
class ReadingLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit());
        frame = new wxFrame(nullptr, wxID_ANY, "labels", wxDefaultPosition, wxSize(900, 300));
        const long style = wxALIGN_RIGHT | wxSIMPLE_BORDER | wxST_NO_AUTORESIZE;
        label =
            new ReadingLabel(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(350, 100), style, "label");
        model = new ReadingLabel(frame, wxID_ANY, "", wxPoint(440, 0), wxSize(350, 100), style,
                                 "model");
        for (ReadingLabel *l : {label, model}) {
            l->SetFont(Arial(48));
            SetLook(l, false);
        }
        frame->Show();
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        wxYield();
    }

    static void SetLook(ReadingLabel *l, bool low)
    {
        l->SetForegroundColour(low ? *wxWHITE : *wxBLACK);
        l->SetBackgroundColour(low ? *wxBLACK : *wxWHITE);
    }

    // What `l` shows once it has painted after now.
    static wxImage Shown(ReadingLabel *l)
    {
        PaintCounter paints(l);
        l->Refresh();
        EXPECT_TRUE(paints.WaitForPaint());
        return Picture(l).ConvertToImage();
    }

    wxFrame *frame = nullptr;
    ReadingLabel *label = nullptr;
    ReadingLabel *model = nullptr;
};

struct LookCase {
    const char *text;
    bool low;
};

void PrintTo(const LookCase &c, std::ostream *out)
{
    *out << "'" << c.text << "'" << (c.low ? " low" : "");
}

class ReadingLabelLookTest : public ReadingLabelTest,
                             public ::testing::WithParamInterface<LookCase> {};

wxColour At(const wxImage &image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

} // namespace

// The border on every edge, the background inside it, and the text drawn in
// the foreground colour, right-aligned and whole.
TEST_P(ReadingLabelLookTest, DrawsBorderBackgroundAndText)
{
    const LookCase &c = GetParam();
    SetLook(label, c.low);
    label->SetLabel(c.text);
    const wxImage shown = Shown(label);
    const int w = shown.GetWidth(), h = shown.GetHeight();
    const wxColour bg = c.low ? *wxBLACK : *wxWHITE, fg = c.low ? *wxWHITE : *wxBLACK;
    for (const wxPoint &p : {wxPoint(0, 0), wxPoint(w - 1, 0), wxPoint(0, h - 1),
                             wxPoint(w - 1, h - 1), wxPoint(w / 2, 0), wxPoint(0, h / 2)})
        EXPECT_EQ(At(shown, p.x, p.y), kBorder) << p.x << "," << p.y;
    // Ink in the foreground colour, none in the text area's first column (a
    // text too wide runs over the left edge) nor outside the text area.
    const wxRect area = label->TextArea();
    int ink = 0, leftColumnInk = 0, outside = 0;
    for (int y = 1; y < h - 1; y++) {
        for (int x = 1; x < w - 1; x++) {
            ink += At(shown, x, y) == fg;
            outside += !area.Contains(x, y) && At(shown, x, y) != bg;
        }
        leftColumnInk += At(shown, area.GetX(), y) != bg;
    }
    EXPECT_GT(ink, 200);
    EXPECT_EQ(leftColumnInk, 0) << "text cut at the left edge";
    EXPECT_EQ(outside, 0);
}

// The widest texts of a reading label, at a font that holds them whole.
const LookCase kLooks[] = {
    {"  185.0", false}, {"LOW LEV", true}, {"OutRange", false}, {"---------- ", true}};

INSTANTIATE_TEST_SUITE_P(Texts, ReadingLabelLookTest, ::testing::ValuesIn(kLooks));

// Changes between two paints, and changes while the label is hidden, end in
// the label showing the last text; so does a new font.
TEST_F(ReadingLabelTest, ShowsTheLastTextAfterChangesBetweenPaintsAndWhileHidden)
{
    for (const char *text : {"   10.0", "   20.0", "   30.0"})
        label->SetLabel(text);
    model->SetLabel("   30.0");
    EXPECT_TRUE(SameBitmap(wxBitmap(Shown(label)), wxBitmap(Shown(model))));

    label->Hide();
    wxYield();
    label->SetLabel("   40.0");
    wxYield();
    label->SetLabel("   50.0");
    label->Show();
    model->SetLabel("   50.0");
    EXPECT_TRUE(SameBitmap(wxBitmap(Shown(label)), wxBitmap(Shown(model))));

    for (ReadingLabel *l : {label, model})
        l->SetFont(Arial(40));
    label->SetLabel("   60.0");
    model->SetLabel("   60.0");
    EXPECT_TRUE(SameBitmap(wxBitmap(Shown(label)), wxBitmap(Shown(model))));
}

// A stream of new readings repaints a label and a gauge together at the
// display's pace, not at every reading, and the last paint shows the last
// reading.
TEST_F(ReadingLabelTest, PacedRepaintsFollowTheDisplaysPaceAndEndOnTheLatestState)
{
    ReadingGauge *gauge = new ReadingGauge(frame, wxID_ANY, 100, wxPoint(400, 120), wxSize(20, 102),
                                           wxGA_VERTICAL, wxDefaultValidator, "gauge");
    RepaintPacer pacer;
    label->SetPacer(&pacer);
    gauge->SetPacer(&pacer);
    PaintCounter labelPaints(label), gaugePaints(gauge);
    // The tick's part: the pacer is asked at every turn of the loop.
    wxStopWatch watch;
    int readings = 0;
    for (; watch.Time() < 600 || readings < 200; readings++) {
        label->SetLabel(wxString::Format("  %5.1f", 100.0 + readings % 800 / 10.0));
        gauge->SetValue(readings % 100);
        pacer.Pace();
        wxYield();
        wxMilliSleep(1);
    }
    const long elapsed = watch.Time();
    label->SetLabel("  185.0");
    gauge->SetValue(100);
    const int before = labelPaints.count;
    while (labelPaints.count == before && watch.Time() < elapsed + 3000) {
        pacer.Pace();
        wxYield();
        wxMilliSleep(1);
    }
    ASSERT_GT(labelPaints.count, before);
    const long allowed = elapsed / RepaintPacer::kIntervalMs + 3;
    EXPECT_LE(labelPaints.count, allowed) << readings << " readings in " << elapsed << " ms";
    EXPECT_LE(gaugePaints.count, allowed);
    EXPECT_GE(labelPaints.count, 2);
    EXPECT_LE(std::abs(labelPaints.count - gaugePaints.count), 1) << "not repainted together";

    label->SetPacer(nullptr);
    gauge->SetPacer(nullptr);
    model->SetLabel("  185.0");
    EXPECT_TRUE(SameBitmap(Picture(label), wxBitmap(Shown(model))));
}
