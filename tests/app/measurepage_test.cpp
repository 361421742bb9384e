// The "Measurement" page and the run it shows: readings from the frame's
// tick through the acquisition, the table, the countdown's column, the alarm
// in the status bar, "Save data" and the plot's pace.
#include <fstream>
#include <sstream>

#include "guifixture.h"
#include "instrumentframes.h"
#include "main.h"
#include "utcclock.h"

// The page's controls and work, through the frame's tick.
class MeasurePageTest : public MeasuringFrameTest {
protected:
    MeasurePage *Page() { return PgMeasure(frame); }
    wxString Cell(int row, int column) { return Page()->MeasureCells[row][column]->GetLabel(); }
    void UpdateTable() { Page()->UpdateTable(); }
    void ShowTable()
    {
        frame->NbMain->SetSelection(orvelFrm::kMeasurePage);
        UpdateTable();
    }
    wxString Box(MeasurePage::BoxFigure figure) { return Page()->BoxTexts[figure]->GetLabel(); }
    wxColour BoxColour(MeasurePage::BoxFigure figure)
    {
        return Page()->BoxTexts[figure]->GetForegroundColour();
    }
    void UpdateBox() { Page()->UpdateBox(); }
    LevelPlot *Plot() { return Page()->PlotView; }
    void RefreshPlot(int64_t nowMs) { Page()->RefreshPlot(nowMs); }
    bool SaveDataTo(const wxString &path, size_t *count, wxString *error)
    {
        return Page()->SaveDataTo(path, count, error);
    }
    std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

namespace {

// The records of each tick reach the run through the acquisition, once
// each, stamped by its rule: a tick that found nothing is a read too, so the
// next tick's records spread over the time since it.
TEST_F(MeasurePageTest, TickRecordsReachTheRunOnceThroughTheAcquisition)
{
    StartDriven();
    UtcClockAdvance(100);
    Advance(100);
    Tick();
    UtcClockAdvance(5);
    Advance(5);
    Tick(InstrumentFrames({{'C', 0x3A7}, {'P', 0x640}}), 2);
    EXPECT_EQ(Run(frame).Session().runFigures().readings, 1u); // level readings
    EXPECT_TRUE(Run(frame).Session().runFigures().hasPeak);
    Plot()->SetSpanMinutes(1);
    RefreshPlot(UtcNowMs() + 1);
    size_t count = 0;
    wxString error;
    ASSERT_TRUE(SaveDataTo("tick.csv", &count, &error)) << error;
    EXPECT_EQ(ReadFile("tick.csv"), "time_utc,code,quantity,range,value_db,flag\n"
                                    "2026-12-15T10:00:00.102Z,C,level,HI,93.5,ok\n"
                                    "2026-12-15T10:00:00.105Z,P,peak,HI,160.0,ok\n");
    HistoryColumn column;
    Run(frame).History().decimate(kDec15Ten, kDec15Ten + 1000, &column, 1);
    EXPECT_TRUE(column.hasLevel);
    EXPECT_DOUBLE_EQ(column.maxDb, 93.5);
    EXPECT_DOUBLE_EQ(column.peakDb, 160.0);
}

// Started with communication, stopped with it: the cut-short interval is
// written when communication stops.
TEST_F(MeasurePageTest, StopsWithCommunication)
{
    StartDriven("\n[record]\nenabled=1\nfolder=rec\n");
    ASSERT_TRUE(Run(frame).Session().recording());
    TickReading();
    Click(frame->BtBmpStartComm);
    EXPECT_FALSE(Run(frame).Running());
    EXPECT_EQ(LineCount("rec/intervals-2026-12-15.csv"), 2u);
}

// The table after known readings: a steady 93.5 dB for the run; the
// countdown column waits for a countdown.
TEST_F(MeasurePageTest, TableShowsTheRunsFigures)
{
    StartDriven();
    TickReading();
    TickReading();
    UtcClockAdvance(1000);
    Tick();
    ShowTable();
    const struct {
        int row, column;
        const char *text;
    } cells[] = {{0, 0, "93.5 dB"}, {1, 0, "93.5 dB"}, {2, 0, "93.5 dB"}, {6, 0, "--"},
                 {8, 0, "1.2 s"},   {9, 0, "91.7 %"},  {0, 1, "--"},      {0, 2, "--"}};
    for (const auto &c : cells)
        EXPECT_EQ(Cell(c.row, c.column), c.text) << c.row << "," << c.column;
}

// The countdown frames a measurement: its figures freeze in the "Countdown"
// column when it reaches zero, and go to the measurements file.
TEST_F(MeasurePageTest, CountdownFreezesItsColumnAtZeroAndWritesItsRow)
{
    StartDriven("countdown=2\n\n[record]\nenabled=1\nfolder=rec\n");
    ASSERT_TRUE(g_prefs.enable_countdown);
    ASSERT_EQ(g_prefs.countdown, 2);
    TickReading("@C320\r"); // 80.0 dB before the countdown
    TickReading();
    Click(frame->BtBmpStartCDown);
    for (int i = 0; i < 21; i++)
        TickReading();
    ASSERT_EQ(CountDownCount(frame), 0);
    ShowTable();
    EXPECT_EQ(Cell(0, 2), "93.5 dB");
    EXPECT_EQ(Cell(2, 2), "93.5 dB");
    const wxString duration = Cell(8, 2);
    for (int i = 0; i < 5; i++)
        TickReading("@C320\r");
    UpdateTable();
    EXPECT_EQ(Cell(0, 2), "93.5 dB");
    EXPECT_EQ(Cell(8, 2), duration);
    EXPECT_EQ(Cell(2, 0), "80.0 dB"); // the run goes on
    Run(frame).onAdvance(UtcNowMs() + 1000);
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
    {"RollingLeq", "limit=90.0\nmin_duration=0\nsource=rolling\n[figures]\nrolling=1\n", "@C3A7\r",
     10, true},
};

} // namespace

class AlarmPageTest : public MeasurePageTest, public ::testing::WithParamInterface<AlarmCase> {};

// While the alarm lasts the status bar says so in red with the level and the
// limit; when it ends the serial settings come back and, while recording,
// the alarm is a row of the events file.
TEST_P(AlarmPageTest, StatusBarAndEventsFile)
{
    const AlarmCase &c = GetParam();
    StartDriven(std::string("\n[record]\nenabled=1\nfolder=rec\n[alarm]\nenabled=1\n") + c.ini);
    const wxString serial = frame->SbStatus->GetStatusText(0);
    for (int i = 0; i < c.loudTicks; i++)
        TickReading(c.loud);
    TickReading(c.loud, 600);
    EXPECT_EQ(Run(frame).Alarm().active(), c.alarm);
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
    StopMeasuring(frame);
    EXPECT_FALSE(Run(frame).Alarm().active());
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), serial);
    EXPECT_NE(frame->SbStatus->GetBackgroundColour(), *wxRED);
    std::ifstream events("rec/events-2026-12-15.csv");
    EXPECT_EQ(events.good(), c.alarm);
    if (c.alarm) {
        EXPECT_EQ(LineCount("rec/events-2026-12-15.csv"), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, AlarmPageTest, ::testing::ValuesIn(kAlarmCases),
                         [](const ::testing::TestParamInfo<AlarmCase> &info) {
                             return info.param.name;
                         });

namespace {

// The box after known readings: 105.0 dB a second from 10:00:01 UTC to
// 10:00:40 (39 s held), a rolling window and venue block of 60 s, the limit
// 100.0 dB on the rolling Leq, the periods in UTC.
// Rolling: 105.0 dB (39 s of the window). The block 10:00-10:01: 60 s at
// 100 dB is less than the 39 s at 105 dB used, so none is left; the
// projection 10 lg((39 + 20) / 60 10^10.5) = 104.9 dB passes the limit.
// Day (07-19): 105.0 dB; no evening, night, Lden. LEX,8h 105 + 10 lg(39 /
// 28800) = 76.3 dB, EU dose 100 10^((76.32 - 85) / 10) = 13.5 %, OSHA dose
// 100 39 / 3600 = 1.1 % (105 dB is allowed 1 h).
// At the limit 110.0 dB: allowed 10 lg((60 10^11 - 39 10^10.5) / 20) =
// 113.8 dB, the projection no longer red.
TEST_F(MeasurePageTest, BoxShowsTheLimitTheDayAndTheExposure)
{
    StartDriven("\n[alarm]\nenabled=1\nlimit=100.0\nsource=rolling\nmin_duration=0\n"
                "[figures]\nrolling=60\ntimezone=UTC\n");
    ShowTable();
    UpdateBox();
    EXPECT_EQ(Box(MeasurePage::kRolling), "Rolling 1 min: --");
    EXPECT_EQ(Box(MeasurePage::kLden), "Lden: --");
    for (int i = 0; i < 40; i++)
        TickReading("@C41A\r", 1000);
    UpdateBox();
    const struct {
        MeasurePage::BoxFigure figure;
        const char *text;
    } texts[] = {
        {MeasurePage::kRolling, "Rolling 1 min: 105.0 dB"},
        {MeasurePage::kAllowed, "Allowed: none left"},
        {MeasurePage::kProjected, "Projected: 104.9 dB"},
        {MeasurePage::kLday, "Lday: 105.0 dB"},
        {MeasurePage::kLevening, "Levening: --"},
        {MeasurePage::kLnight, "Lnight: --"},
        {MeasurePage::kLden, "Lden: --"},
        {MeasurePage::kLex8h, "LEX,8h: 76.3 dB"},
        {MeasurePage::kDoseEu, "EU dose: 13.5 %"},
        {MeasurePage::kDoseOsha, "OSHA dose: 1.1 %"},
    };
    for (const auto &t : texts)
        EXPECT_EQ(Box(t.figure), t.text);
    EXPECT_EQ(BoxColour(MeasurePage::kProjected), *wxRED);
    EXPECT_TRUE(Run(frame).Alarm().active());
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), "ALARM: rolling Leq 105.0 dB (limit 100.0 dB)");

    AlarmSettings alarm = Settings(frame).Alarm();
    alarm.limitDb = 110.0;
    Settings(frame).SetAlarm(alarm);
    EXPECT_EQ(Box(MeasurePage::kAllowed), "Allowed: 113.8 dB");
    EXPECT_EQ(Box(MeasurePage::kProjected), "Projected: 104.9 dB");
    EXPECT_NE(BoxColour(MeasurePage::kProjected), *wxRED);
    EXPECT_FALSE(Run(frame).Alarm().active());
}

// "Save data": the readings of the span in view, in the readings file's
// columns, whether or not recording is on.
TEST_F(MeasurePageTest, SaveDataWritesTheSpanInView)
{
    StartDriven();
    for (int i = 0; i < 3; i++)
        TickReading();
    Plot()->SetSpanMinutes(1);
    RefreshPlot(UtcNowMs() + 1);
    size_t count = 0;
    wxString error;
    ASSERT_TRUE(SaveDataTo("span.csv", &count, &error)) << error;
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ReadFile("span.csv"), "time_utc,code,quantity,range,value_db,flag\n"
                                    "2026-12-15T10:00:00.100Z,C,level,HI,93.5,ok\n"
                                    "2026-12-15T10:00:00.200Z,C,level,HI,93.5,ok\n"
                                    "2026-12-15T10:00:00.300Z,C,level,HI,93.5,ok\n");
    EXPECT_FALSE(SaveDataTo("no-such-folder/span.csv", &count, &error));
    EXPECT_NE(error.Find("no-such-folder/span.csv"), wxNOT_FOUND);
}

// The plot repaints only while its page is shown.
TEST_F(MeasurePageTest, PlotPaintsOnlyWhileShown)
{
    StartDriven();
    ASSERT_TRUE(YieldUntil([&] { return frame->IsShownOnScreen(); }));
    PaintCounter paints(Plot());
    for (int i = 0; i < 10; i++) {
        TickReading("@C3A7\r", 300);
        YieldFor(10);
    }
    EXPECT_EQ(paints.count, 0);
    frame->NbMain->SetSelection(orvelFrm::kMeasurePage);
    EXPECT_TRUE(paints.WaitForPaint());
    const int shown = paints.count;
    TickReading("@C3A7\r", 300);
    EXPECT_TRUE(paints.WaitForPaint());
    EXPECT_GT(paints.count, shown);
}

} // namespace
