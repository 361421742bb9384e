// The "Recording and alarm" window, opened by the Setup page's "Recording and
// alarm..." button: recording on or off, its folder and interval, and the
// limit alarm. The Setup page's groups already fill the height a laptop
// screen leaves, so these have a window of their own. Every change goes to
// the measurement settings at once; the window follows the settings as they
// change elsewhere too (recording switched off by a write fault).
#ifndef RECORDINGALARMDIALOG_H
#define RECORDINGALARMDIALOG_H

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>

#include "measuresettings.h"

class RecordingAlarmDialog : public wxDialog {
public:
    enum {
        ID_CBRECORD = 1200,
        ID_DPRECORDFOLDER = 1201,
        ID_SPCRECORDINTERVAL = 1202,
        ID_CBALARM = 1203,
        ID_SPCALARMLIMIT = 1204,
        ID_CHALARMSOURCE = 1205,
        ID_SPCALARMHYSTERESIS = 1206,
        ID_SPCALARMMINDURATION = 1207,
        ID_BTNMEASURESETUP = 1211,
    };

    // Hidden until opened; shows the settings as they are.
    RecordingAlarmDialog(wxWindow *parent, MeasureSettings &settings);

    // The button that opens the window, added last to the page's sizer
    // (the page is one of book's).
    void AddOpener(wxBookCtrlBase *book, wxWindow *page);
    // The controls' values into the settings: also a value typed but not
    // yet taken by its control.
    void Store();

private:
    void CreateControls();
    // The controls of a changed setting, where they differ from it.
    void ShowSetting(MeasureSettings::Change change);
    void OnControlChanged(wxCommandEvent &event);
    void OnOpen(wxCommandEvent &event);
    void OnBookPageChanged(wxBookCtrlEvent &event);

    MeasureSettings &m_settings;
    wxBookCtrlBase *m_book = nullptr;
    wxWindow *m_page = nullptr;

    wxButton *BtnMeasureSetup = nullptr;
    wxStaticBox *GbRecording;
    wxCheckBox *CBRecord;
    wxDirPickerCtrl *DpRecordFolder;
    wxSpinCtrl *SpCRecordInterval;
    wxStaticBox *GbAlarm;
    wxCheckBox *CBAlarm;
    wxSpinCtrlDouble *SpCAlarmLimit;
    wxChoice *ChAlarmSource;
    wxSpinCtrlDouble *SpCAlarmHysteresis;
    wxSpinCtrl *SpCAlarmMinDuration;

    friend class RecordingAlarmDialogTest;
};

#endif
