// The measurement behind the window: the run fed from the tick, recording
// switched from the "Setup" page, and a record folder that cannot be written.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "guifixture.h"
#include "main.h"
#include "utcclock.h"

namespace {

// 2026-12-15 10:00:00 UTC.
const int64_t Dec15Ten = 20802LL * 86400000 + 10LL * 3600000;

size_t LineCount(const std::string &path)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n++;
    return n;
}

class MeasureFrameTest : public DrivenFrameTest {
protected:
    void SetUp() override
    {
        DrivenFrameTest::SetUp();
        UtcClockFreeze(Dec15Ten);
    }
    void TearDown() override
    {
        DrivenFrameTest::TearDown();
        UtcClockThaw();
    }
    // The working folder is the test's own: relative folders land in it.
    static std::string Readings(const std::string &folder)
    {
        return folder + "/readings-2026-12-15.csv";
    }
    void SetRecord(bool on)
    {
        frame->CBRecord->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, frame->CBRecord->GetId());
        event.SetEventObject(frame->CBRecord);
        event.SetInt(on);
        frame->CBRecord->GetEventHandler()->ProcessEvent(event);
    }
    void TickReading(const std::string &message = "@C3A7\r", int ms = 100)
    {
        UtcClockAdvance(ms);
        Advance(ms);
        Tick(message);
    }
    wxString Cell(int row, int column) const
    {
        return frame->MeasureCells[row][column]->GetLabel();
    }
};

} // namespace

// Switched on from the page, rows go to the folder at once; switched off,
// the file stops growing while the run's figures go on.
TEST_F(MeasureFrameTest, RecordingFollowsTheCheckBoxAtOnce)
{
    StartDriven("\n[record]\nenabled=0\nfolder=rec\n");
    TickReading();
    EXPECT_FALSE(frame->Measure.recording());
    SetRecord(true);
    ASSERT_TRUE(frame->Measure.recording());
    TickReading();
    TickReading();
    EXPECT_EQ(LineCount(Readings("rec")), 3u); // header and two rows
    SetRecord(false);
    TickReading();
    EXPECT_EQ(LineCount(Readings("rec")), 3u);
    EXPECT_EQ(frame->Measure.runFigures().readings, 4u);
    EXPECT_FALSE(g_prefs.record_enabled);
}

// A folder that cannot be made (a file stands in its path): the reason in
// the status bar, the check box off, the readings go on.
TEST_F(MeasureFrameTest, UnwritableFolderTurnsRecordingOffAndReadingsGoOn)
{
    std::ofstream("plain") << "x";
    StartDriven("\n[record]\nenabled=1\nfolder=plain/rec\n");
    EXPECT_FALSE(frame->Measure.recording());
    EXPECT_FALSE(frame->CBRecord->GetValue());
    EXPECT_NE(frame->SbStatus->GetStatusText(0).Find("cannot create the record folder plain/rec"),
              wxNOT_FOUND);
    TickReading();
    EXPECT_EQ(frame->Measure.runFigures().readings, 1u);
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
}

// Started with communication, stopped with it: the cut-short interval is
// written when communication stops.
TEST_F(MeasureFrameTest, StopsWithCommunication)
{
    StartDriven("\n[record]\nenabled=1\nfolder=rec\n");
    ASSERT_TRUE(frame->Measure.recording());
    TickReading();
    Click(frame->BtBmpStartComm);
    EXPECT_FALSE(frame->Measuring);
    EXPECT_EQ(LineCount("rec/intervals-2026-12-15.csv"), 2u);
}

// The "Measurement" page's table after known readings: a steady 93.5 dB
// for the run; the countdown column waits for a countdown.
TEST_F(MeasureFrameTest, TableShowsTheRunsFigures)
{
    StartDriven();
    TickReading();
    TickReading();
    UtcClockAdvance(1000);
    Tick();
    frame->NbMain->SetSelection(3);
    frame->UpdateMeasureTable();
    const struct {
        int row, column;
        const char *text;
    } cells[] = {{0, 0, "93.5 dB"}, {1, 0, "93.5 dB"}, {2, 0, "93.5 dB"}, {6, 0, "--"},
                 {8, 0, "1.2 s"},   {9, 0, "91.7 %"},  {0, 1, "--"},      {0, 2, "--"}};
    for (const auto &c : cells)
        EXPECT_EQ(frame->MeasureCells[c.row][c.column]->GetLabel(), c.text)
            << c.row << "," << c.column;
}

// The countdown frames a measurement: its figures freeze in the "Countdown"
// column when it reaches zero, and go to the measurements file.
TEST_F(MeasureFrameTest, CountdownFreezesItsColumnAtZeroAndWritesItsRow)
{
    StartDriven("countdown=2\n\n[record]\nenabled=1\nfolder=rec\n");
    ASSERT_TRUE(g_prefs.enable_countdown);
    ASSERT_EQ(g_prefs.countdown, 2);
    TickReading("@C320\r"); // 80.0 dB before the countdown
    TickReading();
    Click(frame->BtBmpStartCDown);
    for (int i = 0; i < 21; i++)
        TickReading();
    ASSERT_EQ(frame->CountDownCount, 0);
    frame->NbMain->SetSelection(3);
    frame->UpdateMeasureTable();
    EXPECT_EQ(Cell(0, 2), "93.5 dB");
    EXPECT_EQ(Cell(2, 2), "93.5 dB");
    const wxString duration = Cell(8, 2);
    for (int i = 0; i < 5; i++)
        TickReading("@C320\r");
    frame->UpdateMeasureTable();
    EXPECT_EQ(Cell(0, 2), "93.5 dB");
    EXPECT_EQ(Cell(8, 2), duration);
    EXPECT_EQ(Cell(2, 0), "80.0 dB"); // the run goes on
    frame->Measure.poll(UtcNowMs() + 1000);
    EXPECT_EQ(LineCount("rec/measurements-2026-12-15.csv"), 2u);
}

struct AlarmCase {
    const char *name;
    const char *ini;
    const char *loud; // above the limit
    int loudTicks;    // 100 ms apart
    bool alarm;
};
void PrintTo(const AlarmCase &c, std::ostream *out) { *out << c.name; }

const AlarmCase kAlarmCases[] = {
    {"LevelLongEnough", "limit=90.0\nmin_duration=1\n", "@C3A7\r", 10, true},
    {"LevelTooShort", "limit=90.0\nmin_duration=2\n", "@C3A7\r", 10, false},
    {"BelowTheLimit", "limit=95.0\nmin_duration=0\n", "@C3A7\r", 10, false},
    {"IntervalLeq", "limit=90.0\nmin_duration=0\nsource=leq\n", "@C3A7\r", 10, true},
};

class AlarmFrameTest : public MeasureFrameTest, public ::testing::WithParamInterface<AlarmCase> {};

// While the alarm lasts the status bar says so in red with the level and the
// limit; when it ends the serial settings come back and, while recording,
// the alarm is a row of the events file.
TEST_P(AlarmFrameTest, StatusBarAndEventsFile)
{
    const AlarmCase &c = GetParam();
    StartDriven(std::string("\n[record]\nenabled=1\nfolder=rec\n[alarm]\nenabled=1\n") + c.ini);
    const wxString serial = frame->SbStatus->GetStatusText(0);
    for (int i = 0; i < c.loudTicks; i++)
        TickReading(c.loud);
    TickReading(c.loud, 600);
    EXPECT_EQ(frame->Alarm.active(), c.alarm);
    if (c.alarm) {
        EXPECT_TRUE(frame->SbStatus->GetStatusText(0).StartsWith("ALARM: "))
            << frame->SbStatus->GetStatusText(0);
        EXPECT_NE(frame->SbStatus->GetStatusText(0).Find("(limit 90.0 dB)"), wxNOT_FOUND);
        EXPECT_EQ(frame->SbStatus->GetBackgroundColour(), *wxRED);
    }
    // Quiet: a level well below, long enough for any interval's Leq to fall.
    TickReading("@C100\r", 100);
    for (int i = 0; i < 3; i++)
        TickReading("@C100\r", 1000);
    frame->StopMeasuring();
    EXPECT_FALSE(frame->Alarm.active());
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), serial);
    EXPECT_NE(frame->SbStatus->GetBackgroundColour(), *wxRED);
    std::ifstream events("rec/events-2026-12-15.csv");
    EXPECT_EQ(events.good(), c.alarm);
    if (c.alarm) {
        EXPECT_EQ(LineCount("rec/events-2026-12-15.csv"), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, AlarmFrameTest, ::testing::ValuesIn(kAlarmCases),
                         [](const ::testing::TestParamInfo<AlarmCase> &info) {
                             return info.param.name;
                         });

// "Save data": the readings of the span in view, in the readings file's
// columns, whether or not recording is on.
TEST_F(MeasureFrameTest, SaveDataWritesTheSpanInView)
{
    StartDriven();
    for (int i = 0; i < 3; i++)
        TickReading();
    frame->PlotView->SetSpanMinutes(1);
    frame->RefreshPlot(UtcNowMs() + 1);
    size_t count = 0;
    wxString error;
    ASSERT_TRUE(frame->SaveDataTo("span.csv", &count, &error)) << error;
    EXPECT_EQ(count, 3u);
    std::ifstream in("span.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "time_utc,code,quantity,range,value_db,flag\n"
                          "2026-12-15T10:00:00.100Z,C,level,HI,93.5,ok\n"
                          "2026-12-15T10:00:00.200Z,C,level,HI,93.5,ok\n"
                          "2026-12-15T10:00:00.300Z,C,level,HI,93.5,ok\n");
    EXPECT_FALSE(frame->SaveDataTo("no-such-folder/span.csv", &count, &error));
    EXPECT_NE(error.Find("no-such-folder/span.csv"), wxNOT_FOUND);
}

// The plot repaints only while its page is shown.
TEST_F(MeasureFrameTest, PlotPaintsOnlyWhileShown)
{
    StartDriven();
    ASSERT_TRUE(YieldUntil([&] { return frame->IsShownOnScreen(); }));
    PaintCounter paints(frame->PlotView);
    for (int i = 0; i < 10; i++) {
        TickReading("@C3A7\r", 300);
        YieldFor(10);
    }
    EXPECT_EQ(paints.count, 0);
    frame->NbMain->SetSelection(3);
    EXPECT_TRUE(paints.WaitForPaint());
    const int shown = paints.count;
    TickReading("@C3A7\r", 300);
    EXPECT_TRUE(paints.WaitForPaint());
    EXPECT_GT(paints.count, shown);
}

// The recording and alarm settings open from the Setup page's button, shown
// with the page.
TEST_F(MeasureFrameTest, SetupPageOpensTheRecordingAndAlarmWindow)
{
    StartDriven();
    frame->NbMain->SetSelection(1);
    ASSERT_TRUE(frame->BtnMeasureSetup->IsShown());
    EXPECT_FALSE(frame->DlgMeasureSetup->IsShown());
    Click(frame->BtnMeasureSetup);
    EXPECT_TRUE(frame->DlgMeasureSetup->IsShown());
    EXPECT_EQ(frame->CBRecord->GetParent(), frame->DlgMeasureSetup);
}
