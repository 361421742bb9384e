// The "Measurement" page's row of what an acoustician adds to the record
// and takes from it: "Mark..." (a marked span: the first press starts it,
// asking its kind and text, the second ends it and writes its marker),
// "Calibration check..." (the Leq over the next 10 s against a
// calibrator's reference level, shown and written as a calibration marker)
// and "Report..." (orvel-report over a day or range of the record folder,
// opened with the desktop's viewer). Markers go to the record folder the
// settings name, whether or not recording is on.
#ifndef MARKROW_H
#define MARKROW_H

#include <cstdint>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/process.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "markers.h"
#include "measurerun.h"
#include "measuresettings.h"
#include "reportcommand.h"

class MarkRow : public wxPanel {
public:
    enum {
        ID_BTNMARK = 1217,
        ID_BTNCALIBRATION = 1218,
        ID_BTNREPORT = 1219,
        ID_REPORTPROCESS = 1220,
    };

    MarkRow(wxWindow *parent, MeasureRun &run, MeasureSettings &settings);
    ~MarkRow() override;

    // The run's calibration check finished (or was dropped with the run):
    // its Leq is shown and written.
    void CalibrationEnded();

private:
    void CreateControls();
    void SetStatus(const wxString &text);
    // The marker into the settings' record folder; the outcome in the status bar.
    bool WriteMarker(const Marker &m);

    bool StartMark(MarkerKind kind, const wxString &text, int64_t nowMs);
    bool EndMark(int64_t nowMs);
    bool StartCalibration(double referenceDb, int64_t nowMs);
    // The report asked for, with the settings' folder, limit and interval.
    ReportRequest MakeReportRequest(const std::string &fromDate, const std::string &toDate,
                                    bool pdf, bool excludeMarked, const std::string &outPath) const;
    void StartReport(const ReportRequest &request);
    // Keeps the tail of what the running report says, so its pipes never fill.
    void DrainReport();

    void OnMark(wxCommandEvent &event);
    void OnCalibration(wxCommandEvent &event);
    void OnReport(wxCommandEvent &event);
    void OnReportEnded(wxProcessEvent &event);

    MeasureRun &m_run;
    MeasureSettings &m_settings;

    wxButton *BtnMark;
    wxButton *BtnCalibration;
    wxButton *BtnReport;
    wxStaticText *StCalibration;

    bool m_marking = false;
    Marker m_mark; // the span being marked
    wxProcess *m_report = nullptr;
    std::string m_reportOut;
    wxString m_reportSaid; // the tail of its standard error
    wxTimer m_drain;

    friend class MarkRowTest;
};

#endif
