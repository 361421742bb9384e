// A reading gauge: the bar's height for a value at a gauge height, and the
// bar drawn at that height, red from the bottom on white in a grey border.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "gtk/readinggauge.h"
#include "guifixture.h"

namespace {

struct BarCase {
    int height, value, bar;
};

void PrintTo(const BarCase &c, std::ostream *out)
{
    *out << c.height << " px at " << c.value << " -> " << c.bar << " px";
}

class BarHeightTest : public ::testing::TestWithParam<BarCase> {};

wxColour At(const wxImage &image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

} // namespace

// The fraction of the trough's inner height (the gauge's height less the
// border), cut to whole pixels; nothing below 1, full from the range up.
TEST_P(BarHeightTest, FractionOfTheInnerHeightCut)
{
    const BarCase &c = GetParam();
    EXPECT_EQ(ReadingGauge::BarHeightFor(c.height, c.value, 100), c.bar);
}

const BarCase kBars[] = {
    {102, 0, 0},  {102, 1, 1},   {102, 50, 50}, {102, 99, 99},  {102, 100, 100}, {102, 150, 100},
    {102, -5, 0}, {110, 33, 35}, {110, 67, 72}, {257, 50, 127}, {257, 100, 255}, {2, 100, 0},
};

INSTANTIATE_TEST_SUITE_P(Heights, BarHeightTest, ::testing::ValuesIn(kBars));

// Drawn: the bar's rows red, the rows above white, in the trough at the right.
TEST(ReadingGaugeTest, DrawsTheBarOfItsValue)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "gauge", wxDefaultPosition, wxSize(200, 300));
    ReadingGauge *gauge = new ReadingGauge(frame, wxID_ANY, 100, wxPoint(10, 10), wxSize(20, 110),
                                           wxGA_VERTICAL, wxDefaultValidator, "gauge");
    gauge->SetForegroundColour(wxColour(255, 0, 0));
    gauge->SetBackgroundColour(*wxWHITE);
    PaintCounter paints(gauge);
    frame->Show();
    EXPECT_EQ(gauge->GetRange(), 100);
    EXPECT_TRUE(gauge->IsVertical());
    for (int value : {0, 40, 100}) {
        SCOPED_TRACE(value);
        gauge->SetValue(value);
        ASSERT_TRUE(paints.WaitForPaint()); // the first paint shows 0
        EXPECT_EQ(gauge->GetValue(), value);
        const wxImage shown = Picture(gauge).ConvertToImage();
        const int h = shown.GetHeight(), x = shown.GetWidth() - 9;
        const int bar = ReadingGauge::BarHeightFor(h, value, 100);
        EXPECT_EQ(At(shown, x, 0), wxColour(0x60, 0x60, 0x60));
        EXPECT_EQ(At(shown, x, h - 1), wxColour(0x60, 0x60, 0x60));
        for (int y = 1; y < h - 1; y++) {
            const bool inBar = y >= h - 1 - bar;
            ASSERT_EQ(At(shown, x, y), inBar ? wxColour(255, 0, 0) : *wxWHITE) << "row " << y;
        }
    }
    frame->Destroy();
    wxYield();
}

// A new value drawn at the same bar height repaints nothing; one that moves
// the bar by a pixel repaints. A second gauge, changed at the same time,
// shows when a repaint would have come.
TEST(ReadingGaugeTest, RepaintsOnlyWhenTheBarMovesByAPixel)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "gauge", wxDefaultPosition, wxSize(200, 300));
    ReadingGauge *gauge = new ReadingGauge(frame, wxID_ANY, 100, wxPoint(10, 10), wxSize(20, 52),
                                           wxGA_VERTICAL, wxDefaultValidator, "gauge");
    ReadingGauge *other = new ReadingGauge(frame, wxID_ANY, 100, wxPoint(40, 10), wxSize(20, 52),
                                           wxGA_VERTICAL, wxDefaultValidator, "other");
    PaintCounter paints(gauge), otherPaints(other);
    frame->Show();
    ASSERT_TRUE(paints.WaitForPaint());
    if (otherPaints.count == 0) {
        ASSERT_TRUE(otherPaints.WaitForPaint());
    }
    gauge->SetValue(40);
    ASSERT_TRUE(paints.WaitForPaint());
    ASSERT_EQ(ReadingGauge::BarHeightFor(52, 41, 100), ReadingGauge::BarHeightFor(52, 40, 100));
    const int before = paints.count;
    gauge->SetValue(41);
    other->SetValue(50);
    ASSERT_TRUE(otherPaints.WaitForPaint());
    EXPECT_EQ(paints.count, before);
    EXPECT_EQ(gauge->GetValue(), 41);
    gauge->SetValue(42);
    EXPECT_TRUE(paints.WaitForPaint());
    frame->Destroy();
    wxYield();
}
