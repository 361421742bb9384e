/*
 * Runs the three tools of the mark row: a marked span written as a marker, a calibration check
 * handed to the run, and a report made by a child process. A mark takes two presses of one button:
 * m_marking and m_mark carry the span from the first press to the second. The calibration button
 * stays disabled from StartCalibration until the run's owner calls CalibrationEnded. While a
 * report runs, m_report is set, the m_drain timer empties its pipes every 100 ms, and
 * OnReportEnded deletes it and opens the file.
 */
#include "markrow.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "utcclock.h"

namespace {

// A calibrator's level: the common ones give 94, 104, 114 or 124 dB.
const double kMinReferenceDb = 30.0, kMaxReferenceDb = 140.0;

// wxDateTime built from a wxLongLong takes milliseconds since the Unix epoch, and Format shows
// them in the local time zone.
wxString LocalTime(int64_t ms) { return wxDateTime(wxLongLong(ms)).Format("%H:%M:%S"); }

// FromCDouble formats with a point whatever the user's locale, so 94.04 gives "94.0 dB"
// everywhere.
wxString Db(double db) { return wxString::FromCDouble(db, 1) + " dB"; }

// The kind and text of a mark; false when cancelled.
bool AskMark(wxWindow *parent, MarkerKind *kind, wxString *text)
{
    // The dialog and its controls live on the stack and die on return, so the chosen values are
    // read out before the function ends.
    wxDialog dialog(parent, wxID_ANY, "Mark");
    wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
    // The order counts: selection 1 is read back as Exclude, and any other selection as Event.
    const wxString kinds[] = {"Event: a note on what happened",
                              "Exclude: leave the span out of the residual figures"};
    wxChoice *kindChoice =
        new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, WXSIZEOF(kinds), kinds);
    kindChoice->SetSelection(0);
    wxTextCtrl *textCtrl =
        new wxTextCtrl(&dialog, wxID_ANY, "", wxDefaultPosition, wxSize(360, -1));
    // Dividing the byte limit by the widest UTF-8 character keeps any text the field accepts
    // within MaxMarkerTextBytes.
    textCtrl->SetMaxLength(MaxMarkerTextBytes / 4); // characters of up to 4 bytes
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Kind:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(kindChoice, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "What happened:"), 0, wxLEFT | wxRIGHT | wxTOP,
               10);
    sizer->Add(textCtrl, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                                "The span starts now; press \"End mark\" when it ends."),
               0, wxALL, 10);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    textCtrl->SetFocus();
    if (dialog.ShowModal() != wxID_OK)
        return false;
    *kind = kindChoice->GetSelection() == 1 ? MarkerKind::Exclude : MarkerKind::Event;
    *text = textCtrl->GetValue();
    return true;
}

// The calibrator's reference level; false when cancelled or not a level.
bool AskReference(wxWindow *parent, double *referenceDb, wxString *why)
{
    wxTextEntryDialog dialog(parent,
                             "Put the calibrator on the microphone and switch it on.\n"
                             "Its reference level (dB):",
                             "Calibration check", "94.0");
    // Cancel returns false with *why left empty, so OnCalibration shows nothing; only a bad entry
    // fills *why.
    if (dialog.ShowModal() != wxID_OK)
        return false;
    double db = 0.0;
    // Spaces are trimmed from both ends before parsing with the C locale. For example, " 114 "
    // passes, while 20 or "abc" are refused with the message.
    if (!dialog.GetValue().Trim().Trim(false).ToCDouble(&db) || db < kMinReferenceDb ||
        db > kMaxReferenceDb) {
        *why = "The reference level must be a number from 30.0 to 140.0 dB";
        return false;
    }
    *referenceDb = db;
    return true;
}

// The answers of the report dialog, handed from AskReport to OnReport.
struct ReportChoice {
    std::string fromDate, toDate;
    bool pdf = false;
    bool excludeMarked = false;
};

// The range and format of a report, from the dates the folder has.
bool AskReport(wxWindow *parent, const std::vector<std::string> &dates, ReportChoice *out)
{
    wxDialog dialog(parent, wxID_ANY, "Report");
    wxArrayString choices;
    for (const std::string &d : dates)
        choices.Add(d);
    wxChoice *from = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    wxChoice *to = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    // Both ends start on the last date, so a plain OK reports on one day. This needs a non-empty
    // list, which OnReport checks before calling.
    from->SetSelection(int(dates.size()) - 1);
    to->SetSelection(int(dates.size()) - 1);
    const wxString formats[] = {"HTML", "PDF"};
    wxChoice *format =
        new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, formats);
    format->SetSelection(0);
    wxCheckBox *exclude =
        new wxCheckBox(&dialog, wxID_ANY, "Also the figures without the spans marked exclude");
    wxFlexGridSizer *grid = new wxFlexGridSizer(2, 6, 8);
    grid->Add(new wxStaticText(&dialog, wxID_ANY, "From:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(from);
    grid->Add(new wxStaticText(&dialog, wxID_ANY, "To:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(to);
    grid->Add(new wxStaticText(&dialog, wxID_ANY, "Format:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(format);
    wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, 10);
    sizer->Add(exclude, 0, wxLEFT | wxRIGHT, 10);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The choices were filled in the order of dates, so a selection index is also an index into
    // dates.
    out->fromDate = dates[size_t(from->GetSelection())];
    out->toDate = dates[size_t(to->GetSelection())];
    // Picking the ends in reverse is accepted: the strings are swapped so fromDate is never after
    // toDate, as far as the date strings sort as dates.
    if (out->toDate < out->fromDate)
        std::swap(out->fromDate, out->toDate);
    out->pdf = format->GetSelection() == 1;
    out->excludeMarked = exclude->GetValue();
    return true;
}

} // namespace

// m_drain is owned by this panel, so its wxEVT_TIMER events come here, to the lambda bound below.
MarkRow::MarkRow(wxWindow *parent, MeasureRun &run, MeasureSettings &settings)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL,
              "PnlMarks"),
      m_run(run), m_settings(settings), m_drain(this)
{
    CreateControls();
    BtnMark->Bind(wxEVT_BUTTON, &MarkRow::OnMark, this);
    BtnCalibration->Bind(wxEVT_BUTTON, &MarkRow::OnCalibration, this);
    BtnReport->Bind(wxEVT_BUTTON, &MarkRow::OnReport, this);
    // The id must match the one given to the wxProcess in StartReport, or the end of the report
    // would not reach OnReportEnded.
    Bind(wxEVT_END_PROCESS, &MarkRow::OnReportEnded, this, ID_REPORTPROCESS);
    Bind(wxEVT_TIMER, [this](wxTimerEvent &) { DrainReport(); });
}

// A report still running outlives the window: the toolkit reaps it.
MarkRow::~MarkRow()
{
    // After Detach, the wxProcess deletes itself when the child ends, instead of sending its end
    // event to a window that is gone.
    if (m_report)
        m_report->Detach();
}

void MarkRow::CreateControls()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    BtnMark = new wxButton(this, ID_BTNMARK, "Mark...", wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "BtnMark");
    row->Add(BtnMark, 0, wxALIGN_CENTER_VERTICAL);
    BtnCalibration =
        new wxButton(this, ID_BTNCALIBRATION, "Calibration check...", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "BtnCalibration");
    row->Add(BtnCalibration, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    StCalibration = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                     wxST_ELLIPSIZE_END, "StCalibration");
    // Proportion 1 gives the label all the width left over by the buttons; a long result is cut
    // with an ellipsis.
    row->Add(StCalibration, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    BtnReport = new wxButton(this, ID_BTNREPORT, "Report...", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "BtnReport");
    row->Add(BtnReport, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    // Never laid out narrower than its buttons need, even before the page is.
    SetSizerAndFit(row);
}

void MarkRow::SetStatus(const wxString &text)
{
    // The row must sit inside a wxFrame: wxStaticCast checks the top-level parent's type in debug
    // builds.
    wxStaticCast(wxGetTopLevelParent(this), wxFrame)->SetStatusText(text, 0);
}

bool MarkRow::WriteMarker(const Marker &m)
{
    std::string error;
    const std::string folder = m_settings.RecordFolder();
    // On failure, the reason given by AppendMarker is shown as it is, and the caller learns of it
    // only through the false result.
    if (!AppendMarker(folder, m, &error)) {
        SetStatus(wxString::FromUTF8(error));
        return false;
    }
    // The status names the file chosen from the marker's start time, so a user can find the
    // marker.
    SetStatus(wxString::Format("Marked %s in %s/%s", MarkerKindName(m.kind),
                               wxString::FromUTF8(folder),
                               wxString::FromUTF8(MarkersFileName(m.startMs))));
    return true;
}

// ----------------------------------------------------------------------------
// Mark...
// ----------------------------------------------------------------------------

bool MarkRow::StartMark(MarkerKind kind, const wxString &text, int64_t nowMs)
{
    // Resetting first drops every field of the previous mark. Start and end are both set to now,
    // so CheckMarker can judge the kind and text before the span has any length.
    m_mark = Marker();
    m_mark.kind = kind;
    m_mark.text = text.utf8_string();
    m_mark.startMs = m_mark.endMs = nowMs;
    std::string why;
    if (!CheckMarker(m_mark, &why)) {
        SetStatus("Cannot mark: " + wxString::FromUTF8(why));
        return false;
    }
    // Only a marker that CheckMarker accepted turns the button into "End mark"; a refused one
    // leaves the row as it was.
    m_marking = true;
    BtnMark->SetLabel("End mark");
    SetStatus(wxString::Format("Marking (%s) since %s: press \"End mark\" when it ends",
                               MarkerKindName(kind), LocalTime(nowMs)));
    return true;
}

bool MarkRow::EndMark(int64_t nowMs)
{
    // The state is reset before the write, so a failed write still ends the mark; the marker is
    // then lost and the reason shown.
    m_marking = false;
    BtnMark->SetLabel("Mark...");
    // A clock set back during the span makes it a moment, not a refusal.
    m_mark.endMs = std::max(nowMs, m_mark.startMs);
    return WriteMarker(m_mark);
}

void MarkRow::OnMark(wxCommandEvent &)
{
    // While a span is open, the same button ends it without asking anything.
    if (m_marking) {
        EndMark(UtcNowMs());
        return;
    }
    MarkerKind kind;
    wxString text;
    if (AskMark(this, &kind, &text))
        StartMark(kind, text, UtcNowMs());
}

// ----------------------------------------------------------------------------
// Calibration check...
// ----------------------------------------------------------------------------

bool MarkRow::StartCalibration(double referenceDb, int64_t nowMs)
{
    // The run refuses a check when it cannot take one, and nothing in the row changes then.
    if (!m_run.StartCalibrationCheck(nowMs, referenceDb)) {
        SetStatus("A calibration check needs the meter: start communication first");
        return false;
    }
    // The button is enabled again only by CalibrationEnded, so only one check runs at a time.
    BtnCalibration->Disable();
    StCalibration->SetLabel("Calibration: measuring until " +
                            LocalTime(m_run.Calibration().endMs()));
    return true;
}

void MarkRow::CalibrationEnded()
{
    BtnCalibration->Enable();
    const CalibrationCheck &check = m_run.Calibration();
    Marker m;
    // There are three outcomes: dropped with the run, no valid level, or a result. Only a result
    // writes a marker.
    if (!check.finished()) {
        StCalibration->SetLabel("Calibration: dropped, the measurement stopped");
    } else if (!check.marker(&m)) {
        StCalibration->SetLabel("Calibration: no valid level in the 10 s");
    } else {
        const SpanFigures f = check.figures();
        wxString text = "Calibration: " + Db(m.measuredDb) + " (reference " + Db(m.referenceDb);
        // The coverage is added only when part of the span is missing, for example "Calibration:
        // 93.8 dB (reference 94.0 dB, 87.5 % covered)".
        if (f.coveragePct < 100.0)
            text += ", " + wxString::FromCDouble(f.coveragePct, 1) + " % covered";
        StCalibration->SetLabel(text + ")");
        WriteMarker(m);
    }
    // The label's width changed, so the row is laid out again.
    Layout();
}

void MarkRow::OnCalibration(wxCommandEvent &)
{
    double referenceDb = 0.0;
    wxString why;
    if (AskReference(this, &referenceDb, &why))
        StartCalibration(referenceDb, UtcNowMs());
    else if (!why.empty())
        SetStatus(why);
}

// ----------------------------------------------------------------------------
// Report...
// ----------------------------------------------------------------------------

ReportRequest MarkRow::MakeReportRequest(const std::string &fromDate, const std::string &toDate,
                                         bool pdf, bool excludeMarked,
                                         const std::string &outPath) const
{
    ReportRequest r;
    // The report program is found from this executable's own path.
    r.program = ReportProgram(wxStandardPaths::Get().GetExecutablePath().utf8_string());
    r.folder = m_settings.RecordFolder();
    r.fromDate = fromDate;
    r.toDate = toDate;
    r.pdf = pdf;
    r.outPath = outPath;
    r.hasLimit = m_settings.Alarm().enabled;
    r.limitDb = m_settings.Alarm().limitDb;
    r.intervalS = m_settings.RecordInterval();
    r.excludeMarked = excludeMarked;
    return r;
}

void MarkRow::OnReport(wxCommandEvent &)
{
    // Only one report runs at a time, because m_report, m_reportOut and m_reportSaid hold a single
    // child.
    if (m_report) {
        SetStatus("A report is being made: wait for it to open");
        return;
    }
    const std::string folder = m_settings.RecordFolder();
    const std::vector<std::string> dates = RecordedDates(folder);
    if (dates.empty()) {
        SetStatus("No readings files in " + wxString::FromUTF8(folder) + " to report on");
        return;
    }
    ReportChoice choice;
    if (!AskReport(this, dates, &choice))
        return;
    const wxString extension = choice.pdf ? "pdf" : "html";
    // The default name is "report-" plus the first date, with "-to-" and the last date added only
    // for a range.
    wxString name = "report-" + choice.fromDate;
    if (choice.toDate != choice.fromDate)
        name += "-to-" + choice.toDate;
    wxFileDialog save(this, "Save the report", "", name + "." + extension,
                      (choice.pdf ? "PDF files (*.pdf)|*.pdf" : "HTML files (*.html)|*.html"),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (save.ShowModal() != wxID_OK)
        return;
    StartReport(MakeReportRequest(choice.fromDate, choice.toDate, choice.pdf, choice.excludeMarked,
                                  save.GetPath().utf8_string()));
}

// Run without waiting: the window goes on reading the meter meanwhile.
void MarkRow::StartReport(const ReportRequest &request)
{
    // argv points into the strings of args, so args must outlive the wxExecute call. The null
    // pointer ends the list as exec expects.
    const std::vector<std::string> args = ReportArguments(request);
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    m_report = new wxProcess(this, ID_REPORTPROCESS);
    // With the pipes redirected, the child's output comes back here instead of the terminal. This
    // is why DrainReport must keep reading them.
    m_report->Redirect();
    m_reportSaid.clear();
    m_reportOut = request.outPath;
    // An asynchronous wxExecute returns 0 when it cannot start the child. The process object then
    // gets no end event, so it is deleted here.
    if (wxExecute(argv.data(), wxEXEC_ASYNC, m_report) == 0) {
        delete m_report;
        m_report = nullptr;
        SetStatus("Cannot run " + wxString::FromUTF8(request.program));
        return;
    }
    m_drain.Start(100);
    SetStatus("Making the report " + wxString::FromUTF8(request.outPath) + "...");
}

void MarkRow::DrainReport()
{
    if (!m_report)
        return;
    char buf[1024];
    // Both pipes are emptied, but only standard error is kept; standard output is read and thrown
    // away. CanRead avoids blocking on a pipe that has nothing.
    for (wxInputStream *in : {m_report->GetErrorStream(), m_report->GetInputStream()}) {
        while (in && in->CanRead()) {
            in->Read(buf, sizeof buf);
            if (in->LastRead() == 0)
                break;
            if (in == m_report->GetErrorStream())
                m_reportSaid += wxString::FromUTF8(buf, in->LastRead());
        }
    }
    // Only the last 4096 characters are kept, enough for the final error line that OnReportEnded
    // shows.
    if (m_reportSaid.size() > 4096)
        m_reportSaid.erase(0, m_reportSaid.size() - 4096);
}

void MarkRow::OnReportEnded(wxProcessEvent &event)
{
    // The timer stops first, and one last drain picks up what the child wrote before it ended.
    // Only then is the process deleted.
    m_drain.Stop();
    DrainReport();
    delete m_report;
    m_report = nullptr;
    // On failure, only the last non-blank line of standard error is shown, next to the exit
    // status.
    if (event.GetExitCode() != 0) {
        wxString said = m_reportSaid;
        said.Trim();
        SetStatus(wxString::Format("The report failed (exit status %d): %s", event.GetExitCode(),
                                   said.AfterLast('\n')));
        return;
    }
    SetStatus("Report written to " + wxString::FromUTF8(m_reportOut));
    // The finished report is opened with the desktop's default application for its type.
    wxLaunchDefaultApplication(wxString::FromUTF8(m_reportOut));
}
