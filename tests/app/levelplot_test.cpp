// The level plot: where it draws a level, the interval steps, the limit and
// an alarm; the span in view and the pause; the saved picture; the time
// labels in local time.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "../measure/measurefiles.h"
#include "guifixture.h"
#include "levelplot.h"
#include "plotaxis.h"
#include "utcclock.h"

namespace {

// 2026-12-15T10:00:00.000Z
const int64_t T0 = 1797328800000;

// Colours as "r,g,b", so a failure reads well.
const std::string kWhite = "255,255,255";
const std::string kDarkBlue = "20,40,140";
const std::string kOrange = "255,140,0";
const std::string kGreen = "0,140,40";
const std::string kRed = "210,0,0";
const std::string kLightRed = "255,208,208";

std::string At(const wxImage &image, int x, int y)
{
    return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
           std::to_string(image.GetBlue(x, y));
}

// A plot filling a small frame of its own, over a history of its own.
class LevelPlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit());
        frame = new wxFrame(nullptr, wxID_ANY, "plot", wxDefaultPosition, wxSize(640, 360));
        plot = new LevelPlot(frame, wxID_ANY, *history);
        frame->Show();
        wxStopWatch watch;
        while (plot->GetClientSize().x < 100 && watch.Time() < 3000) {
            wxYield();
            wxMilliSleep(1);
        }
        ASSERT_GE(plot->GetClientSize().x, 100);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        wxYield();
        UtcClockThaw();
    }

    // Level readings every 100 ms from fromMs to toMs, a peak 5 dB above
    // the level every second.
    void Feed(int64_t fromMs, int64_t toMs, int tenths)
    {
        for (int64_t t = fromMs; t < toMs; t += 100) {
            Reading r;
            r.timeMs = t;
            r.code = 'C';
            r.tenths = tenths;
            history->onReading(r);
            if ((t - fromMs) % 1000 == 0) {
                r.code = 'P';
                r.quantity = Quantity::Peak;
                r.tenths = tenths + 50;
                history->onReading(r);
            }
        }
        history->advance(toMs);
    }

    wxImage Rendered(const wxSize &size)
    {
        wxBitmap bitmap(size, 24);
        {
            wxMemoryDC dc(bitmap);
            std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
            plot->Render(gc.get(), size);
        }
        return bitmap.ConvertToImage();
    }

    std::unique_ptr<LevelHistory> history = std::make_unique<LevelHistory>();
    wxFrame *frame = nullptr;
    LevelPlot *plot = nullptr;
};

} // namespace

// A steady 70.0 dB: the level's colour on the row of 70 dB in the middle of
// the data, the background half a step above and below; rendered into a
// bitmap of a known size, and painted on the screen.
TEST_F(LevelPlotTest, ConstantLevelOnItsRow)
{
    for (int64_t t = T0; t < T0 + 60000; t += 100) {
        Reading r;
        r.timeMs = t;
        r.code = 'C';
        r.tenths = 700;
        history->onReading(r);
    }
    history->advance(T0 + 60000);
    plot->SetSpanMinutes(1);
    plot->SetEndMs(T0 + 60000);
    PaintCounter paints(plot);
    plot->Refresh();
    ASSERT_TRUE(paints.WaitForPaint());

    const wxImage rendered = Rendered(wxSize(500, 260)), shown = Picture(plot).ConvertToImage();
    for (const wxImage *image : {&rendered, &shown}) {
        const wxRect area = plot->DataArea(image->GetSize());
        SCOPED_TRACE(image == &rendered ? "rendered" : "shown");
        const DbAxis axis = FitDbAxis(70.0, 70.0);
        const int level = area.y + PlotY(70.0, axis, area.height);
        const int above = area.y + PlotY(axis.highDb - axis.stepDb / 2, axis, area.height);
        const int below = area.y + PlotY(axis.lowDb + axis.stepDb / 2, axis, area.height);
        ASSERT_LT(above, level - 3);
        ASSERT_GT(below, level + 3);
        // Between the time labels' grid lines (every 10 s at this span).
        for (int64_t ms : {15000, 25000, 45000}) {
            const int x = area.x + PlotX(T0 + ms, T0, T0 + 60000, area.width);
            EXPECT_EQ(At(*image, x, level), kDarkBlue) << x;
            EXPECT_EQ(At(*image, x, above), kWhite) << x;
            EXPECT_EQ(At(*image, x, below), kWhite) << x;
        }
    }
}

// 60 dB with a loud stretch at 90 dB, the limit at 85 dB, two intervals and
// the alarm over the loud stretch: each is drawn where it belongs.
TEST_F(LevelPlotTest, StepsLimitAndAlarmWhereTheyBelong)
{
    Feed(T0, T0 + 20000, 600);
    Feed(T0 + 20000, T0 + 40000, 900);
    Feed(T0 + 40000, T0 + 60000, 600);
    SpanFigures block;
    block.hasLevel = true;
    block.startMs = T0;
    block.endMs = T0 + 10000;
    block.leqDb = 60.0;
    plot->AddBlock(block);
    block.startMs = T0 + 20000;
    block.endMs = T0 + 30000;
    block.leqDb = 90.0;
    plot->AddBlock(block);
    AlarmEvent alarm;
    alarm.startMs = T0 + 20000;
    alarm.endMs = T0 + 40000;
    plot->AddAlarm(alarm);
    plot->SetLimit(true, 85.0);
    plot->SetSpanMinutes(1);
    plot->SetEndMs(T0 + 60000);

    const wxSize size(600, 300);
    const wxImage image = Rendered(size);
    const wxRect area = plot->DataArea(size);
    const DbAxis axis = FitDbAxis(60.0, 95.0); // the levels, the peaks and the limit
    auto x = [&](int64_t ms) { return area.x + PlotX(ms, T0, T0 + 60000, area.width); };
    auto y = [&](double db) { return area.y + PlotY(db, axis, area.height); };
    // Away from every line: between two dB grid lines, and in time between
    // two time grid lines (every 10 s).
    const double quiet = 72.5;

    EXPECT_EQ(At(image, x(T0 + 5000), y(60.0)), kGreen);      // the first interval's step
    EXPECT_EQ(At(image, x(T0 + 25000), y(90.0)), kGreen);     // the second's
    EXPECT_EQ(At(image, x(T0 + 15000), y(60.0)), kDarkBlue);  // no interval there: the level
    EXPECT_EQ(At(image, x(T0 + 15000), y(65.0)), kOrange);    // the peak
    EXPECT_EQ(At(image, x(T0 + 35000), y(quiet)), kLightRed); // the alarm
    EXPECT_EQ(At(image, x(T0 + 55000), y(quiet)), kWhite);
    int red = 0;
    for (int64_t t = T0 + 1000; t < T0 + 19000; t += 100)
        red += At(image, x(t), y(85.0)) == kRed;
    EXPECT_GT(red, 60); // the limit, dashed
    EXPECT_LT(red, 170);
}

// The view ends where it is told, and stays while paused; resuming shows
// the present. Only the four spans are taken.
TEST_F(LevelPlotTest, ViewSpanFollowsTheEndUnlessPaused)
{
    UtcClockFreeze(T0);
    int64_t t0, t1;
    plot->SetEndMs(T0);
    plot->ViewSpan(&t0, &t1);
    EXPECT_EQ(t1, T0);
    for (int minutes : {1, 5, 15, 60}) {
        plot->SetSpanMinutes(minutes);
        EXPECT_EQ(plot->SpanMinutes(), minutes);
        plot->ViewSpan(&t0, &t1);
        EXPECT_EQ(t1 - t0, minutes * 60000LL);
    }
    for (int minutes : {0, 2, 30, -5})
        plot->SetSpanMinutes(minutes);
    EXPECT_EQ(plot->SpanMinutes(), 60);

    plot->SetPaused(true);
    EXPECT_TRUE(plot->Paused());
    plot->SetEndMs(T0 + 1000);
    plot->ViewSpan(&t0, &t1);
    EXPECT_EQ(t1, T0);
    UtcClockAdvance(5000);
    plot->SetPaused(false);
    EXPECT_FALSE(plot->Paused());
    plot->ViewSpan(&t0, &t1);
    EXPECT_EQ(t1, T0 + 5000);
    plot->SetEndMs(T0 + 6000);
    plot->ViewSpan(&t0, &t1);
    EXPECT_EQ(t1, T0 + 6000);
}

TEST_F(LevelPlotTest, SavePictureWritesThePlotAsShown)
{
    Feed(T0, T0 + 30000, 650);
    plot->SetSpanMinutes(1);
    plot->SetEndMs(T0 + 60000);
    TempDir dir;
    wxString error;
    ASSERT_TRUE(plot->SavePicture(dir.file("plot.png"), &error)) << error;
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(dir.file("plot.png"), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(saved.GetSize(), plot->GetClientSize());
}

namespace {

enum class SaveFault { MissingFolder, Folder, FullTmpfs, FileSizeLimit };

class LevelPlotSaveFault : public LevelPlotTest, public ::testing::WithParamInterface<SaveFault> {};

} // namespace

// A picture that cannot be written: false, the reason, and no file left
// half written.
TEST_P(LevelPlotSaveFault, FalseWithTheReason)
{
    TempDir dir;
    std::unique_ptr<SmallTmpfs> fs;
    std::unique_ptr<FileSizeLimit> limit;
    std::string path = dir.file("plot.png"), reason;
    switch (GetParam()) {
    case SaveFault::MissingFolder:
        path = dir.file("missing/plot.png");
        reason = "No such file or directory";
        break;
    case SaveFault::Folder:
        path = dir.path();
        reason = "Is a directory";
        break;
    case SaveFault::FullTmpfs:
        fs = std::make_unique<SmallTmpfs>(dir.path());
        if (!fs->mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs (" << fs->reason
                         << "); the FileSizeLimit case still runs";
        WriteWhole(dir.file("filler"), std::string(256 * 1024, 'x'));
        reason = "No space left on device";
        break;
    case SaveFault::FileSizeLimit:
        limit = std::make_unique<FileSizeLimit>(100);
        reason = "File too large";
        break;
    }
    wxString error;
    EXPECT_FALSE(plot->SavePicture(path, &error));
    EXPECT_NE(error.Find(reason), wxNOT_FOUND) << error;
    EXPECT_NE(error.Find(path), wxNOT_FOUND) << error;
    if (GetParam() != SaveFault::Folder) {
        EXPECT_FALSE(wxFileExists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LevelPlotSaveFault,
                         ::testing::Values(SaveFault::MissingFolder, SaveFault::Folder,
                                           SaveFault::FullTmpfs, SaveFault::FileSizeLimit),
                         [](const ::testing::TestParamInfo<SaveFault> &info) {
                             switch (info.param) {
                             case SaveFault::MissingFolder:
                                 return "MissingFolder";
                             case SaveFault::Folder:
                                 return "Folder";
                             case SaveFault::FullTmpfs:
                                 return "FullTmpfs";
                             default:
                                 return "FileSizeLimit";
                             }
                         });

namespace {

struct LabelCase {
    const char *zone;
    int64_t utcMs;
    int spanMinutes;
    const char *label, *firstLabel; // at utcMs, and the first at or after it
};

void PrintTo(const LabelCase &c, std::ostream *out)
{
    *out << c.zone << " " << FormatUtcMs(c.utcMs) << " at " << c.spanMinutes << " min";
}

// The zone is set for the case and put back after it.
class PlotTimeLabelTest : public ::testing::TestWithParam<LabelCase> {
protected:
    void SetUp() override
    {
        const char *old = getenv("TZ");
        hadZone_ = old != nullptr;
        oldZone_ = old ? old : "";
        setenv("TZ", GetParam().zone, 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadZone_)
            setenv("TZ", oldZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

} // namespace

TEST_P(PlotTimeLabelTest, LocalTimeAtRoundTimes)
{
    const LabelCase &c = GetParam();
    EXPECT_EQ(PlotTimeLabel(c.utcMs, c.spanMinutes), c.label);
    const int64_t first = PlotFirstLabelMs(c.utcMs, c.spanMinutes);
    EXPECT_GE(first, c.utcMs);
    EXPECT_EQ(PlotTimeLabel(first, c.spanMinutes), c.firstLabel);
}

// 2026-12-15T10:26:07.500Z and 22:59:59.999Z; "UTC-2" is two hours ahead.
const LabelCase kLabels[] = {
    {"UTC-2", 1797330367500, 1, "12:26:07", "12:26:10"},
    {"UTC-2", 1797330367500, 5, "12:26", "12:27"},
    {"UTC-2", 1797330367500, 15, "12:26", "12:28"},
    {"UTC-2", 1797330367500, 60, "12:26", "12:30"},
    {"UTC-2", 1797375599999, 1, "00:59:59", "01:00:00"},
    {"UTC-2", 1797328800000, 60, "12:00", "12:00"},
    {"UTC-5:45", 1797330367500, 60, "16:11", "16:20"},
    {"UTC+3", 1797330367500, 5, "07:26", "07:27"},
};

INSTANTIATE_TEST_SUITE_P(Zones, PlotTimeLabelTest, ::testing::ValuesIn(kLabels));
