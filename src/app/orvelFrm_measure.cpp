// The frame's measurement: the run behind the "Measurement" page, fed from the
// tick; the Setup page's "Recording" and "Alarm" groups; the page itself.
#include <cmath>

#include "kdrutil.h"
#include "main.h"
#include "orvelFrm.h"
#include "utcclock.h"

// The "Recording" and "Alarm" groups, in the toolkit's own font, in a window
// of their own opened from the Setup page: the page has no room left for
// them within a laptop screen's height, and its groups keep their looks.
void orvelFrm::CreateMeasureSetup(wxSizer *setupSizer)
{
    BtnMeasureSetup =
        new wxButton(PgSetup, ID_BTNMEASURESETUP, "Recording and alarm...", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "BtnMeasureSetup");
    setupSizer->Add(BtnMeasureSetup, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 5);
    BtnMeasureSetup->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        DlgMeasureSetup->Show();
        DlgMeasureSetup->Raise();
    });
    DlgMeasureSetup = new wxDialog(this, wxID_ANY, "Recording and alarm", wxDefaultPosition,
                                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "DlgMeasureSetup");
    wxBoxSizer *row = new wxBoxSizer(wxVERTICAL);
    DlgMeasureSetup->SetSizer(row);
    wxWindow *pane = DlgMeasureSetup;
    const wxSize SpinSize = wxDefaultSize;
    auto addField = [pane](wxFlexGridSizer *grid, const char *caption, wxWindow *field) {
        grid->Add(new wxStaticText(pane, wxID_ANY, caption), 0,
                  wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
        grid->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxEXPAND);
    };

    GbRecording = new wxStaticBox(pane, wxID_ANY, "Recording");
    wxStaticBoxSizer *recordSizer = new wxStaticBoxSizer(GbRecording, wxVERTICAL);
    row->Add(recordSizer, 0, wxEXPAND | wxALL, 5);
    CBRecord = new wxCheckBox(pane, ID_CBRECORD, "Record readings", wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "CBRecord");
    recordSizer->Add(CBRecord, 0, wxALL, 3);
    wxFlexGridSizer *recordGrid = new wxFlexGridSizer(2, 4, 6);
    recordSizer->Add(recordGrid, 0, wxALL, 3);
    DpRecordFolder = new wxDirPickerCtrl(pane, ID_DPRECORDFOLDER, "", "Record folder",
                                         wxDefaultPosition, wxSize(260, -1), wxDIRP_USE_TEXTCTRL,
                                         wxDefaultValidator, "DpRecordFolder");
    addField(recordGrid, "Folder:", DpRecordFolder);
    SpCRecordInterval =
        new wxSpinCtrl(pane, ID_SPCRECORDINTERVAL, "60", wxDefaultPosition, SpinSize,
                       wxSP_ARROW_KEYS, 1, 86400, 60, "SpCRecordInterval");
    addField(recordGrid, "Interval (s):", SpCRecordInterval);

    GbAlarm = new wxStaticBox(pane, wxID_ANY, "Alarm");
    wxStaticBoxSizer *alarmSizer = new wxStaticBoxSizer(GbAlarm, wxVERTICAL);
    row->Add(alarmSizer, 0, wxEXPAND | wxALL, 5);
    CBAlarm = new wxCheckBox(pane, ID_CBALARM, "Enabled", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "CBAlarm");
    alarmSizer->Add(CBAlarm, 0, wxALL, 3);
    wxFlexGridSizer *alarmGrid = new wxFlexGridSizer(2, 4, 6);
    alarmSizer->Add(alarmGrid, 0, wxALL, 3);
    SpCAlarmLimit =
        new wxSpinCtrlDouble(pane, ID_SPCALARMLIMIT, "85.0", wxDefaultPosition, SpinSize,
                             wxSP_ARROW_KEYS, 30.0, 140.0, 85.0, 0.1, "SpCAlarmLimit");
    SpCAlarmLimit->SetDigits(1);
    addField(alarmGrid, "Limit (dB):", SpCAlarmLimit);
    const wxString sources[] = {"Level", "Interval Leq"};
    ChAlarmSource =
        new wxChoice(pane, ID_CHALARMSOURCE, wxDefaultPosition, wxDefaultSize, WXSIZEOF(sources),
                     sources, 0, wxDefaultValidator, "ChAlarmSource");
    addField(alarmGrid, "On:", ChAlarmSource);
    SpCAlarmHysteresis =
        new wxSpinCtrlDouble(pane, ID_SPCALARMHYSTERESIS, "1.0", wxDefaultPosition, SpinSize,
                             wxSP_ARROW_KEYS, 0.0, 20.0, 1.0, 0.1, "SpCAlarmHysteresis");
    SpCAlarmHysteresis->SetDigits(1);
    addField(alarmGrid, "Hysteresis (dB):", SpCAlarmHysteresis);
    SpCAlarmMinDuration =
        new wxSpinCtrl(pane, ID_SPCALARMMINDURATION, "1", wxDefaultPosition, SpinSize,
                       wxSP_ARROW_KEYS, 0, 3600, 1, "SpCAlarmMinDuration");
    addField(alarmGrid, "Min. duration (s):", SpCAlarmMinDuration);
    wxButton *close = new wxButton(pane, wxID_CLOSE);
    row->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { DlgMeasureSetup->Hide(); });
    row->SetSizeHints(DlgMeasureSetup);

    // A dialog keeps its controls' events to itself: each goes to its
    // handler here.
    CBRecord->Bind(wxEVT_CHECKBOX, &orvelFrm::CBRecordClick, this);
    DpRecordFolder->Bind(wxEVT_DIRPICKER_CHANGED, &orvelFrm::DpRecordFolderChanged, this);
    CBAlarm->Bind(wxEVT_CHECKBOX, &orvelFrm::AlarmControlChanged, this);
    ChAlarmSource->Bind(wxEVT_CHOICE, &orvelFrm::AlarmControlChanged, this);
    // The spin controls' own events carry no command handler's type.
    auto alarmChanged = [this](wxCommandEvent &event) { AlarmControlChanged(event); };
    SpCAlarmLimit->Bind(wxEVT_SPINCTRLDOUBLE, alarmChanged);
    SpCAlarmHysteresis->Bind(wxEVT_SPINCTRLDOUBLE, alarmChanged);
    SpCAlarmMinDuration->Bind(wxEVT_SPINCTRL, alarmChanged);
}

// Page 3, "Measurement": the figures of the run, of the last interval and of
// the countdown.
void orvelFrm::CreateMeasurePage()
{
    PgMeasure = new wxPanel(NbMain, ID_PGMEASURE, wxDefaultPosition, wxDefaultSize,
                            wxNO_BORDER | wxTAB_TRAVERSAL, "PgMeasure");
    NbMain->AddPage(PgMeasure, "Measurement", false, -1);
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    PgMeasure->SetSizer(pageSizer);
    wxFlexGridSizer *table = new wxFlexGridSizer(kMeasureColumns + 1, 4, 16);
    pageSizer->Add(table, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    static const char *const columns[] = {"", "Running", "Last interval", "Countdown"};
    for (const char *caption : columns) {
        // The cells' width: GTK measures a bold caption too narrow.
        wxStaticText *head = new wxStaticText(PgMeasure, wxID_ANY, caption, wxDefaultPosition,
                                              wxSize(110, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        head->SetFont(head->GetFont().Bold());
        table->Add(head, 0, wxALIGN_RIGHT);
    }
    static const char *const rows[kMeasureRows] = {"Leq", "Lmax",  "Lmin", "L10",      "L50",
                                                   "L90", "Lpeak", "LE",   "duration", "coverage"};
    for (int r = 0; r < kMeasureRows; r++) {
        table->Add(new wxStaticText(PgMeasure, wxID_ANY, rows[r]), 0, wxALIGN_LEFT);
        for (int c = 0; c < kMeasureColumns; c++) {
            MeasureCells[r][c] =
                new wxStaticText(PgMeasure, wxID_ANY, "--", wxDefaultPosition, wxSize(110, -1),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
            table->Add(MeasureCells[r][c], 0, wxALIGN_RIGHT);
        }
    }
    pageSizer->Add(new wxStaticText(PgMeasure, wxID_ANY, "* under- or over-range readings inside"),
                   0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Changing to the page shows its figures at once.
    NbMain->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent &event) {
        if (event.GetSelection() == 3)
            UpdateMeasureTable();
        event.Skip();
    });
}

// ----------------------------------------------------------------------------
// Measurement and recording
// ----------------------------------------------------------------------------

namespace {

// The table's texts of a span, row by row; dashes for what it does not have.
void FigureTexts(const SpanFigures *f, wxString (&out)[orvelFrm::kMeasureRows])
{
    for (wxString &text : out)
        text = "--";
    if (!f)
        return;
    if (f->hasLevel) {
        const double levels[] = {f->leqDb, f->lmaxDb, f->lminDb, f->l10Db, f->l50Db, f->l90Db};
        for (int i = 0; i < 6; i++)
            out[i] = wxString::FromCDouble(levels[i], 1) + " dB";
        out[7] = wxString::FromCDouble(f->leDb, 1) + " dB";
    }
    if (f->hasPeak)
        out[6] = wxString::FromCDouble(f->lpeakDb, 1) + " dB";
    out[8] = wxString::FromCDouble(f->durationS, 1) + " s";
    out[9] = wxString::FromCDouble(f->coveragePct, 1) + " %";
    if (f->under + f->over > 0)
        out[9] += " *";
}

void OnBlockClosed(const SpanFigures &block, void *user)
{
    orvelFrm *frame = static_cast<orvelFrm *>(user);
    frame->LastBlock = block;
    frame->HasLastBlock = true;
}

} // namespace

void orvelFrm::UpdateMeasureTable()
{
    LastTableUpdate = KDRTickMs();
    const SpanFigures run = Measure.runFigures();
    const SpanFigures *spans[kMeasureColumns] = {Measuring ? &run : nullptr,
                                                 HasLastBlock ? &LastBlock : nullptr, nullptr};
    for (int c = 0; c < kMeasureColumns; c++) {
        wxString texts[kMeasureRows];
        FigureTexts(spans[c], texts);
        for (int r = 0; r < kMeasureRows; r++)
            if (MeasureCells[r][c]->GetLabel() != texts[r])
                MeasureCells[r][c]->SetLabel(texts[r]);
    }
}

void orvelFrm::StartMeasuring()
{
    Measure.setBlockListener(OnBlockClosed, this);
    HasLastBlock = false;
    const int64_t now = UtcNowMs();
    MeasureOptions opts;
    opts.intervalS = g_prefs.record_interval;
    std::string error;
    if (!Measure.start(opts, now, &error)) {
        SetStatusText(wxString::FromUTF8(error), 0);
        return;
    }
    Measuring = true;
    Alarm.configure(AlarmSettingsOf(g_prefs), now);
    if (g_prefs.record_enabled && !Measure.startRecording(g_prefs.record_folder, now, &error))
        RecordingFailed(error);
}

void orvelFrm::StopMeasuring()
{
    if (!Measuring)
        return;
    const int64_t now = UtcNowMs();
    Measure.stop(now);
    History.onDeviceVanished(now);
    Alarm.stop(now);
    Measuring = false;
}

void orvelFrm::FeedMeasure(const DATA_MSGPROT &msg, int64_t nowMs)
{
    if (!Measuring)
        return;
    Measure.onMessage(msg, nowMs);
    Reading r;
    if (MakeReading(msg, nowMs, &r)) {
        History.onReading(r);
        Alarm.onReading(r);
    }
}

void orvelFrm::AdvanceMeasure(int64_t nowMs)
{
    if (!Measuring)
        return;
    const bool wasRecording = Measure.recording();
    Measure.poll(nowMs);
    if (wasRecording && !Measure.recording())
        RecordingFailed(Measure.recordError());
    Alarm.advance(nowMs);
    History.advance(nowMs);
    // The table changes at most twice a second, and only on the screen.
    if (NbMain->GetSelection() == 3 && (uint32_t)(KDRTickMs() - LastTableUpdate) >= 500)
        UpdateMeasureTable();
}

void orvelFrm::RecordingFailed(const std::string &reason)
{
    SetStatusText(wxString::FromUTF8(reason), 0);
    g_prefs.record_enabled = false;
    CBRecord->SetValue(false);
}

// Recording follows the check box at once, in the run going on.
void orvelFrm::CBRecordClick(wxCommandEvent &)
{
    g_prefs.record_enabled = CBRecord->GetValue();
    if (!Measuring)
        return;
    std::string error;
    if (!g_prefs.record_enabled)
        Measure.stopRecording();
    else if (!Measure.startRecording(g_prefs.record_folder, UtcNowMs(), &error))
        RecordingFailed(error);
}

// A new folder takes effect at once when recording is on.
void orvelFrm::DpRecordFolderChanged(wxFileDirPickerEvent &)
{
    const wxString folder = DpRecordFolder->GetPath();
    if (folder.empty())
        return;
    g_prefs.record_folder = folder.utf8_string();
    if (Measuring && Measure.recording()) {
        std::string error;
        Measure.stopRecording();
        if (!Measure.startRecording(g_prefs.record_folder, UtcNowMs(), &error))
            RecordingFailed(error);
    }
}

void orvelFrm::AlarmControlChanged(wxCommandEvent &)
{
    GetParControls(g_prefs);
    Alarm.configure(AlarmSettingsOf(g_prefs), UtcNowMs());
}

AlarmSettings orvelFrm::AlarmSettingsOf(const prefs_t &prefs) const
{
    AlarmSettings a;
    a.enabled = prefs.alarm_enabled;
    a.limitDb = prefs.alarm_limit;
    a.source =
        prefs.alarm_source == ALARM_SOURCE_LEQ ? AlarmSource::IntervalLeq : AlarmSource::Level;
    a.hysteresisDb = prefs.alarm_hysteresis;
    a.minDurationS = prefs.alarm_min_duration;
    return a;
}
