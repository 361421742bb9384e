// The "Measurement" page: the level against time above, the figures of the
// run, of the last interval and of the countdown below, a box of the limit's
// and the day's figures and the exposure, and the alarm in the status bar. It shows the measurement
// run and owns nothing of it: the run goes on whatever page is shown, the page draws from it at its
// own pace, and not at all while another page is shown or the window is iconised.
#ifndef MEASUREPAGE_H
#define MEASUREPAGE_H

#include <cstdint>
#include <functional>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "levelplot.h"
#include "markrow.h"
#include "measurerun.h"
#include "measuresettings.h"

class MeasurePage : public wxPanel, public MeasureRun::View {
public:
    enum {
        ID_PGMEASURE = 1210,
        ID_PLOTVIEW = 1212,
        ID_CHPLOTSPAN = 1213,
        ID_TBPLOTPAUSE = 1214,
        ID_BTNSAVEPICTURE = 1215,
        ID_BTNSAVEDATA = 1216,
    };

    // The box's figures, each one text "name: value".
    enum BoxFigure {
        kRolling,
        kAllowed,
        kProjected,
        kLday,
        kLevening,
        kLnight,
        kLden,
        kLex8h,
        kDoseEu,
        kDoseOsha,
        kBoxFigures
    };

    // A page of `book` (the caller adds it) showing `run`. showSerial puts
    // the frame's own text back in the status bar once an alarm ends.
    MeasurePage(wxNotebook *book, MeasureRun &run, MeasureSettings &settings,
                std::function<void()> showSerial);

    // At every tick of a running measurement, after time has passed for it:
    // the alarm in the status bar, and while the page is shown the table at
    // most twice a second, the box once a second and the plot at its span's
    // pace.
    void Tick(int64_t nowMs);
    // The alarm in the status bar: red with the value and the limit while it
    // lasts, its text renewed at most twice a second.
    void ShowAlarm(int64_t nowMs);

    void RunStarted() override;
    void BlockClosed(const SpanFigures &block) override;
    void AlarmEnded(const AlarmEvent &event) override;
    void CountdownMeasured() override;
    void RunMessage(const std::string &text) override;
    void CalibrationEnded() override { MarksRow->CalibrationEnded(); }

private:
    // The table's figures: rows Leq .. coverage, columns Running, Last
    // interval, Countdown.
    enum { kRows = 10, kColumns = 3 };

    void CreateControls();
    bool IsCurrentPage() const;
    // The frame whose status bar the page writes.
    wxFrame *TopFrame();
    void SetStatus(const wxString &text);
    void UpdateTable();
    // The box from the session's figures as they stand.
    void UpdateBox();
    // The plot up to nowMs (or as paused), with the alarm in progress.
    void RefreshPlot(int64_t nowMs);
    // "Save data": the kept readings of the span in view, in the readings
    // file's columns; false with the reason.
    bool SaveDataTo(const wxString &path, size_t *count, wxString *error);

    void OnPageChanged(wxBookCtrlEvent &event);
    void OnSpanChosen(wxCommandEvent &event);
    void OnPauseToggled(wxCommandEvent &event);
    void OnSavePicture(wxCommandEvent &event);
    void OnSaveData(wxCommandEvent &event);
    void OnSettingChanged(MeasureSettings::Change change);

    wxNotebook *m_book;
    MeasureRun &m_run;
    MeasureSettings &m_settings; // read; listened to
    std::function<void()> m_showSerial;

    LevelPlot *PlotView;
    wxChoice *ChPlotSpan;
    wxToggleButton *TbPlotPause;
    wxButton *BtnSavePicture;
    wxButton *BtnSaveData;
    MarkRow *MarksRow;
    wxStaticText *MeasureCells[kRows][kColumns];
    wxStaticText *BoxTexts[kBoxFigures];

    uint32_t m_lastTableUpdate = 0, m_lastBoxUpdate = 0, m_lastPlotRefresh = 0,
             m_lastAlarmText = 0; // ms ticks
    bool m_alarmShown = false;
    bool m_projectionRed = false;

    friend class MeasurePageTest;
    friend class MarkRowTest;
};

#endif
