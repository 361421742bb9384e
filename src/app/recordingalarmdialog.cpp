/*
 * Builds the recording and alarm window and keeps it and the measurement settings in step in both
 * directions. The constructor creates the controls, fills them from the settings and registers a
 * listener, so every later settings change reaches ShowSetting, which rewrites only the controls
 * that differ. Every control event goes to Store, which writes all the controls' values back at
 * once. AddOpener puts a hidden opener button on a book page and shows it the first time that page
 * is selected. Close only hides the window, so the window and its listener outlive each opening.
 */
#include "recordingalarmdialog.h"

#include <cmath>

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// The spin controls keep tenths; rounding drops the binary remainder.
double Tenths(double value) { return std::round(value * 10.0) / 10.0; }

} // namespace

RecordingAlarmDialog::RecordingAlarmDialog(wxWindow *parent, MeasureSettings &settings)
    : wxDialog(parent, wxID_ANY, "Recording and alarm", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "DlgMeasureSetup"),
      m_settings(settings)
{
    // The controls must exist before ShowSetting or any Bind reads their pointers.
    CreateControls();
    // Figures is left out of the first fill because no control in this window shows it.
    for (MeasureSettings::Change change :
         {MeasureSettings::Change::Recording, MeasureSettings::Change::RecordFolder,
          MeasureSettings::Change::RecordInterval, MeasureSettings::Change::Alarm})
        ShowSetting(change);
    // From here on, a change made anywhere else reaches the controls through ShowSetting. The
    // listener holds this pointer.
    m_settings.AddListener([this](MeasureSettings::Change change) { ShowSetting(change); });

    // A dialog keeps its controls' events to itself: each goes to Store.
    CBRecord->Bind(wxEVT_CHECKBOX, &RecordingAlarmDialog::OnControlChanged, this);
    // Events of different types all go to one handler, since Store reads every control anyway.
    DpRecordFolder->Bind(wxEVT_DIRPICKER_CHANGED, &RecordingAlarmDialog::OnControlChanged, this);
    SpCRecordInterval->Bind(wxEVT_SPINCTRL, &RecordingAlarmDialog::OnControlChanged, this);
    CBAlarm->Bind(wxEVT_CHECKBOX, &RecordingAlarmDialog::OnControlChanged, this);
    SpCAlarmLimit->Bind(wxEVT_SPINCTRLDOUBLE, &RecordingAlarmDialog::OnControlChanged, this);
    ChAlarmSource->Bind(wxEVT_CHOICE, &RecordingAlarmDialog::OnControlChanged, this);
    SpCAlarmHysteresis->Bind(wxEVT_SPINCTRLDOUBLE, &RecordingAlarmDialog::OnControlChanged, this);
    SpCAlarmMinDuration->Bind(wxEVT_SPINCTRL, &RecordingAlarmDialog::OnControlChanged, this);
}

// The two groups in the toolkit's own font, one field a row.
void RecordingAlarmDialog::CreateControls()
{
    // One vertical column holds the two group boxes and the Close button, and SetSizeHints at the
    // end sizes the dialog to fit it.
    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    // Each field takes one row of a two-column grid: its caption right-aligned in the first
    // column, and the control, stretched, in the second.
    auto addField = [this](wxFlexGridSizer *grid, const char *caption, wxWindow *field) {
        grid->Add(new wxStaticText(this, wxID_ANY, caption), 0,
                  wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
        grid->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxEXPAND);
    };

    GbRecording = new wxStaticBox(this, wxID_ANY, "Recording");
    wxStaticBoxSizer *recordSizer = new wxStaticBoxSizer(GbRecording, wxVERTICAL);
    column->Add(recordSizer, 0, wxEXPAND | wxALL, 5);
    CBRecord = new wxCheckBox(this, ID_CBRECORD, "Record readings", wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "CBRecord");
    recordSizer->Add(CBRecord, 0, wxALL, 3);
    // Two columns, with 4 pixels between rows and 6 between columns.
    wxFlexGridSizer *recordGrid = new wxFlexGridSizer(2, 4, 6);
    recordSizer->Add(recordGrid, 0, wxALL, 3);
    DpRecordFolder = new wxDirPickerCtrl(this, ID_DPRECORDFOLDER, "", "Record folder",
                                         wxDefaultPosition, wxSize(260, -1), wxDIRP_USE_TEXTCTRL,
                                         wxDefaultValidator, "DpRecordFolder");
    addField(recordGrid, "Folder:", DpRecordFolder);
    // The interval runs from 1 s to 86400 s (one day) and starts at 60.
    SpCRecordInterval =
        new wxSpinCtrl(this, ID_SPCRECORDINTERVAL, "60", wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, 1, 86400, 60, "SpCRecordInterval");
    addField(recordGrid, "Interval (s):", SpCRecordInterval);

    GbAlarm = new wxStaticBox(this, wxID_ANY, "Alarm");
    wxStaticBoxSizer *alarmSizer = new wxStaticBoxSizer(GbAlarm, wxVERTICAL);
    column->Add(alarmSizer, 0, wxEXPAND | wxALL, 5);
    CBAlarm = new wxCheckBox(this, ID_CBALARM, "Enabled", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "CBAlarm");
    alarmSizer->Add(CBAlarm, 0, wxALL, 3);
    wxFlexGridSizer *alarmGrid = new wxFlexGridSizer(2, 4, 6);
    alarmSizer->Add(alarmGrid, 0, wxALL, 3);
    // The limit runs from 30.0 to 140.0 dB in steps of 0.1, and SetDigits(1) shows the one decimal
    // the settings keep.
    SpCAlarmLimit =
        new wxSpinCtrlDouble(this, ID_SPCALARMLIMIT, "85.0", wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 30.0, 140.0, 85.0, 0.1, "SpCAlarmLimit");
    SpCAlarmLimit->SetDigits(1);
    addField(alarmGrid, "Limit (dB):", SpCAlarmLimit);
    // In the order of AlarmSource.
    const wxString sources[] = {"Level", "Interval Leq", "rolling Leq"};
    // Store casts the selection's index straight to AlarmSource and ShowSetting casts it back, so
    // reordering these strings changes which source is stored.
    ChAlarmSource =
        new wxChoice(this, ID_CHALARMSOURCE, wxDefaultPosition, wxDefaultSize, WXSIZEOF(sources),
                     sources, 0, wxDefaultValidator, "ChAlarmSource");
    addField(alarmGrid, "On:", ChAlarmSource);
    SpCAlarmHysteresis =
        new wxSpinCtrlDouble(this, ID_SPCALARMHYSTERESIS, "1.0", wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 0.0, 20.0, 1.0, 0.1, "SpCAlarmHysteresis");
    SpCAlarmHysteresis->SetDigits(1);
    addField(alarmGrid, "Hysteresis (dB):", SpCAlarmHysteresis);
    // The minimum duration runs from 0 to 3600 s, and 0 is allowed.
    SpCAlarmMinDuration =
        new wxSpinCtrl(this, ID_SPCALARMMINDURATION, "1", wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, 0, 3600, 1, "SpCAlarmMinDuration");
    addField(alarmGrid, "Min. duration (s):", SpCAlarmMinDuration);

    wxButton *close = new wxButton(this, wxID_CLOSE);
    column->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    // Close hides the window instead of destroying it, so the settings listener and the control
    // pointers stay valid for the next opening.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Hide(); });
    column->SetSizeHints(this);
}

// Shown with the page: laid out while the frame takes its first sizes, the
// page has no room left below its groups for a moment and GTK complains
// about a button 2 pixels high.
void RecordingAlarmDialog::AddOpener(wxBookCtrlBase *book, wxWindow *page)
{
    m_book = book;
    m_page = page;
    // The button starts hidden, and OnBookPageChanged shows it the first time its page is
    // selected.
    BtnMeasureSetup =
        new wxButton(page, ID_BTNMEASURESETUP, "Recording and alarm...", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "BtnMeasureSetup");
    page->GetSizer()->Add(BtnMeasureSetup, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 5);
    BtnMeasureSetup->Hide();
    BtnMeasureSetup->Bind(wxEVT_BUTTON, &RecordingAlarmDialog::OnOpen, this);
    // This is bound on the book, so it sees every page change, not only those to this page.
    book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &RecordingAlarmDialog::OnBookPageChanged, this);
}

void RecordingAlarmDialog::OnOpen(wxCommandEvent &)
{
    Show();
    // Raise brings the window forward when it is already open behind the frame.
    Raise();
}

void RecordingAlarmDialog::OnBookPageChanged(wxBookCtrlEvent &event)
{
    // Only the first selection of the page shows the button and lays out the page again; later
    // selections find the button shown and do nothing.
    if (m_book->GetPage(event.GetSelection()) == m_page && !BtnMeasureSetup->IsShown()) {
        BtnMeasureSetup->Show();
        m_page->Layout();
    }
    // Skip lets the book's other page-changed handlers run as well.
    event.Skip();
}

// Any one control's event stores the whole window, not just that control.
void RecordingAlarmDialog::OnControlChanged(wxCommandEvent &) { Store(); }

void RecordingAlarmDialog::Store()
{
    m_settings.SetRecordEnabled(CBRecord->GetValue());
    const wxString folder = DpRecordFolder->GetPath();
    // An empty picker path leaves the stored folder as it was.
    if (!folder.empty())
        m_settings.SetRecordFolder(folder.utf8_string());
    m_settings.SetRecordInterval(SpCRecordInterval->GetValue());
    // The alarm is written as one whole AlarmSettings, built fresh from the five alarm controls.
    AlarmSettings alarm;
    alarm.enabled = CBAlarm->GetValue();
    // Rounding to tenths makes the stored limit match what ShowSetting later compares against.
    alarm.limitDb = Tenths(SpCAlarmLimit->GetValue());
    alarm.source = static_cast<AlarmSource>(ChAlarmSource->GetSelection());
    alarm.hysteresisDb = Tenths(SpCAlarmHysteresis->GetValue());
    alarm.minDurationS = SpCAlarmMinDuration->GetValue();
    m_settings.SetAlarm(alarm);
}

// Setters of these controls raise no events: showing a setting stores
// nothing back. A control that already shows the value is left alone, so a
// text being typed is not disturbed.
void RecordingAlarmDialog::ShowSetting(MeasureSettings::Change change)
{
    switch (change) {
    case MeasureSettings::Change::Recording:
        if (CBRecord->GetValue() != m_settings.RecordEnabled())
            CBRecord->SetValue(m_settings.RecordEnabled());
        break;
    case MeasureSettings::Change::RecordFolder: {
        // The stored folder is UTF-8, the same form that Store writes with utf8_string.
        const wxString folder = wxString::FromUTF8(m_settings.RecordFolder());
        if (DpRecordFolder->GetPath() != folder)
            DpRecordFolder->SetPath(folder);
        break;
    }
    case MeasureSettings::Change::RecordInterval:
        if (SpCRecordInterval->GetValue() != m_settings.RecordInterval())
            SpCRecordInterval->SetValue(m_settings.RecordInterval());
        break;
    case MeasureSettings::Change::Alarm: {
        const AlarmSettings &alarm = m_settings.Alarm();
        if (CBAlarm->GetValue() != alarm.enabled)
            CBAlarm->SetValue(alarm.enabled);
        // Both sides are in tenths: a control that reads 85.1 back as 85.0999… rounds to 85.1,
        // equals the stored 85.1, and is left untouched.
        if (Tenths(SpCAlarmLimit->GetValue()) != alarm.limitDb)
            SpCAlarmLimit->SetValue(alarm.limitDb);
        const int source = static_cast<int>(alarm.source);
        if (ChAlarmSource->GetSelection() != source)
            ChAlarmSource->SetSelection(source);
        if (Tenths(SpCAlarmHysteresis->GetValue()) != alarm.hysteresisDb)
            SpCAlarmHysteresis->SetValue(alarm.hysteresisDb);
        // Each check compares before it sets, so a control already showing the value keeps its
        // state.
        if (SpCAlarmMinDuration->GetValue() != alarm.minDurationS)
            SpCAlarmMinDuration->SetValue(alarm.minDurationS);
        break;
    }
    case MeasureSettings::Change::Figures:
        break; // set in the settings file only
    }
}
