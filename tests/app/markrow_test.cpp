// The "Measurement" page's row of marks, calibration checks and reports,
// in the real frame: marked spans and a calibration check written to the
// record folder's markers file, the report's argument vector, and the row
// inside the page at the window's start size.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <wx/stdpaths.h>

#include "guifixture.h"
#include "main.h"
#include "utcclock.h"

class MarkRowTest : public MeasuringFrameTest {
protected:
    MarkRow *Row() { return PgMeasure(frame)->MarksRow; }
    bool StartMark(MarkerKind kind, const wxString &text)
    {
        return Row()->StartMark(kind, text, UtcNowMs());
    }
    bool EndMark() { return Row()->EndMark(UtcNowMs()); }
    bool StartCalibration(double referenceDb)
    {
        return Row()->StartCalibration(referenceDb, UtcNowMs());
    }
    wxString CalibrationText() { return Row()->StCalibration->GetLabel(); }
    wxButton *MarkButton() { return Row()->BtnMark; }
    std::vector<std::string> ReportArgs(const std::string &from, const std::string &to, bool pdf,
                                        bool excludeMarked, const std::string &out)
    {
        return ReportArguments(Row()->MakeReportRequest(from, to, pdf, excludeMarked, out));
    }
    std::string Status() { return frame->SbStatus->GetStatusText(0).utf8_string(); }
    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static const std::string kHeader;
};

const std::string MarkRowTest::kHeader = "start_utc,end_utc,kind,text,reference_db,measured_db\n";

namespace {

// "Calibration check...": 5 s at 92.0 dB and 5 s at 96.0 dB from the meter
// (the energy mean, 94.4 dB, not the mean of the decibels) are shown against
// the reference and written as a calibration marker of the 10 s.
TEST_F(MarkRowTest, CalibrationCheckShowsAndWritesTheLeqOfTenSeconds)
{
    StartDriven("\n[record]\nfolder=rec\n");
    TickReading("@C398\r"); // 92.0 dB, held from before the check
    const int64_t start = UtcNowMs();
    ASSERT_TRUE(StartCalibration(94.0));
    EXPECT_TRUE(CalibrationText().StartsWith("Calibration: measuring until ")) << CalibrationText();
    for (int i = 0; i < 49; i++)
        TickReading("@C398\r");
    for (int i = 0; i < 50; i++)
        TickReading("@C3C0\r"); // 96.0 dB
    EXPECT_TRUE(Run(frame).Calibration().running());
    EXPECT_FALSE(std::filesystem::exists("rec/markers-2026-12-15.csv"));
    TickReading("@C3C0\r"); // the check's 10 s have passed
    EXPECT_EQ(CalibrationText(), "Calibration: 94.4 dB (reference 94.0 dB)");
    EXPECT_EQ(ReadFile("rec/markers-2026-12-15.csv"), kHeader + FormatUtcMs(start) + "," +
                                                          FormatUtcMs(start + 10000) +
                                                          ",calibration,,94.0,94.4\n");
    EXPECT_EQ(Status(), "Marked calibration in rec/markers-2026-12-15.csv");
}

// A check needs the meter; one going on is dropped when communication stops.
TEST_F(MarkRowTest, CalibrationCheckNeedsAndFollowsTheRun)
{
    StartDriven("\n[record]\nfolder=rec\n");
    TickReading();
    ASSERT_TRUE(StartCalibration(114.0));
    TickReading();
    Click(frame->BtBmpStartComm);
    EXPECT_EQ(CalibrationText(), "Calibration: dropped, the measurement stopped");
    EXPECT_FALSE(StartCalibration(94.0));
    EXPECT_EQ(Status(), "A calibration check needs the meter: start communication first");
    EXPECT_FALSE(std::filesystem::exists("rec/markers-2026-12-15.csv"));
}

// "Mark...": the first press starts the span, the second ends it and writes
// its line, the text quoted; the button says which press is next.
TEST_F(MarkRowTest, MarkStartsAndEndsASpan)
{
    StartDriven("\n[record]\nfolder=rec\n");
    const int64_t start = UtcNowMs();
    ASSERT_TRUE(StartMark(MarkerKind::Exclude, wxString::FromUTF8("truck, \"loud\" \xc3\xa0")));
    EXPECT_EQ(MarkButton()->GetLabel(), "End mark");
    for (int i = 0; i < 60; i++)
        TickReading();
    ASSERT_TRUE(EndMark());
    EXPECT_EQ(MarkButton()->GetLabel(), "Mark...");
    EXPECT_EQ(ReadFile("rec/markers-2026-12-15.csv"),
              kHeader + FormatUtcMs(start) + "," + FormatUtcMs(start + 6000) +
                  ",exclude,\"truck, \"\"loud\"\" \xc3\xa0\",,\n");
    // A text that cannot be one clean line does not start a span.
    EXPECT_FALSE(StartMark(MarkerKind::Event, "a\rb"));
    EXPECT_EQ(MarkButton()->GetLabel(), "Mark...");
    EXPECT_EQ(Status(), "Cannot mark: the text holds a control character");
}

// A record folder others may write is refused for markers as for the
// recording, with the reason in the status bar.
TEST_F(MarkRowTest, MarkIntoAFolderOthersMayWriteIsRefused)
{
    StartDriven("\n[record]\nfolder=rec\n");
    ASSERT_EQ(mkdir("rec", 0700), 0);
    ASSERT_EQ(chmod("rec", 0777), 0);
    ASSERT_TRUE(StartMark(MarkerKind::Event, "x"));
    EXPECT_FALSE(EndMark());
    EXPECT_NE(Status().find("other users may write it"), std::string::npos) << Status();
}

// "Report...": orvel-report with the chosen range and format and the
// window's folder, limit (while the alarm is on) and interval.
TEST_F(MarkRowTest, ReportArgumentsCarryTheChoiceAndTheSettings)
{
    StartDriven("\n[record]\nfolder=rec dir\ninterval=10\n\n[alarm]\nenabled=1\nlimit=90.5\n");
    const std::string program =
        ReportProgram(wxStandardPaths::Get().GetExecutablePath().utf8_string());
    EXPECT_EQ(
        ReportArgs("2026-12-14", "2026-12-15", true, true, "/tmp/a b.pdf"),
        (std::vector<std::string>{program, "rec dir", "--from", "2026-12-14", "--to", "2026-12-15",
                                  "--format", "pdf", "--interval", "10", "--limit", "90.5",
                                  "--exclude-marked", "--out", "/tmp/a b.pdf"}));
    AlarmSettings alarm = Settings(frame).Alarm();
    alarm.enabled = false;
    Settings(frame).SetAlarm(alarm);
    EXPECT_EQ(
        ReportArgs("2026-12-15", "2026-12-15", false, false, "r.html"),
        (std::vector<std::string>{program, "rec dir", "--from", "2026-12-15", "--to", "2026-12-15",
                                  "--format", "html", "--interval", "10", "--out", "r.html"}));
}

// orvel-report beside the program when it is there and executable, else
// looked up on PATH; the dates offered are those of the readings files.
TEST_F(MarkRowTest, ReportProgramAndDatesFromTheFolder)
{
    ASSERT_EQ(mkdir("bin", 0755), 0);
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(ReportProgram(here + "/bin/orvel"), "orvel-report");
    std::ofstream("bin/orvel-report") << "#!/bin/sh\n";
    EXPECT_EQ(ReportProgram(here + "/bin/orvel"), "orvel-report"); // not executable
    ASSERT_EQ(chmod("bin/orvel-report", 0755), 0);
    EXPECT_EQ(ReportProgram(here + "/bin/orvel"), here + "/bin/orvel-report");

    ASSERT_EQ(mkdir("rec", 0755), 0);
    for (const char *name :
         {"readings-2026-12-15.csv", "readings-2026-12-09.csv", "intervals-2026-12-01.csv",
          "readings-x.csv", "markers-2026-12-16.csv"})
        std::ofstream(std::string("rec/") + name) << "";
    EXPECT_EQ(RecordedDates("rec"), (std::vector<std::string>{"2026-12-09", "2026-12-15"}));
    EXPECT_TRUE(RecordedDates("no such folder").empty());
}

// At the window's start size the row and the table below it are whole on
// the page, each button at least as wide as its label needs.
TEST_F(MarkRowTest, RowFitsThePageAtTheStartSize)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(orvelFrm::kMeasurePage);
    ASSERT_TRUE(YieldUntil([&] { return Row()->GetSize().GetWidth() > 0; }));
    YieldFor(100);
    wxWindow *page = PgMeasure(frame);
    const wxRect pageRect(wxPoint(0, 0), page->GetClientSize());
    EXPECT_LE(frame->GetSize().GetWidth(), 614);
    EXPECT_LE(frame->GetSize().GetHeight(), 660);
    for (wxWindow *w : Row()->GetChildren()) {
        const wxRect r(page->ScreenToClient(w->GetScreenPosition()), w->GetSize());
        EXPECT_TRUE(pageRect.Contains(r)) << w->GetName();
        if (dynamic_cast<wxButton *>(w)) {
            EXPECT_GE(r.GetWidth(), w->GetBestSize().GetWidth()) << w->GetName();
        }
    }
    wxWindow *last = page->GetChildren().GetLast()->GetData(); // the table's footnote
    const wxRect footnote(page->ScreenToClient(last->GetScreenPosition()), last->GetSize());
    EXPECT_TRUE(pageRect.Contains(footnote));
}

} // namespace
