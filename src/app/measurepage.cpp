/*
 * Builds and feeds the "Measurement" page: the level plot with its span, pause and save controls,
 * the mark row, the figures table and the box of figures below it. The owner calls Tick often.
 * Tick always updates the alarm shown in the status bar, but it refreshes the table, the box and
 * the plot only while the page is shown and the frame is not iconized, each on its own interval
 * measured with KDRTickMs. The run reports starts, closed blocks, ended alarms, the countdown and
 * its messages through the view methods. Settings changes arrive through the listener registered
 * in the constructor.
 */
#include "measurepage.h"

#include <algorithm>

#include <wx/datetime.h>
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "kdrutil.h"
#include "plotaxis.h"
#include "utcclock.h"

namespace {

// Indexed by the span choice's selection, so its order must match the spans[] labels built in
// CreateControls.
const int kSpanMinutes[] = {1, 5, 15, 60};

// The table's texts of a span, row by row; dashes for what it does not have.
template <size_t Rows>
void FigureTexts(const SpanFigures *f, wxString (&out)[Rows])
{
    // Every row starts as a dash. Only the figures the span has overwrite it, so a null span shows
    // a column of dashes.
    for (wxString &text : out)
        text = "--";
    if (!f)
        return;
    if (f->hasLevel) {
        // The out[] indices follow the table's rows: 0 to 5 are these six levels, 6 is Lpeak, 7 is
        // LE, 8 is duration and 9 is coverage. Rows must therefore be at least 10.
        const double levels[] = {f->leqDb, f->lmaxDb, f->lminDb, f->l10Db, f->l50Db, f->l90Db};
        for (int i = 0; i < 6; i++)
            out[i] = wxString::FromCDouble(levels[i], 1) + " dB";
        out[7] = wxString::FromCDouble(f->leDb, 1) + " dB";
    }
    if (f->hasPeak)
        out[6] = wxString::FromCDouble(f->lpeakDb, 1) + " dB";
    out[8] = wxString::FromCDouble(f->durationS, 1) + " s";
    out[9] = wxString::FromCDouble(f->coveragePct, 1) + " %";
    // The star refers to the footnote under the table. For example, 98.5 % coverage with 3
    // over-range readings shows "98.5 % *".
    if (f->under + f->over > 0)
        out[9] += " *";
}

// One decimal and the unit, or "--" for a figure that is not there.
wxString FigureText(bool has, double value, const char *unit)
{
    return has ? wxString::FromCDouble(value, 1) + unit : wxString("--");
}

// "Rolling 15 min" or "Rolling 90 s": the window as set.
wxString RollingName(int windowS)
{
    // For example, 900 s gives "Rolling 15 min", while a window that is not whole minutes stays in
    // seconds.
    return windowS % 60 == 0 ? wxString::Format("Rolling %d min", windowS / 60)
                             : wxString::Format("Rolling %d s", windowS);
}

// "readings-2026-12-15-103000" in local time: a name that sorts by time.
wxString LocalStamp(const char *prefix)
{
    return wxString(prefix) + wxDateTime::Now().Format("-%Y-%m-%d-%H%M%S");
}

} // namespace

MeasurePage::MeasurePage(wxNotebook *book, MeasureRun &run, MeasureSettings &settings,
                         std::function<void()> showSerial)
    : wxPanel(book, ID_PGMEASURE, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL,
              "PgMeasure"),
      m_book(book), m_run(run), m_settings(settings), m_showSerial(std::move(showSerial))
{
    // The controls must exist before the run and the settings are connected, because their
    // callbacks touch PlotView and the cells.
    CreateControls();
    m_run.SetView(this);
    m_settings.AddListener([this](MeasureSettings::Change change) { OnSettingChanged(change); });
    ChPlotSpan->Bind(wxEVT_CHOICE, &MeasurePage::OnSpanChosen, this);
    TbPlotPause->Bind(wxEVT_TOGGLEBUTTON, &MeasurePage::OnPauseToggled, this);
    BtnSavePicture->Bind(wxEVT_BUTTON, &MeasurePage::OnSavePicture, this);
    BtnSaveData->Bind(wxEVT_BUTTON, &MeasurePage::OnSaveData, this);
    // The handler is bound on the notebook, not on the page, since the notebook is what sends the
    // page-change event.
    m_book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MeasurePage::OnPageChanged, this);
}

void MeasurePage::CreateControls()
{
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(pageSizer);

    PlotView = new LevelPlot(this, ID_PLOTVIEW, m_run.History());
    PlotView->SetMinSize(wxSize(200, 120));
    PlotView->SetLimit(m_settings.Alarm().enabled, m_settings.Alarm().limitDb);
    pageSizer->Add(PlotView, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

    wxBoxSizer *controls = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(controls, 0, wxEXPAND | wxALL, 5);
    controls->Add(new wxStaticText(this, wxID_ANY, "Span:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                  4);
    const wxString spans[] = {"1 min", "5 min", "15 min", "60 min"};
    ChPlotSpan = new wxChoice(this, ID_CHPLOTSPAN, wxDefaultPosition, wxDefaultSize,
                              WXSIZEOF(spans), spans, 0, wxDefaultValidator, "ChPlotSpan");
    // Selection 1 and the 5 minutes passed to the plot must agree, since kSpanMinutes[1] is 5.
    ChPlotSpan->SetSelection(1);
    PlotView->SetSpanMinutes(5);
    controls->Add(ChPlotSpan, 0, wxALIGN_CENTER_VERTICAL);
    controls->AddStretchSpacer();
    TbPlotPause = new wxToggleButton(this, ID_TBPLOTPAUSE, "Pause", wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "TbPlotPause");
    controls->Add(TbPlotPause, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    BtnSavePicture = new wxButton(this, ID_BTNSAVEPICTURE, "Save picture", wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "BtnSavePicture");
    controls->Add(BtnSavePicture, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    BtnSaveData = new wxButton(this, ID_BTNSAVEDATA, "Save data", wxDefaultPosition, wxDefaultSize,
                               0, wxDefaultValidator, "BtnSaveData");
    controls->Add(BtnSaveData, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);

    MarksRow = new MarkRow(this, m_run, m_settings);
    pageSizer->Add(MarksRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    // The grid has one more column than kColumns, for the row names. The empty first caption sits
    // above them.
    wxFlexGridSizer *table = new wxFlexGridSizer(kColumns + 1, 0, 16);
    pageSizer->Add(table, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 10);
    static const char *const columns[] = {"", "Running", "Last interval", "Countdown"};
    for (const char *caption : columns) {
        // The cells' width: GTK measures a bold caption too narrow.
        wxStaticText *head = new wxStaticText(this, wxID_ANY, caption, wxDefaultPosition,
                                              wxSize(110, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        head->SetFont(head->GetFont().Bold());
        table->Add(head, 0, wxALIGN_RIGHT);
    }
    static const char *const rows[kRows] = {"Leq", "Lmax",  "Lmin", "L10",      "L50",
                                            "L90", "Lpeak", "LE",   "duration", "coverage"};
    for (int r = 0; r < kRows; r++) {
        table->Add(new wxStaticText(this, wxID_ANY, rows[r]), 0, wxALIGN_LEFT);
        for (int c = 0; c < kColumns; c++) {
            MeasureCells[r][c] =
                new wxStaticText(this, wxID_ANY, "--", wxDefaultPosition, wxSize(110, -1),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
            table->Add(MeasureCells[r][c], 0, wxALIGN_RIGHT);
        }
    }
    pageSizer->Add(new wxStaticText(this, wxID_ANY, "* under- or over-range readings inside"), 0,
                   wxALIGN_CENTER_HORIZONTAL | wxALL, 3);

    // Three rows: the limit's block, today's periods, the run's exposure, in
    // 4 columns. Each column is as wide as its widest text can be, so that new
    // figures move nothing.
    static const char *const widest[kBoxFigures] = {
        "Rolling 15 min: 100.0 dB", "Allowed: none left", "Projected: 100.0 dB", "Lday: 100.0 dB",
        "Levening: 100.0 dB",       "Lnight: 100.0 dB",   "Lden: 100.0 dB",      "LEX,8h: 100.0 dB",
        "EU dose: 1000.0 %",        "OSHA dose: 1000.0 %"};
    // Following widest's order, Rolling, Allowed and Projected take columns 0 to 2. A spacer then
    // fills the fourth cell, so Lday starts column 0 of the second row. Each figure from Lday on
    // takes (i - kLday) % 4, which places LEX,8h back in column 0.
    auto columnOf = [](int i) { return i <= kProjected ? i : (i - kLday) % 4; };
    int widths[4] = {};
    for (int i = 0; i < kBoxFigures; i++)
        widths[columnOf(i)] = std::max(widths[columnOf(i)], GetTextExtent(widest[i]).x);
    wxFlexGridSizer *box = new wxFlexGridSizer(4, 2, 12);
    pageSizer->Add(box, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    for (int i = 0; i < kBoxFigures; i++) {
        BoxTexts[i] = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition,
                                       wxSize(widths[columnOf(i)], -1), wxST_NO_AUTORESIZE);
        box->Add(BoxTexts[i], 0, wxALIGN_LEFT);
        if (i == kProjected) // the periods start the next row
            box->AddSpacer(0);
    }
    // The box is filled once at start, so its texts are not empty before the first Tick.
    UpdateBox();
}

// ----------------------------------------------------------------------------
// Showing the run
// ----------------------------------------------------------------------------

bool MeasurePage::IsCurrentPage() const { return m_book->GetCurrentPage() == this; }

void MeasurePage::Tick(int64_t nowMs)
{
    // This runs before the visibility check, so the alarm appears in the status bar on any page
    // and while the frame is iconized.
    ShowAlarm(nowMs);
    if (!IsCurrentPage() || TopFrame()->IsIconized())
        return;
    // The unsigned 32-bit difference gives the elapsed milliseconds correctly even when the tick
    // count wraps at 2^32. The table refreshes at most every 500 ms, the box every 1000 ms, and
    // the plot at the rate PlotRefreshIntervalMs sets for the span.
    if ((uint32_t)(KDRTickMs() - m_lastTableUpdate) >= 500)
        UpdateTable();
    if ((uint32_t)(KDRTickMs() - m_lastBoxUpdate) >= 1000)
        UpdateBox();
    if ((uint32_t)(KDRTickMs() - m_lastPlotRefresh) >=
        (uint32_t)PlotRefreshIntervalMs(PlotView->SpanMinutes()))
        RefreshPlot(nowMs);
}

void MeasurePage::UpdateTable()
{
    m_lastTableUpdate = KDRTickMs();
    const SpanFigures run = m_run.Session().runFigures();
    // The Running column shows dashes when no run is going. The other two columns show dashes
    // whenever the run returns a null pointer.
    const SpanFigures *spans[kColumns] = {m_run.Running() ? &run : nullptr, m_run.LastBlock(),
                                          m_run.CountdownFigures()};
    for (int c = 0; c < kColumns; c++) {
        wxString texts[kRows];
        FigureTexts(spans[c], texts);
        // A label is set only when its text differs, so cells that did not change are not redrawn.
        for (int r = 0; r < kRows; r++)
            if (MeasureCells[r][c]->GetLabel() != texts[r])
                MeasureCells[r][c]->SetLabel(texts[r]);
    }
}

void MeasurePage::UpdateBox()
{
    m_lastBoxUpdate = KDRTickMs();
    const bool running = m_run.Running();
    const MeasureSession &session = m_run.Session();
    const RollingFigures &rolling = session.rollingFigures();
    // Without a limit the session has no budget: its block is not set.
    const BudgetFigures budget = session.budgetFigures();
    // A zero blockEndMs marks a budget that is not set. Every budget figure is then shown as "--",
    // while a set budget with nothing allowed shows "none left".
    const bool hasBudget = running && budget.blockEndMs != 0;
    const DayFigures day = session.daySoFar();
    const ExposureFigures exposure = session.runExposure();
    const bool exposed = running && exposure.hasLevel;

    wxString texts[kBoxFigures];
    texts[kRolling] = RollingName(m_settings.Figures().rollingS) + ": " +
                      FigureText(running && rolling.hasLevel, rolling.leqDb, " dB");
    texts[kAllowed] = "Allowed: " + (hasBudget && !budget.hasAllowed
                                         ? wxString("none left")
                                         : FigureText(hasBudget, budget.allowedDb, " dB"));
    texts[kProjected] =
        "Projected: " + FigureText(hasBudget && budget.hasProjection, budget.projectedDb, " dB");
    static const char *const periods[DayPeriods] = {"Lday", "Levening", "Lnight"};
    for (int p = 0; p < DayPeriods; p++)
        texts[kLday + p] =
            wxString(periods[p]) + ": " +
            FigureText(running && day.period[p].hasLevel, day.period[p].leqDb, " dB");
    texts[kLden] = "Lden: " + FigureText(running && day.hasLden, day.ldenDb, " dB");
    texts[kLex8h] = "LEX,8h: " + FigureText(exposed, exposure.lex8hDb, " dB");
    texts[kDoseEu] = "EU dose: " + FigureText(exposed, exposure.euDosePct, " %");
    texts[kDoseOsha] = "OSHA dose: " + FigureText(exposed, exposure.oshaDosePct, " %");
    for (int i = 0; i < kBoxFigures; i++)
        if (BoxTexts[i]->GetLabel() != texts[i])
            BoxTexts[i]->SetLabel(texts[i]);

    // The colour is set only when the state flips. wxNullColour brings back the default, and the
    // explicit Refresh repaints the text in its new colour.
    const bool red = hasBudget && budget.projectionAbove;
    if (red != m_projectionRed) {
        m_projectionRed = red;
        BoxTexts[kProjected]->SetForegroundColour(red ? *wxRED : wxNullColour);
        BoxTexts[kProjected]->Refresh();
    }
}

void MeasurePage::RefreshPlot(int64_t nowMs)
{
    m_lastPlotRefresh = KDRTickMs();
    // When paused, the plot ignores the new end. The current alarm is still updated and the plot
    // repainted.
    PlotView->SetEndMs(nowMs);
    if (m_run.Alarm().active()) {
        const AlarmEvent current = m_run.Alarm().current();
        PlotView->SetCurrentAlarm(&current);
    } else {
        PlotView->SetCurrentAlarm(nullptr);
    }
    PlotView->Refresh();
}

void MeasurePage::ShowAlarm(int64_t nowMs)
{
    wxStatusBar *status = TopFrame()->GetStatusBar();
    // When an alarm ends, the red bar is undone only once, and the showSerial callback given at
    // construction is called again.
    if (!m_run.Alarm().active()) {
        if (m_alarmShown) {
            m_alarmShown = false;
            status->SetBackgroundColour(wxNullColour);
            status->SetForegroundColour(wxNullColour);
            m_showSerial();
            status->Refresh();
        }
        return;
    }
    // While the alarm stays shown, the text is rebuilt at most every 500 ms. The first tick of an
    // alarm is never held back.
    if (m_alarmShown && (uint32_t)(KDRTickMs() - m_lastAlarmText) < 500)
        return;
    m_lastAlarmText = KDRTickMs();
    wxString value = "--";
    // The value shown follows the alarm's source: the interval Leq so far, the rolling Leq, or
    // else the latest reading when it is valid and still held. For example, 853 tenths show as
    // "85.3 dB".
    if (m_settings.Alarm().source == AlarmSource::IntervalLeq) {
        const SpanFigures block = m_run.Session().blockFigures();
        if (block.hasLevel)
            value = "Leq " + wxString::FromCDouble(block.leqDb, 1) + " dB";
    } else if (m_settings.Alarm().source == AlarmSource::RollingLeq) {
        const RollingFigures &rolling = m_run.Session().rollingFigures();
        if (rolling.hasLevel)
            value = "rolling Leq " + wxString::FromCDouble(rolling.leqDb, 1) + " dB";
    } else {
        Reading level;
        if (m_run.Session().latestLevel(&level) && level.flag == ReadingFlag::Valid &&
            m_run.Session().levelHeld(nowMs))
            value = wxString::FromCDouble(level.tenths / 10.0, 1) + " dB";
    }
    const wxString text = "ALARM: " + value + " (limit " +
                          wxString::FromCDouble(m_run.Alarm().current().limitDb, 1) + " dB)";
    if (!m_alarmShown) {
        m_alarmShown = true;
        status->SetBackgroundColour(*wxRED);
        status->SetForegroundColour(*wxWHITE);
        status->Refresh();
    }
    // The text is written only when it changed, so other status messages are replaced only by a
    // new alarm text.
    if (status->GetStatusText(0) != text)
        SetStatus(text);
}

// The page must sit inside a wxFrame; wxStaticCast checks this in debug builds only.
wxFrame *MeasurePage::TopFrame() { return wxStaticCast(wxGetTopLevelParent(this), wxFrame); }

void MeasurePage::SetStatus(const wxString &text) { TopFrame()->SetStatusText(text, 0); }

// ----------------------------------------------------------------------------
// What the run tells
// ----------------------------------------------------------------------------

void MeasurePage::RunStarted() { PlotView->Clear(); }

// Each closed interval is passed to the plot at once, to be drawn as a Leq step.
void MeasurePage::BlockClosed(const SpanFigures &block) { PlotView->AddBlock(block); }

void MeasurePage::AlarmEnded(const AlarmEvent &event) { PlotView->AddAlarm(event); }

// The countdown's column freezes at zero: shown at once.
void MeasurePage::CountdownMeasured()
{
    // Off the page, the table waits for the next visit, when OnPageChanged fills it.
    if (IsCurrentPage())
        UpdateTable();
}

void MeasurePage::RunMessage(const std::string &text) { SetStatus(wxString::FromUTF8(text)); }

// ----------------------------------------------------------------------------
// Handlers
// ----------------------------------------------------------------------------

// Changing to the page shows its figures and plot at once.
void MeasurePage::OnPageChanged(wxBookCtrlEvent &event)
{
    // GetSelection can be wxNOT_FOUND, and it is checked before GetPage is called with it.
    if (event.GetSelection() != wxNOT_FOUND && m_book->GetPage(event.GetSelection()) == this) {
        UpdateTable();
        UpdateBox();
        RefreshPlot(UtcNowMs());
    }
    // Skip lets the notebook and any other handler still see the page change.
    event.Skip();
}

void MeasurePage::OnSpanChosen(wxCommandEvent &)
{
    // A new span refreshes the plot at once, instead of waiting for the next Tick.
    PlotView->SetSpanMinutes(kSpanMinutes[ChPlotSpan->GetSelection()]);
    RefreshPlot(UtcNowMs());
}

// "Pause" freezes the view; the run goes on being fed.
void MeasurePage::OnPauseToggled(wxCommandEvent &)
{
    // Resuming moves the plot to now, so it is refreshed at once with the current time.
    PlotView->SetPaused(TbPlotPause->GetValue());
    RefreshPlot(UtcNowMs());
}

void MeasurePage::OnSettingChanged(MeasureSettings::Change change)
{
    // A Figures change only alters the rolling window in the box. Alarm changes also redraw the
    // status bar and the limit line, and other changes are ignored here.
    if (change == MeasureSettings::Change::Figures)
        UpdateBox();
    if (change != MeasureSettings::Change::Alarm)
        return;
    ShowAlarm(UtcNowMs());
    PlotView->SetLimit(m_settings.Alarm().enabled, m_settings.Alarm().limitDb);
    PlotView->Refresh();
    UpdateBox();
}

bool MeasurePage::SaveDataTo(const wxString &path, size_t *count, wxString *error)
{
    int64_t t0 = 0, t1 = 0;
    // Only the readings in the plot's span [t0, t1) are written, below the CSV header line.
    PlotView->ViewSpan(&t0, &t1);
    std::string text = ReadingsCsvHeader();
    text += "\n";
    *count = m_run.Readings().forSpan(t0, t1, [&text](const Reading &r) {
        text += FormatReadingCsvRow(&r, 0);
        text += "\n";
    });
    // The reason goes to the caller, not to a message box of the toolkit's.
    wxLogNull quiet;
    wxFile file;
    // Create with true overwrites an existing file, which the save dialog has already confirmed.
    // Each step stops at the first failure.
    if (!file.Create(path, true) || !file.Write(text.data(), text.size()) || !file.Close()) {
        *error = wxString::Format("cannot write %s: %s", path, wxSysErrorMsgStr());
        return false;
    }
    return true;
}

void MeasurePage::OnSavePicture(wxCommandEvent &)
{
    wxFileDialog dialog(this, "Save picture", "", LocalStamp("level") + ".png",
                        "PNG pictures (*.png)|*.png", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString error;
    if (PlotView->SavePicture(dialog.GetPath(), &error))
        SetStatus("Saved the picture to " + dialog.GetPath());
    else
        SetStatus(error);
}

void MeasurePage::OnSaveData(wxCommandEvent &)
{
    wxFileDialog dialog(this, "Save data", "", LocalStamp("readings") + ".csv",
                        "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    size_t count = 0;
    wxString error;
    if (!SaveDataTo(dialog.GetPath(), &count, &error)) {
        SetStatus(error);
        return;
    }
    wxString text = wxString::Format("Saved %zu readings to %s", count, dialog.GetPath());
    // The ring keeps the latest readings only: say where the rest are.
    int64_t t0 = 0, t1 = 0;
    PlotView->ViewSpan(&t0, &t1);
    // When the oldest reading kept in memory is newer than the span's start, the start of the span
    // was missing from the save.
    if (m_run.Readings().size() > 0 && m_run.Readings().oldestMs() > t0)
        text += " (older readings of the span are in the record folder's files only)";
    SetStatus(text);
}
