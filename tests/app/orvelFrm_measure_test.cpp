// The measurement behind the window: the run fed from the tick, recording
// switched from the "Setup" page, and a record folder that cannot be written.
#include <sys/stat.h>

#include <fstream>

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
    static std::string Readings(const std::string &folder) { return folder + "/readings-2026-12-15.csv"; }
    void SetRecord(bool on)
    {
        frame->CBRecord->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, frame->CBRecord->GetId());
        event.SetEventObject(frame->CBRecord);
        event.SetInt(on);
        frame->CBRecord->GetEventHandler()->ProcessEvent(event);
    }
    void TickReading()
    {
        UtcClockAdvance(100);
        Advance(100);
        Tick("@C3A7\r");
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
    EXPECT_NE(frame->SbStatus->GetStatusText(0).Find("cannot create the record folder plain/rec"), wxNOT_FOUND);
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
        EXPECT_EQ(frame->MeasureCells[c.row][c.column]->GetLabel(), c.text) << c.row << "," << c.column;
}
