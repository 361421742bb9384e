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
    // Shown with the page: laid out while the frame takes its first sizes,
    // the page has no room left below its groups for a moment and GTK
    // complains about a button 2 pixels high.
    BtnMeasureSetup->Hide();
    // Shows the button the first time the Setup page is selected, then lays the page out again so
    // the button gets its room; later visits find it shown and do nothing. Skip lets the other
    // handlers bound to the notebook's page change, such as the Measurement page's, still run.
    NbMain->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent &event) {
        if (NbMain->GetPage(event.GetSelection()) == PgSetup && !BtnMeasureSetup->IsShown()) {
            BtnMeasureSetup->Show();
            PgSetup->Layout();
        }
        event.Skip();
    });
    // The dialog is modeless and stays alive between uses: Show brings it back with the values it
    // had, and Raise brings it to the front when it is already open behind the frame.
    BtnMeasureSetup->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        DlgMeasureSetup->Show();
        DlgMeasureSetup->Raise();
    });
    DlgMeasureSetup = new wxDialog(this, wxID_ANY, "Recording and alarm", wxDefaultPosition,
                                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "DlgMeasureSetup");
    wxBoxSizer *row = new wxBoxSizer(wxVERTICAL);
    DlgMeasureSetup->SetSizer(row);
    // Every control of the two groups is a child of the dialog itself, so their events stay with
    // the dialog and must be bound explicitly below.
    wxWindow *pane = DlgMeasureSetup;
    const wxSize SpinSize = wxDefaultSize;
    // Each call fills one row of a two-column grid: the caption right-aligned on the left, the
    // field stretched on the right.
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
    // Two columns, 4 pixels between rows and 6 between columns; addField fills it a row at a time.
    wxFlexGridSizer *recordGrid = new wxFlexGridSizer(2, 4, 6);
    recordSizer->Add(recordGrid, 0, wxALL, 3);
    DpRecordFolder = new wxDirPickerCtrl(pane, ID_DPRECORDFOLDER, "", "Record folder",
                                         wxDefaultPosition, wxSize(260, -1), wxDIRP_USE_TEXTCTRL,
                                         wxDefaultValidator, "DpRecordFolder");
    addField(recordGrid, "Folder:", DpRecordFolder);
    // One second up to a day (86400 s), starting at 60 s.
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
    // From 30 to 140 dB in steps of 0.1, starting at 85; SetDigits(1) shows exactly the one
    // decimal the step can change.
    SpCAlarmLimit =
        new wxSpinCtrlDouble(pane, ID_SPCALARMLIMIT, "85.0", wxDefaultPosition, SpinSize,
                             wxSP_ARROW_KEYS, 30.0, 140.0, 85.0, 0.1, "SpCAlarmLimit");
    SpCAlarmLimit->SetDigits(1);
    addField(alarmGrid, "Limit (dB):", SpCAlarmLimit);
    // Index 0 is "Level" and index 1 is "Interval Leq".
    const wxString sources[] = {"Level", "Interval Leq"};
    ChAlarmSource =
        new wxChoice(pane, ID_CHALARMSOURCE, wxDefaultPosition, wxDefaultSize, WXSIZEOF(sources),
                     sources, 0, wxDefaultValidator, "ChAlarmSource");
    addField(alarmGrid, "On:", ChAlarmSource);
    // From 0 to 20 dB in steps of 0.1.
    SpCAlarmHysteresis =
        new wxSpinCtrlDouble(pane, ID_SPCALARMHYSTERESIS, "1.0", wxDefaultPosition, SpinSize,
                             wxSP_ARROW_KEYS, 0.0, 20.0, 1.0, 0.1, "SpCAlarmHysteresis");
    SpCAlarmHysteresis->SetDigits(1);
    addField(alarmGrid, "Hysteresis (dB):", SpCAlarmHysteresis);
    // From 0 to 3600 seconds; 0 is allowed.
    SpCAlarmMinDuration =
        new wxSpinCtrl(pane, ID_SPCALARMMINDURATION, "1", wxDefaultPosition, SpinSize,
                       wxSP_ARROW_KEYS, 0, 3600, 1, "SpCAlarmMinDuration");
    addField(alarmGrid, "Min. duration (s):", SpCAlarmMinDuration);
    wxButton *close = new wxButton(pane, wxID_CLOSE);
    row->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    // Close only hides, so the controls and their values survive until the next Show.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { DlgMeasureSetup->Hide(); });
    // Fits the dialog to the sizer's minimum size and keeps it from being shrunk below that.
    row->SetSizeHints(DlgMeasureSetup);

    // A dialog keeps its controls' events to itself: each goes to its
    // handler here.
    CBRecord->Bind(wxEVT_CHECKBOX, &orvelFrm::CBRecordClick, this);
    DpRecordFolder->Bind(wxEVT_DIRPICKER_CHANGED, &orvelFrm::DpRecordFolderChanged, this);
    CBAlarm->Bind(wxEVT_CHECKBOX, &orvelFrm::AlarmControlChanged, this);
    ChAlarmSource->Bind(wxEVT_CHOICE, &orvelFrm::AlarmControlChanged, this);
    // The spin controls' own events carry no command handler's type.
    auto alarmChanged = [this](wxCommandEvent &event) { AlarmControlChanged(event); };
    // All the alarm controls share AlarmControlChanged, which reads every control back, so which
    // one fired makes no difference.
    SpCAlarmLimit->Bind(wxEVT_SPINCTRLDOUBLE, alarmChanged);
    SpCAlarmHysteresis->Bind(wxEVT_SPINCTRLDOUBLE, alarmChanged);
    SpCAlarmMinDuration->Bind(wxEVT_SPINCTRL, alarmChanged);
}

// Page 3, "Measurement": the level against time above, the figures of the
// run, of the last interval and of the countdown below.
void orvelFrm::CreateMeasurePage()
{
    // AddPage appends, so this becomes the fourth page, after Read data, Setup and Info: the index
    // kMeasurePage names and the page-change checks compare against.
    PgMeasure = new wxPanel(NbMain, ID_PGMEASURE, wxDefaultPosition, wxDefaultSize,
                            wxNO_BORDER | wxTAB_TRAVERSAL, "PgMeasure");
    NbMain->AddPage(PgMeasure, "Measurement", false, -1);
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    PgMeasure->SetSizer(pageSizer);

    // The plot draws from History. Its minimum size keeps it visible when the frame is small.
    PlotView = new LevelPlot(PgMeasure, ID_PLOTVIEW, History);
    PlotView->SetMinSize(wxSize(200, 120));
    // Proportion 1: the plot takes all the height the controls row, the table and the footnote
    // leave over.
    pageSizer->Add(PlotView, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

    wxBoxSizer *controls = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(controls, 0, wxEXPAND | wxALL, 5);
    controls->Add(new wxStaticText(PgMeasure, wxID_ANY, "Span:"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    const wxString spans[] = {"1 min", "5 min", "15 min", "60 min"};
    ChPlotSpan = new wxChoice(PgMeasure, ID_CHPLOTSPAN, wxDefaultPosition, wxDefaultSize,
                              WXSIZEOF(spans), spans, 0, wxDefaultValidator, "ChPlotSpan");
    // Selection 1 is "5 min", the same span given to the plot on the next line, so the choice and
    // the plot agree from the start.
    ChPlotSpan->SetSelection(1);
    PlotView->SetSpanMinutes(5);
    controls->Add(ChPlotSpan, 0, wxALIGN_CENTER_VERTICAL);
    controls->AddStretchSpacer();
    TbPlotPause = new wxToggleButton(PgMeasure, ID_TBPLOTPAUSE, "Pause", wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "TbPlotPause");
    controls->Add(TbPlotPause, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    BtnSavePicture = new wxButton(PgMeasure, ID_BTNSAVEPICTURE, "Save picture", wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "BtnSavePicture");
    controls->Add(BtnSavePicture, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    BtnSaveData = new wxButton(PgMeasure, ID_BTNSAVEDATA, "Save data", wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "BtnSaveData");
    controls->Add(BtnSaveData, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);

    // One column for the row captions plus one per span; no gap between rows and 16 pixels between
    // columns.
    wxFlexGridSizer *table = new wxFlexGridSizer(kMeasureColumns + 1, 0, 16);
    pageSizer->Add(table, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 10);
    // The empty first header stands above the row captions.
    static const char *const columns[] = {"", "Running", "Last interval", "Countdown"};
    for (const char *caption : columns) {
        // The cells' width: GTK measures a bold caption too narrow.
        wxStaticText *head = new wxStaticText(PgMeasure, wxID_ANY, caption, wxDefaultPosition,
                                              wxSize(110, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        head->SetFont(head->GetFont().Bold());
        table->Add(head, 0, wxALIGN_RIGHT);
    }
    // The order must match FigureTexts' indices: 0 to 5 are Leq to L90, 6 is Lpeak, 7 is LE, 8 is
    // duration and 9 is coverage.
    static const char *const rows[kMeasureRows] = {"Leq", "Lmax",  "Lmin", "L10",      "L50",
                                                   "L90", "Lpeak", "LE",   "duration", "coverage"};
    for (int r = 0; r < kMeasureRows; r++) {
        table->Add(new wxStaticText(PgMeasure, wxID_ANY, rows[r]), 0, wxALIGN_LEFT);
        for (int c = 0; c < kMeasureColumns; c++) {
            // Each cell has a fixed width of 110 and no auto-resize, so a new text never changes
            // the table's layout.
            MeasureCells[r][c] =
                new wxStaticText(PgMeasure, wxID_ANY, "--", wxDefaultPosition, wxSize(110, -1),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
            table->Add(MeasureCells[r][c], 0, wxALIGN_RIGHT);
        }
    }
    // The asterisk this footnote explains is the one FigureTexts appends to the coverage.
    pageSizer->Add(new wxStaticText(PgMeasure, wxID_ANY, "* under- or over-range readings inside"),
                   0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);

    ChPlotSpan->Bind(wxEVT_CHOICE, [this](wxCommandEvent &) {
        // The minutes follow the order of the spans' items. Refreshing at once shows the new span
        // without waiting for the tick's pace.
        static const int minutes[] = {1, 5, 15, 60};
        PlotView->SetSpanMinutes(minutes[ChPlotSpan->GetSelection()]);
        RefreshPlot(UtcNowMs());
    });
    TbPlotPause->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent &) {
        // SetPaused takes the button's new state, and the refresh shows the result at once.
        PlotView->SetPaused(TbPlotPause->GetValue());
        RefreshPlot(UtcNowMs());
    });
    BtnSavePicture->Bind(wxEVT_BUTTON, &orvelFrm::BtnSavePictureClick, this);
    BtnSaveData->Bind(wxEVT_BUTTON, &orvelFrm::BtnSaveDataClick, this);
    // Changing to the page shows its figures and plot at once.
    NbMain->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent &event) {
        // Compares the page index rather than the page pointer, so the page must stay at
        // kMeasurePage.
        if (event.GetSelection() == kMeasurePage) {
            UpdateMeasureTable();
            RefreshPlot(UtcNowMs());
        }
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
    // Starting from dashes means a null span, or one without levels or a peak, leaves "--" in
    // those rows.
    for (wxString &text : out)
        text = "--";
    if (!f)
        return;
    // hasLevel covers the six statistics and LE, while hasPeak covers Lpeak alone. Duration and
    // coverage are written for any span. For example, leqDb 72.36 gives "72.4 dB", and coverage
    // 98.5 with one under-range reading gives "98.5 % *".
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

// Block listener: the user pointer is the frame given in StartMeasuring. The closed interval
// becomes the "Last interval" column and a block of the plot.
void OnBlockClosed(const SpanFigures &block, void *user)
{
    orvelFrm *frame = static_cast<orvelFrm *>(user);
    frame->LastBlock = block;
    frame->HasLastBlock = true;
    frame->PlotView->AddBlock(block);
}

// Alarm-ended listener: the finished alarm goes to the measurement's records and is marked on the
// plot.
void OnAlarmEnded(const AlarmEvent &event, void *user)
{
    orvelFrm *frame = static_cast<orvelFrm *>(user);
    frame->Measure.recordAlarmEvent(event);
    frame->PlotView->AddAlarm(event);
}

} // namespace

void orvelFrm::UpdateMeasureTable()
{
    // Stamped before the work so AdvanceMeasure's half-second pace also counts calls made from the
    // page change and from the countdown.
    LastTableUpdate = KDRTickMs();
    // The running figures are copied into a local, so the pointer in spans stays valid through the
    // loop; with Measuring false that column shows dashes.
    const SpanFigures run = Measure.runFigures();
    const SpanFigures *spans[kMeasureColumns] = {Measuring ? &run : nullptr,
                                                 HasLastBlock ? &LastBlock : nullptr,
                                                 HasCountdownSpan ? &CountdownSpan : nullptr};
    for (int c = 0; c < kMeasureColumns; c++) {
        wxString texts[kMeasureRows];
        FigureTexts(spans[c], texts);
        // Only cells whose text changed are set, so unchanged figures cause no redraw on each
        // half-second update.
        for (int r = 0; r < kMeasureRows; r++)
            if (MeasureCells[r][c]->GetLabel() != texts[r])
                MeasureCells[r][c]->SetLabel(texts[r]);
    }
}

void orvelFrm::RefreshPlot(int64_t nowMs)
{
    LastPlotRefresh = KDRTickMs();
    PlotView->SetEndMs(nowMs);
    // The ongoing alarm, if any, is drawn up to the plot's end; otherwise the plot is told there
    // is none.
    if (Alarm.active()) {
        const AlarmEvent current = Alarm.current();
        PlotView->SetCurrentAlarm(&current);
    } else {
        PlotView->SetCurrentAlarm(nullptr);
    }
    PlotView->Refresh();
}

void orvelFrm::StartMeasuring()
{
    // The listeners are set before start, and the last block, plot and readings ring are cleared,
    // so nothing from a previous run shows in this one.
    Measure.setBlockListener(OnBlockClosed, this);
    Alarm.setEndedListener(OnAlarmEnded, this);
    HasLastBlock = false;
    PlotView->Clear();
    Readings.clear();
    const int64_t now = UtcNowMs();
    MeasureOptions opts;
    opts.intervalS = g_prefs.record_interval;
    std::string error;
    // On failure the error goes to the status bar and Measuring stays false, so FeedMeasure,
    // AdvanceMeasure and StopMeasuring all do nothing.
    if (!Measure.start(opts, now, &error)) {
        SetStatusText(wxString::FromUTF8(error), 0);
        return;
    }
    Measuring = true;
    Alarm.configure(AlarmSettingsOf(g_prefs), now);
    PlotView->SetLimit(g_prefs.alarm_enabled, g_prefs.alarm_limit);
    // A recording failure does not stop the measurement; RecordingFailed only turns recording off.
    if (g_prefs.record_enabled && !Measure.startRecording(g_prefs.record_folder, now, &error))
        RecordingFailed(error);
    // A countdown already running measures from here.
    if (CountDownState == CDS_COUNTING)
        Measure.startSpan(now);
}

void orvelFrm::StopMeasuring()
{
    // Guards against a second stop, or a stop after a failed start.
    if (!Measuring)
        return;
    const int64_t now = UtcNowMs();
    // The alarm ends first, so its row still goes to the open files.
    Alarm.stop(now);
    // Run after Alarm.stop, so the red status bar is cleared and the serial settings come back.
    ShowAlarm(now);
    Measure.stop(now);
    History.onDeviceVanished(now);
    Measuring = false;
}

void orvelFrm::FeedMeasure(const DATA_MSGPROT &msg, int64_t nowMs)
{
    if (!Measuring)
        return;
    Reading r;
    // Only messages MakeReading turns into a reading reach the measurement, history, alarm and
    // ring, each fed the same reading in this order.
    if (MakeReading(msg, nowMs, &r)) {
        Measure.onReading(r);
        History.onReading(r);
        Alarm.onReading(r);
        Readings.push(r);
    }
}

void orvelFrm::AdvanceMeasure(int64_t nowMs)
{
    if (!Measuring)
        return;
    // poll may end recording on a write error. Comparing the state before and after reports that
    // failure once, on the tick where it happens.
    const bool wasRecording = Measure.recording();
    Measure.poll(nowMs);
    if (wasRecording && !Measure.recording())
        RecordingFailed(Measure.recordError());
    // The running interval's Leq changes slowly: a tenth of a second is
    // often enough for the alarm on it.
    if (g_prefs.alarm_enabled && g_prefs.alarm_source == ALARM_SOURCE_LEQ &&
        (uint32_t)(KDRTickMs() - LastLeqFeed) >= 100) {
        LastLeqFeed = KDRTickMs();
        const SpanFigures block = Measure.blockFigures();
        Alarm.onIntervalLeq(nowMs, block.hasLevel, block.leqDb);
    }
    // The alarm is advanced before the status bar is updated, so ShowAlarm sees its latest state
    // on the same tick.
    Alarm.advance(nowMs);
    History.advance(nowMs);
    ShowAlarm(nowMs);
    // The page changes only on the screen: the table at most twice a
    // second, the plot at its span's pace.
    if (NbMain->GetSelection() != kMeasurePage || IsIconized())
        return;
    if ((uint32_t)(KDRTickMs() - LastTableUpdate) >= 500)
        UpdateMeasureTable();
    if ((uint32_t)(KDRTickMs() - LastPlotRefresh) >=
        (uint32_t)PlotRefreshIntervalMs(PlotView->SpanMinutes()))
        RefreshPlot(nowMs);
}

// While an alarm lasts the status bar says so in red, with the level and the
// limit, twice a second; when it ends the serial settings come back.
void orvelFrm::ShowAlarm(int64_t nowMs)
{
    // When the alarm is off, the colours go back to the defaults (wxNullColour) just once, on the
    // tick after it ends.
    if (!Alarm.active()) {
        if (AlarmShown) {
            AlarmShown = false;
            SbStatus->SetBackgroundColour(wxNullColour);
            SbStatus->SetForegroundColour(wxNullColour);
            GUIUpdMsgStatusBar();
            SbStatus->Refresh();
        }
        return;
    }
    // While the alarm is shown, the text is rebuilt at most every 500 ms; the first showing always
    // passes.
    if (AlarmShown && (uint32_t)(KDRTickMs() - LastAlarmText) < 500)
        return;
    LastAlarmText = KDRTickMs();
    wxString value = "--";
    // With the Leq source the text shows the running interval's Leq. Otherwise it shows the latest
    // level, only when valid and still held, e.g. tenths 853 gives "85.3 dB". In any other case it
    // stays "--".
    if (g_prefs.alarm_source == ALARM_SOURCE_LEQ) {
        const SpanFigures block = Measure.blockFigures();
        if (block.hasLevel)
            value = "Leq " + wxString::FromCDouble(block.leqDb, 1) + " dB";
    } else {
        Reading level;
        if (Measure.latestLevel(&level) && level.flag == ReadingFlag::Valid &&
            Measure.levelHeld(nowMs))
            value = wxString::FromCDouble(level.tenths / 10.0, 1) + " dB";
    }
    const wxString text =
        "ALARM: " + value + " (limit " + wxString::FromCDouble(Alarm.current().limitDb, 1) + " dB)";
    // The colours are set only when the alarm first appears, and the text only when it differs, so
    // a lasting alarm causes no repaint each half second.
    if (!AlarmShown) {
        AlarmShown = true;
        SbStatus->SetBackgroundColour(*wxRED);
        SbStatus->SetForegroundColour(*wxWHITE);
        SbStatus->Refresh();
    }
    if (SbStatus->GetStatusText(0) != text)
        SetStatusText(text, 0);
}

// Also turns off the preference and unchecks the box so the UI agrees. SetValue does not send a
// checkbox event, so CBRecordClick is not re-entered.
void orvelFrm::RecordingFailed(const std::string &reason)
{
    SetStatusText(wxString::FromUTF8(reason), 0);
    g_prefs.record_enabled = false;
    CBRecord->SetValue(false);
}

// The countdown frames a measurement: from its start to reaching zero.
void orvelFrm::CountdownStarted()
{
    // Without a running measurement the countdown frames nothing; StartMeasuring opens the span
    // later if the countdown is still counting.
    if (Measuring)
        Measure.startSpan(UtcNowMs());
}

void orvelFrm::CountdownReachedZero()
{
    // There is no span to end when measuring was off, or when the span was already ended.
    if (!Measuring || !Measure.spanRunning())
        return;
    // The span's figures stay in the Countdown column until the next countdown ends; the table is
    // updated at once only when the page is on screen.
    CountdownSpan = Measure.endSpan(UtcNowMs());
    HasCountdownSpan = true;
    if (NbMain->GetSelection() == kMeasurePage)
        UpdateMeasureTable();
}

// Recording follows the check box at once, in the run going on.
void orvelFrm::CBRecordClick(wxCommandEvent &)
{
    // The preference follows the box even when not measuring, so the next StartMeasuring starts
    // recording with it.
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
    // An empty path leaves the previous folder in the preferences.
    if (folder.empty())
        return;
    g_prefs.record_folder = folder.utf8_string();
    if (Measuring && Measure.recording()) {
        std::string error;
        // Recording restarts in the new folder, opening new files there. If that fails, recording
        // is turned off.
        Measure.stopRecording();
        if (!Measure.startRecording(g_prefs.record_folder, UtcNowMs(), &error))
            RecordingFailed(error);
    }
}

void orvelFrm::AlarmControlChanged(wxCommandEvent &)
{
    // Every control is read back into the preferences. The alarm is then reconfigured from the
    // current time, and the status bar and the plot's limit line follow at once.
    GetParControls(g_prefs);
    const int64_t now = UtcNowMs();
    Alarm.configure(AlarmSettingsOf(g_prefs), now);
    ShowAlarm(now);
    PlotView->SetLimit(g_prefs.alarm_enabled, g_prefs.alarm_limit);
    PlotView->Refresh();
}

// ----------------------------------------------------------------------------
// Saving what the page shows
// ----------------------------------------------------------------------------

namespace {

// "readings-2026-12-15-103000" in local time: a name that sorts by time.
wxString LocalStamp(const char *prefix)
{
    // Uses the local clock, unlike the UTC times of the readings.
    return wxString(prefix) + wxDateTime::Now().Format("-%Y-%m-%d-%H%M%S");
}

} // namespace

bool orvelFrm::SaveDataTo(const wxString &path, size_t *count, wxString *error)
{
    int64_t t0 = 0, t1 = 0;
    // The rows saved are those of the span the plot shows, from t0 to t1.
    PlotView->ViewSpan(&t0, &t1);
    std::string text = ReadingsCsvHeader();
    text += "\n";
    *count = Readings.forSpan(t0, t1, [&text](const Reading &r) {
        text += FormatReadingCsvRow(&r, 0);
        text += "\n";
    });
    // The reason goes to the caller, not to a message box of the toolkit's.
    wxLogNull quiet;
    wxFile file;
    // The file is created anew, overwriting any existing file. The short-circuit stops at the
    // first failing step, and the error text uses the system's last error.
    if (!file.Create(path, true) || !file.Write(text.data(), text.size()) || !file.Close()) {
        *error = wxString::Format("cannot write %s: %s", path, wxSysErrorMsgStr());
        return false;
    }
    return true;
}

void orvelFrm::BtnSavePictureClick(wxCommandEvent &)
{
    wxFileDialog dialog(this, "Save picture", "", LocalStamp("level") + ".png",
                        "PNG pictures (*.png)|*.png", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString error;
    // The status bar gets either the path saved to or the plot's own error text.
    if (PlotView->SavePicture(dialog.GetPath(), &error))
        SetStatusText("Saved the picture to " + dialog.GetPath(), 0);
    else
        SetStatusText(error, 0);
}

void orvelFrm::BtnSaveDataClick(wxCommandEvent &)
{
    wxFileDialog dialog(this, "Save data", "", LocalStamp("readings") + ".csv",
                        "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    size_t count = 0;
    wxString error;
    if (!SaveDataTo(dialog.GetPath(), &count, &error)) {
        SetStatusText(error, 0);
        return;
    }
    wxString text = wxString::Format("Saved %zu readings to %s", count, dialog.GetPath());
    // The ring keeps the latest readings only: say where the rest are.
    int64_t t0 = 0, t1 = 0;
    PlotView->ViewSpan(&t0, &t1);
    // The ring's oldest reading is newer than the span's start, so the saved file lacks the span's
    // beginning.
    if (Readings.size() > 0 && Readings.oldestMs() > t0)
        text += " (older readings of the span are in the record folder's files only)";
    SetStatusText(text, 0);
}

AlarmSettings orvelFrm::AlarmSettingsOf(const prefs_t &prefs) const
{
    AlarmSettings a;
    a.enabled = prefs.alarm_enabled;
    a.limitDb = prefs.alarm_limit;
    // Any source value other than ALARM_SOURCE_LEQ is taken as the level.
    a.source =
        prefs.alarm_source == ALARM_SOURCE_LEQ ? AlarmSource::IntervalLeq : AlarmSource::Level;
    a.hysteresisDb = prefs.alarm_hysteresis;
    a.minDurationS = prefs.alarm_min_duration;
    return a;
}
