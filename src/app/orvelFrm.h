// The main frame: header buttons, the "Read data", "Setup" and "Info" pages,
// the status bar, and the 5 ms tick that drives reading, countdown and
// scaling. Built in the form designer's style: one method creates every
// control, one static event table binds the handlers.
//
// Glossary of the historical names, kept as they are:
//   ManagerMacchinaStati   "state machine manager": the tick's work (scaling, countdown,
//                          reading the port, showing the readings)
//   DecodeSerMsgs          takes the tick's messages from the receive queue and shows them
//   CheckPeakSonda         "check the probe's peak": the countdown's peak hold
//   StartPageAcqDatiMsgValues  "data acquisition page, start values": reading rows back to
//                          dashes, gauges to 0
//   GUIUpdMsgStatusBar     writes the serial settings into the status bar
//   SetParControls, GetParControls  preferences ("parameters") into / out of the controls
//   RidimensionaFontValSonde  "resize the probe values' font": fits the reading labels' font
//                          to their size
//   CalcolaFattoreZoom     "compute the zoom factor": the value label's height over its
//                          designed height
//   ValoriSondeSetFont     "probe values, set font": gives both reading labels one font
//   CtrlStruct             the value label's designed size and font: the scaling's reference
//   CDS_...                the countdown's states ("CountDown State")
//   STDbType               the probe's measuring range beside the readings
//   STDbValue, STDbPeak    the level and peak reading labels
//   DbGaugeVal, DbGaugePeak  the level and peak gauges ("Db": decibels)
//   StBmpLogoTitolo        "title logo": the header's logo picture
//   WxSBLogoAzienda        "company logo" on the Info page (hidden)
//   WxStDatiAzienda        "company details" text on the Info page (hidden)
//   WxStVersioneProgramma  "program version": the version line on the Info page
//   WxStDatiAuthor         the author's details beside BtnBmpAuthor
//   WxStaticTextN          the form designer's numbered captions ("Count Down", "PROBE", ...)
//   Control prefixes       Pnl panel, Nb notebook, Pg page, Gb group box, St/ST static text,
//                          Bt/Btn button, BtBmp/BtnBmp bitmap button, StBmp/WxSB static
//                          bitmap, Cmb combo box, SpC spin control, CB check box, Sb status bar
#ifndef ORVELFRM_H
#define ORVELFRM_H

#include <stdint.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "acquisition.h"
#include "gtk/readinggauge.h"
#include "gtk/readinglabel.h"
#include "measurerun.h"
#include "measuresettings.h"
#include "readingrows.h"
#include "setup.h"

struct DATA_MSGPROT;
class MeasurePage;
class RecordingAlarmDialog;
class Ticker;

// Countdown phases, read by the peak hold.
enum { CDS_IDLE = 0, CDS_COUNTING = 1, CDS_ENDED = 2 };

class orvelFrm : public wxFrame {
public:
    enum {
        ID_SBSTATUS = 1003,
        ID_PNLMAIN = 1004,
        ID_NBMAIN = 1025,
        ID_PGREADDATA = 1026,
        ID_PGSETUP = 1027,
        ID_WXSTATICTEXT18 = 1060,
        ID_WXSTATICTEXT12 = 1061,
        ID_WXSTATICTEXT13 = 1062,
        ID_WXSTATICTEXT14 = 1063,
        ID_SPCSERPORT = 1065,
        ID_CBSTARTCONNECT = 1067,
        ID_CMBSERBAUD = 1068,
        ID_CMBSERPARITY = 1069,
        ID_CMBSERSTOP = 1070,
        ID_WXSBLOGOAZIENDA = 1076,
        ID_WXSTDATIAZIENDA = 1077, // shared with WxStDatiAuthor
        ID_PNLHEADER = 1078,
        ID_PNLPROBELABELS = 1089,
        ID_WXSTATICTEXT2 = 1094, // shared with WxStaticText5
        ID_WXSTATICTEXT4 = 1095,
        ID_WXSTATICTEXT3 = 1096,
        ID_PNLREADINGS = 1102,
        ID_STDBCOUNTDOWN = 1108, // shared with STDbType
        ID_DBGAUGEPEAK = 1114,
        ID_STDBPEAK = 1115,
        ID_DBGAUGEVAL = 1116,
        ID_STDBVALUE = 1117,
        ID_STBMPLOGOTITOLO = 1120,
        ID_PNLBUTTONS = 1121,
        ID_BTBMPSTARTCOMM = 1122,
        ID_BTBMPINFO = 1124,
        ID_BTNDEBUG = 1125,
        ID_PGINFO = 1126,
        ID_WXSTVERSIONEPROGRAMMA = 1130,
        ID_BTBMPEXIT = 1132,
        ID_WXSTATICTEXT1 = 1148,
        ID_SPCCOUNTDOWN = 1149,
        ID_CBENABLECOUNTDOWN = 1150,
        ID_BTNBMPAUTHOR = 1164,
        ID_BTBMPSTARTCDOWN = 1166,
        ID_TICK = 8001, // the tick's update-UI event; no control uses it
    };

    // Sizes of the reading display. The reading labels may shrink to
    // kReadingMinHeight; the frame starts kStartHeight high (a 1366x768 screen
    // less a desktop panel and a title bar), or at its minimum if that is
    // taller. The value label's designed font belongs to its designed height,
    // kDesignedValueHeight: the scaling's reference height.
    enum { kReadingMinHeight = 60, kStartHeight = 660, kDesignedValueHeight = 100 };

    orvelFrm(wxWindow *parent, wxWindowID id, const wxString &title,
             const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
             long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                          wxMAXIMIZE_BOX | wxCLOSE_BOX);
    ~orvelFrm() override;

    // Start-up, tick and shutdown.
    void GUIInitControls();
    void OnIdle(wxUpdateUIEvent &event);
    void ManagerMacchinaStati();
    void orvelFrmClose(wxCloseEvent &event);
    void BtBmpExitClick(wxCommandEvent &event);

    // Small handlers of the layout.
    void BtBmpInfoClick(wxCommandEvent &event);
    void BtnBmpAuthorClick(wxCommandEvent &event);
    void BtnDebugClick(wxCommandEvent &event);

    // Reading display.
    bool DecodeSerMsgs();
    int CheckPeakSonda(DATA_MSGPROT *msg);
    bool SetMsgLabel(ReadingLabel *label, const wxString *text, bool low);
    void StartPageAcqDatiMsgValues();
    void GUIUpdMsgStatusBar();

    // Communication and setup page.
    void SetParControls(prefs_t &prefs);
    void GetParControls(prefs_t &prefs);
    bool GUICloseCommunication();
    void BtBmpStartCommClick(wxCommandEvent &event);
    void SpCSerPortUpdated(wxCommandEvent &event);
    void CmbSerBaudUpdated(wxCommandEvent &event);
    void CmbSerParityUpdated(wxCommandEvent &event);
    void CmbSerStopUpdated(wxCommandEvent &event);
    void CBStartConnectUpdateUI(wxUpdateUIEvent &event);

    // Countdown.
    bool ManagerCountDown();
    void BtBmpStartCDownClick(wxCommandEvent &event);
    void SpCCountDownTextUpdated(wxCommandEvent &event);
    void CBEnableCountDownUpdateUI(wxUpdateUIEvent &event);

    // Scaling of the reading labels.
    void OnSize(wxSizeEvent &event);
    void OnMaximize(wxMaximizeEvent &event);
    void RidimensionaFontValSonde();
    void InitCtrlStruct();
    float CalcolaFattoreZoom();
    void ValoriSondeSetFont(wxFont &font);

    // A view of the records each tick takes from the receive queue, before
    // they are shown (the benchmark's); null for none.
    typedef void (*ReadingProbe)(const DATA_MSGPROT *records, int count, void *user);
    void SetReadingProbe(ReadingProbe probe, void *user);

    // The "Measurement" page's place in the notebook.
    enum { kMeasurePage = 3 };

private:
    Ticker *TickTimer = nullptr;

public:
    // The controls: many tests read them.
    wxPanel *PnlMain;
    wxPanel *PnlHeader;
    wxPanel *PnlButtons;
    wxBitmapButton *BtBmpStartComm;
    wxBitmapButton *BtBmpInfo;
    wxButton *BtnDebug;
    wxBitmapButton *BtBmpExit;
    wxStaticBitmap *StBmpLogoTitolo;
    wxNotebook *NbMain;
    wxPanel *PgReadData;
    wxPanel *PnlProbeLabels;
    wxStaticText *WxStaticText2;
    wxStaticText *WxStaticText5;
    wxStaticText *WxStaticText4;
    wxStaticText *WxStaticText3;
    wxPanel *PnlReadings;
    wxStaticText *STDbCountDown;
    ReadingLabel *STDbType;
    ReadingGauge *DbGaugeVal;
    ReadingLabel *STDbValue;
    ReadingGauge *DbGaugePeak;
    ReadingLabel *STDbPeak;
    wxPanel *PgSetup;
    wxStaticBox *GbSetupPage;
    wxStaticBox *GbSerialConfig;
    wxStaticText *WxStaticText18;
    wxStaticText *WxStaticText12;
    wxStaticText *WxStaticText13;
    wxStaticText *WxStaticText14;
    wxSpinCtrl *SpCSerPort;
    wxCheckBox *CBStartConnect;
    wxComboBox *CmbSerBaud;
    wxComboBox *CmbSerParity;
    wxComboBox *CmbSerStop;
    wxStaticBox *GbSettings;
    wxStaticText *WxStaticText1;
    wxSpinCtrl *SpCCountDown;
    wxCheckBox *CBEnableCountDown;
    wxPanel *PgInfo;
    wxStaticBitmap *WxSBLogoAzienda;
    wxStaticText *WxStDatiAzienda;
    wxStaticText *WxStVersioneProgramma;
    wxBitmapButton *BtnBmpAuthor;
    wxStaticText *WxStDatiAuthor;
    wxStatusBar *SbStatus;
    wxBitmapButton *BtBmpStartCDown;

private:
    wxString TitleText;
    wxString VersionText;
    struct {
        bool Initialised = false;
        wxSize ValueLabelSize;
        wxFont ValueFont;
    } CtrlStruct;
    bool ResizePending = false;
    float LastZoom = -1.0f; // the factor last applied
    int LastFitWidth = -1;  // the reading labels' text width it was fitted to
    uint32_t LastDataTime = 0;
    wxBitmap *BmpCommOn = nullptr;
    wxBitmap *BmpCommOff = nullptr;
    bool CountDownRunning = false;
    int32_t CountDownState = CDS_IDLE;
    uint32_t CountDownLastStep = 0;
    int32_t CountDownCount = 0;
    int32_t CountDownPeak = -1;

    // The measurement: its settings, the run since communication started,
    // and the one way the tick's records reach it.
    MeasureSettings Settings;
    MeasureRun Run{Settings};
    Acquisition Acquire;
    bool DeviceGone = false; // the device vanished while the link is open
    MeasurePage *PgMeasure;
    RecordingAlarmDialog *DlgMeasureSetup;

    ReadingRows Rows; // as the messages of a tick leave them
    wxString MsgText; // the text of the message being decoded
    ReadingProbe Probe = nullptr;
    void *ProbeUser = nullptr;

    void CreateGUIControls();
    void StartCommunication();
    void Shutdown();
    // The measurement runs while communication does; the tick's part of it
    // after the reading display.
    void StartMeasuring();
    void StopMeasuring();
    void AdvanceMeasure(int64_t nowMs);

    friend class FrameTest;

    wxDECLARE_EVENT_TABLE();
};

#endif
