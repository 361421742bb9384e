// The reading labels' font follows their height and keeps the widest
// reading whole at every size of the frame.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "guifixture.h"
#include "kdrutil.h"
#include "kdrwser.h"
#include "main.h"
#include "myqueue.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

// ----------------------------------------------------------------------------
// Scaling of the reading labels
// ----------------------------------------------------------------------------

class ScalingTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_NE(StartProgram(), nullptr);
        TickTimer(frame)->Stop();
    }

    // A size event has made the reading labels `height` pixels high, and
    // wide enough for the widest reading at any of these heights' fonts.
    void ResizeTo(int height)
    {
        for (wxWindow *label : {(wxWindow *)frame->STDbValue, (wxWindow *)frame->STDbPeak})
            label->SetSize(1400, height);
        ResizePending(frame) = true;
        frame->RidimensionaFontValSonde();
    }

    void SetReference(int height)
    {
        CtrlStruct(frame).Initialised = true;
        CtrlStruct(frame).ValueLabelSize = wxSize(350, height);
        CtrlStruct(frame).ValueFont = frame->STDbValue->GetFont();
    }
};

// The frame's own fitting and centring raise size events; none of them
// counts. (The program shows the frame afterwards, which is a resize.)
TEST_F(ScalingTest, ResizeDuringConstructionIsIgnored)
{
    orvelFrm *built = new orvelFrm(NULL, wxID_ANY, "built");
    TickTimer(built)->Stop();
    EXPECT_FALSE(ResizePending(built));
    EXPECT_FALSE(CtrlStruct(built).Initialised);
    EXPECT_EQ(built->STDbValue->GetFont().GetPointSize(), 80);
    EXPECT_EQ(built->STDbPeak->GetFont().GetPointSize(), 72);
    built->Destroy();
}

// The reference is the designed height with the designed font; the first
// resize scales both labels at once from it.
TEST_F(ScalingTest, FirstResizeTakesTheReferenceAndGivesThePeakTheValueFont)
{
    const wxSize size = frame->GetSize();
    wxSizeEvent event(size + wxSize(0, 40));
    frame->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(ResizePending(frame));
    frame->RidimensionaFontValSonde();
    EXPECT_TRUE(CtrlStruct(frame).Initialised);
    EXPECT_EQ(CtrlStruct(frame).ValueLabelSize.GetHeight(), orvelFrm::kDesignedValueHeight);
    EXPECT_EQ(CtrlStruct(frame).ValueFont.GetPointSize(), 80);
    const int height = frame->STDbValue->GetSize().GetHeight();
    EXPECT_LE(frame->STDbValue->GetFont().GetPointSize(),
              80 * height / orvelFrm::kDesignedValueHeight);
    EXPECT_EQ(frame->STDbPeak->GetFont(), frame->STDbValue->GetFont());

    wxMaximizeEvent maximize;
    frame->GetEventHandler()->ProcessEvent(maximize);
    EXPECT_TRUE(ResizePending(frame));
}

struct ZoomCase {
    int height; // of both labels, against a reference of 100
    int points; // the font both get
};

void PrintTo(const ZoomCase &c, std::ostream *out)
{
    *out << "height " << c.height << " -> " << c.points << " points";
}

TEST_F(ScalingTest, FontFollowsTheHeightTruncated)
{
    SetReference(100);
    // Heights in this order each change the factor.
    const ZoomCase cases[] = {{77, 61}, {150, 120}, {200, 160}, {130, 103}, {115, 91}, {100, 80}};
    for (const ZoomCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ResizeTo(c.height);
        EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), c.points);
        EXPECT_EQ(frame->STDbPeak->GetFont().GetPointSize(), c.points);
        EXPECT_TRUE(frame->STDbValue->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
    }
}

TEST_F(ScalingTest, SameFactorOrUnusableSizeSetsNoFont)
{
    SetReference(100);
    ResizeTo(130);
    ASSERT_EQ(frame->STDbValue->GetFont().GetPointSize(), 103);
    frame->STDbValue->SetFont(frame->STDbValue->GetFont().Scaled(0.5f));
    const int marked = frame->STDbValue->GetFont().GetPointSize();

    ResizeTo(130);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
    ResizeTo(1);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
    SetReference(0);
    ResizeTo(170);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
}

// Through the real toolkit: the frame grows, the tick rescales.
TEST_F(ScalingTest, GrowingTheFrameScalesBothLabels)
{
    TickTimer(frame)->Start(5);
    ASSERT_TRUE(YieldUntil([&] { return CtrlStruct(frame).Initialised; }));
    // Let the first layout after showing settle before growing.
    YieldFor(200);
    const int reference = CtrlStruct(frame).ValueLabelSize.GetHeight();
    frame->SetSize(frame->GetSize() + wxSize(300, 300));
    ASSERT_TRUE(YieldUntil([&] {
        return !ResizePending(frame) && frame->STDbValue->GetSize().GetHeight() > reference &&
               frame->STDbValue->GetFont().GetPointSize() > 80;
    }));
    const float zoom = (float)frame->STDbValue->GetSize().GetHeight() /
                       (float)CtrlStruct(frame).ValueLabelSize.GetHeight();
    // The height's size, or less where the width does not hold it.
    EXPECT_LE(frame->STDbValue->GetFont().GetPointSize(), (int)(80 * (double)zoom));
    EXPECT_EQ(frame->STDbPeak->GetFont(), frame->STDbValue->GetFont());
}

// ----------------------------------------------------------------------------
// Readings shown whole
// ----------------------------------------------------------------------------

const char *const kWidest[] = {"OutRange", "LOW LEV", "---------- ", "  185.0"};

struct FrameSizeCase {
    const char *name;
    wxSize size; // 0 x 0: the start size
};

void PrintTo(const FrameSizeCase &c, std::ostream *out) { *out << c.name; }

class WholeReadingTest : public FrameTest, public ::testing::WithParamInterface<FrameSizeCase> {
protected:
    // Waits until the layout for the frame's size is done and the tick has
    // rescaled the labels: no resize pending, and a paint since the last.
    void Settle()
    {
        for (int round = 0; round < 50; round++) {
            const wxSize before = frame->STDbValue->GetSize();
            PaintCounter paints(frame->STDbValue);
            frame->STDbValue->RepaintNow();
            ASSERT_TRUE(paints.WaitForPaint());
            if (!ResizePending(frame) && CtrlStruct(frame).Initialised &&
                frame->STDbValue->GetSize() == before)
                return;
        }
        FAIL() << "the layout did not settle";
    }

    // Each of the widest texts fits both labels' text area in their one
    // font, which is never larger than the height alone gives; drawn, it
    // leaves the area's first column clear (a text too wide runs over it).
    void ExpectWidestTextsFit()
    {
        const wxFont font = frame->STDbValue->GetFont();
        EXPECT_EQ(frame->STDbPeak->GetFont(), font);
        const int height = frame->STDbValue->GetSize().GetHeight();
        EXPECT_LE(font.GetPointSize(), 80 * height / orvelFrm::kDesignedValueHeight)
            << "height " << height;
        for (ReadingLabel *label : {frame->STDbValue, frame->STDbPeak}) {
            for (const char *text : kWidest) {
                SCOPED_TRACE(testing::Message() << label->GetName() << " '" << text << "'");
                int w = 0, h = 0;
                label->GetTextExtent(text, &w, &h, NULL, NULL, &font);
                EXPECT_LE(w, label->TextArea().GetWidth());
                EXPECT_FALSE(InkInColumn(Showing(label, text), label, label->TextArea().GetLeft()));
            }
        }
    }

    // The label shows `text` once it has painted it.
    static wxImage Showing(ReadingLabel *label, const char *text)
    {
        PaintCounter paints(label);
        label->SetLabel(text);
        EXPECT_TRUE(paints.WaitForPaint());
        return Picture(label).ConvertToImage();
    }

    // Columns of the text area holding any pixel not of the background.
    static bool InkInColumn(const wxImage &image, ReadingLabel *label, int x)
    {
        const wxColour bg = label->GetBackgroundColour();
        const wxRect area = label->TextArea();
        for (int y = area.GetTop(); y <= area.GetBottom(); y++)
            if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != bg)
                return true;
        return false;
    }
};

} // namespace

// At every size, the widest texts fit both labels.
TEST_P(WholeReadingTest, WidestTextsFitBothLabels)
{
    ASSERT_NE(StartProgram(), nullptr);
    if (GetParam().size != wxSize(0, 0))
        frame->SetSize(GetParam().size);
    Settle();
    ExpectWidestTextsFit();
}

const FrameSizeCase kFrameSizes[] = {
    {"start", wxSize(0, 0)},      {"tall_narrow", wxSize(614, 1000)}, {"wide", wxSize(1270, 680)},
    {"large", wxSize(1000, 900)}, {"minimum", wxSize(100, 100)},
};

INSTANTIATE_TEST_SUITE_P(Sizes, WholeReadingTest, ::testing::ValuesIn(kFrameSizes));

namespace {

using StartSizeTest = WholeReadingTest;

} // namespace

// The frame starts small enough for a 1366x768 screen with a desktop panel
// and a title bar, and shows "LOW LEV" and "OutRange" whole there. The
// picture of the reading rows is left in the build's test folder.
TEST_F(StartSizeTest, FitsA768PixelScreenAndShowsTheWidestReadingsWhole)
{
    ASSERT_NE(StartProgram(), nullptr);
    EXPECT_LE(frame->GetSize().GetHeight(), orvelFrm::kStartHeight);
    EXPECT_LE(frame->GetMinSize().GetHeight(), orvelFrm::kStartHeight);
    EXPECT_LE(frame->GetSize().GetWidth(), 1366);
    Settle();
    frame->STDbValue->SetForegroundColour(*wxWHITE);
    frame->STDbValue->SetBackgroundColour(*wxBLACK);
    const wxImage low = Showing(frame->STDbValue, "LOW LEV");
    const wxImage out = Showing(frame->STDbPeak, "OutRange");
    EXPECT_FALSE(InkInColumn(low, frame->STDbValue, frame->STDbValue->TextArea().GetLeft()));
    EXPECT_FALSE(InkInColumn(out, frame->STDbPeak, frame->STDbPeak->TextArea().GetLeft()));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    Picture(frame->PnlReadings)
        .SaveFile(StartDir() + "/start-size-readings.png", wxBITMAP_TYPE_PNG);
    // Everything down to the status bar is inside the frame.
    const wxRect client(wxPoint(0, 0), frame->GetClientSize());
    EXPECT_TRUE(client.Contains(
        frame->ScreenToClient(frame->DbGaugePeak->GetScreenRect().GetBottomRight())));
}

namespace {

using MaximiseTest = WholeReadingTest;

} // namespace

// Maximised and restored, the labels keep the widest texts whole. Under a
// window manager the frame is maximised as a user does it, and restored to
// its size give or take the few pixels of the manager's frame; a bare X
// server has nobody to maximise it, so there the frame takes the screen's
// client area, as a maximised frame would, and then its start size again.
TEST_F(MaximiseTest, WidestTextsFitMaximisedAndRestored)
{
    ASSERT_NE(StartProgram(), nullptr);
    Settle();
    const wxSize start = frame->GetSize();
    const int startPoints = frame->STDbValue->GetFont().GetPointSize();
    const bool managed = WindowManagerMaximises();
    RecordProperty("maximised_by", managed ? "window manager" : "client area of the screen");

    if (managed)
        frame->Maximize(true);
    else
        frame->SetSize(wxGetClientDisplayRect());
    ASSERT_TRUE(YieldUntil([&] {
        return (!managed || frame->IsMaximized()) &&
               frame->GetSize().GetHeight() > start.GetHeight();
    })) << "the frame was not maximised";
    Settle();
    const wxSize maximised = frame->GetSize();
    const int maximisedPoints = frame->STDbValue->GetFont().GetPointSize();
    EXPECT_GT(maximisedPoints, startPoints);
    ExpectWidestTextsFit();

    if (managed)
        frame->Maximize(false);
    else
        frame->SetSize(start);
    ASSERT_TRUE(YieldUntil([&] { return !frame->IsMaximized() && frame->GetSize() != maximised; }))
        << "the frame was not restored";
    Settle();
    EXPECT_NEAR(frame->GetSize().GetWidth(), start.GetWidth(), 8);
    EXPECT_NEAR(frame->GetSize().GetHeight(), start.GetHeight(), 8);
    EXPECT_LT(frame->STDbValue->GetFont().GetPointSize(), maximisedPoints);
    ExpectWidestTextsFit();
}
