#include "orvelFrm.h"

#include <algorithm>

#include <wx/font.h>
#include <wx/icon.h>
#include <wx/tooltip.h>

#include "gtk/controlfit.h"
#include "instrument.h"
#include "kdrdiag.h"
#include "kdrutil.h"
#include "main.h"
#include "measurepage.h"
#include "recordingalarmdialog.h"
#include "serialio.h"
#include "ticker.h"
#include "utcclock.h"

#include "images/BtBmpExit_XPM.xpm"
#include "images/BtBmpInfo_XPM.xpm"
#include "images/BtBmpStartCDown_XPM.xpm"
#include "images/BtBmpStartComm_XPM.xpm"
#include "images/BtnBmpAuthor_XPM.xpm"
#include "images/StBmpLogoTitolo_XPM.xpm"
#include "images/WxSBLogoAzienda_XPM.xpm"
#include "images/fermo_xpm.xpm"
#include "images/orvelFrm_XPM.xpm"
#include "images/parla_xpm.xpm"

// ----------------------------------------------------------------------------
// Event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(orvelFrm, wxFrame)
    EVT_UPDATE_UI(ID_TICK, orvelFrm::OnIdle)
    EVT_SIZE(orvelFrm::OnSize)
    EVT_MAXIMIZE(orvelFrm::OnMaximize)
    EVT_CLOSE(orvelFrm::orvelFrmClose)
    EVT_BUTTON(ID_BTBMPSTARTCDOWN, orvelFrm::BtBmpStartCDownClick)
    EVT_BUTTON(ID_BTNBMPAUTHOR, orvelFrm::BtnBmpAuthorClick)
    EVT_UPDATE_UI(ID_CBENABLECOUNTDOWN, orvelFrm::CBEnableCountDownUpdateUI)
    EVT_TEXT(ID_SPCCOUNTDOWN, orvelFrm::SpCCountDownTextUpdated)
    EVT_TEXT(ID_CMBSERSTOP, orvelFrm::CmbSerStopUpdated)
    EVT_TEXT(ID_CMBSERPARITY, orvelFrm::CmbSerParityUpdated)
    EVT_TEXT(ID_CMBSERBAUD, orvelFrm::CmbSerBaudUpdated)
    EVT_UPDATE_UI(ID_CBSTARTCONNECT, orvelFrm::CBStartConnectUpdateUI)
    EVT_TEXT(ID_SPCSERPORT, orvelFrm::SpCSerPortUpdated)
    EVT_BUTTON(ID_BTBMPEXIT, orvelFrm::BtBmpExitClick)
    EVT_BUTTON(ID_BTNDEBUG, orvelFrm::BtnDebugClick)
    EVT_BUTTON(ID_BTBMPINFO, orvelFrm::BtBmpInfoClick)
    EVT_BUTTON(ID_BTBMPSTARTCOMM, orvelFrm::BtBmpStartCommClick)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// Construction and destruction
// ----------------------------------------------------------------------------

orvelFrm::orvelFrm(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                   const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    Acquire.addListener(&Run);
    CreateGUIControls();
    // On GTK the panels inside the frame lay out their children after the
    // frame's own size event: the value label reports its final height in
    // a size event of its own, which must also mark the resize.
    STDbValue->Bind(wxEVT_SIZE, &orvelFrm::OnSize, this);
    GUIInitControls();
    // The port's settings first: a record folder that cannot be written
    // then leaves its message over them.
    GUIUpdMsgStatusBar();
    SetParControls(g_prefs);
    // Size events raised while the frame was built, fitted and centred
    // must not become the scaling reference.
    CtrlStruct.Initialised = false;
    ResizePending = false;
    CountDownState = CDS_IDLE;
}

orvelFrm::~orvelFrm()
{
    // The pacer goes before the controls, which the toolkit destroys later.
    Rows.Detach();
    delete BmpCommOn;
    delete BmpCommOff;
    if (TickTimer) {
        TickTimer->Stop();
        delete TickTimer;
    }
}

namespace {

wxFont ArialFont(int points, wxFontWeight weight, const char *face = "Arial")
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight, false, face);
}

// One caption inside its own horizontal box, as the caption columns of the
// "Read data" and "Setup" pages are laid out.
void AddCaptionRow(wxSizer *column, wxWindow *caption, int flags)
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 1, flags, 5);
    row->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// A reading label and its gauge may be made lower than designed, down to
// kReadingMinHeight: the label's font follows its height (and its width).
void ShrinkableReading(wxWindow *label, wxWindow *gauge)
{
    label->SetMinSize(wxSize(label->GetMinSize().GetWidth(), orvelFrm::kReadingMinHeight));
    gauge->SetMinSize(wxSize(gauge->GetMinSize().GetWidth(), orvelFrm::kReadingMinHeight + 2));
}

} // namespace

void orvelFrm::CreateGUIControls()
{
    // 1. The frame's sizer.
    wxBoxSizer *frameSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(frameSizer);
    SetAutoLayout(true);

    // 2. Header: black strip with the buttons and the title logo.
    PnlMain = new wxPanel(this, ID_PNLMAIN, wxPoint(5, 5), wxSize(600, 600),
                          wxNO_BORDER | wxTAB_TRAVERSAL);
    frameSizer->Add(PnlMain, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer *mainSizer = new wxBoxSizer(wxVERTICAL);
    PnlMain->SetSizer(mainSizer);
    PnlMain->SetAutoLayout(true);

    wxBoxSizer *headerBox = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(headerBox, 0, wxEXPAND | wxALL, 5);
    PnlHeader = new wxPanel(PnlMain, ID_PNLHEADER, wxPoint(5, 5), wxSize(550, 70),
                            wxNO_BORDER | wxTAB_TRAVERSAL);
    PnlHeader->SetBackgroundColour(*wxBLACK);
    headerBox->Add(PnlHeader, 1, wxALL, 5);
    wxBoxSizer *headerSizer = new wxBoxSizer(wxHORIZONTAL);
    PnlHeader->SetSizer(headerSizer);
    PnlHeader->SetAutoLayout(true);

    wxBoxSizer *buttonsBox = new wxBoxSizer(wxHORIZONTAL);
    headerSizer->Add(buttonsBox, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    PnlButtons = new wxPanel(PnlHeader, ID_PNLBUTTONS, wxPoint(5, 5), wxSize(200, 50),
                             wxNO_BORDER | wxTAB_TRAVERSAL);
    PnlButtons->SetBackgroundColour(*wxBLACK);
    buttonsBox->Add(PnlButtons, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    BtBmpStartComm = new wxBitmapButton(PnlButtons, ID_BTBMPSTARTCOMM, wxBitmap(BtBmpStartComm_XPM),
                                        wxPoint(9, 4), wxSize(40, 40), wxBU_AUTODRAW,
                                        wxDefaultValidator, "BtBmpStartComm");
    BtBmpStartComm->SetToolTip("Start/Stop communication");
    BtBmpStartComm->SetBackgroundColour(*wxLIGHT_GREY);

    BtBmpInfo =
        new wxBitmapButton(PnlButtons, ID_BTBMPINFO, wxBitmap(BtBmpInfo_XPM), wxPoint(54, 4),
                           wxSize(40, 40), wxBU_AUTODRAW, wxDefaultValidator, "BtBmpInfo");
    BtBmpInfo->SetToolTip("Info");
    BtBmpInfo->SetBackgroundColour(*wxLIGHT_GREY);

    BtnDebug = new wxButton(PnlButtons, ID_BTNDEBUG, "Debug", wxPoint(150, 11), wxSize(41, 25), 0,
                            wxDefaultValidator, "BtnDebug");
    BtnDebug->Show(false);

    BtBmpExit =
        new wxBitmapButton(PnlButtons, ID_BTBMPEXIT, wxBitmap(BtBmpExit_XPM), wxPoint(99, 4),
                           wxSize(40, 40), wxBU_AUTODRAW, wxDefaultValidator, "BtBmpExit");
    BtBmpExit->SetToolTip("Exit");
    BtBmpExit->SetBackgroundColour(*wxLIGHT_GREY);

    wxBoxSizer *logoBox = new wxBoxSizer(wxHORIZONTAL);
    headerSizer->Add(logoBox, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    StBmpLogoTitolo =
        new wxStaticBitmap(PnlHeader, ID_STBMPLOGOTITOLO, wxBitmap(StBmpLogoTitolo_XPM),
                           wxPoint(5, 5), wxSize(368, 50));
    StBmpLogoTitolo->Enable(false);
    StBmpLogoTitolo->SetFont(ArialFont(72, wxFONTWEIGHT_NORMAL, "Arial Black"));
    logoBox->Add(StBmpLogoTitolo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // 3. The notebook.
    wxBoxSizer *notebookBox = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(notebookBox, 1, wxEXPAND | wxALL, 5);
    NbMain = new wxNotebook(PnlMain, ID_NBMAIN, wxPoint(5, 5), wxSize(550, 480));
    notebookBox->Add(NbMain, 2, wxEXPAND | wxALL, 5);

    // 4. Page 0, "Read data": captions left, readings right.
    PgReadData = new wxPanel(NbMain, ID_PGREADDATA, wxPoint(4, 24), wxSize(542, 452),
                             wxNO_BORDER | wxTAB_TRAVERSAL);
    NbMain->AddPage(PgReadData, "Read data", false, -1);
    wxBoxSizer *readDataSizer = new wxBoxSizer(wxHORIZONTAL);
    PgReadData->SetSizer(readDataSizer);
    PgReadData->SetAutoLayout(true);

    wxBoxSizer *captionBox = new wxBoxSizer(wxVERTICAL);
    readDataSizer->Add(captionBox, 0, wxEXPAND | wxALL, 5);
    PnlProbeLabels = new wxPanel(PgReadData, ID_PNLPROBELABELS, wxPoint(5, 5), wxSize(132, 400),
                                 wxNO_BORDER | wxTAB_TRAVERSAL);
    captionBox->Add(PnlProbeLabels, 1, wxALL, 5);
    wxBoxSizer *captionSizer = new wxBoxSizer(wxVERTICAL);
    PnlProbeLabels->SetSizer(captionSizer);
    PnlProbeLabels->SetAutoLayout(true);

    const long captionStyle = wxALIGN_CENTRE | wxST_NO_AUTORESIZE;
    WxStaticText2 = new wxStaticText(PnlProbeLabels, ID_WXSTATICTEXT2, "Count Down", wxPoint(5, 5),
                                     wxSize(106, 46), captionStyle, "WxStaticText2");
    WxStaticText2->SetFont(ArialFont(14, wxFONTWEIGHT_BOLD));
    FitCaptionText(WxStaticText2);
    AddCaptionRow(captionSizer, WxStaticText2, wxALIGN_RIGHT | wxALL);
    WxStaticText5 = new wxStaticText(PnlProbeLabels, ID_WXSTATICTEXT2, "PROBE", wxPoint(5, 5),
                                     wxSize(106, 35), captionStyle, "WxStaticText5");
    WxStaticText5->SetFont(ArialFont(20, wxFONTWEIGHT_BOLD));
    FitCaptionText(WxStaticText5);
    AddCaptionRow(captionSizer, WxStaticText5, wxALIGN_RIGHT | wxALL);
    WxStaticText4 = new wxStaticText(PnlProbeLabels, ID_WXSTATICTEXT4, "SPL", wxPoint(5, 5),
                                     wxSize(69, 35), captionStyle, "WxStaticText4");
    WxStaticText4->SetFont(ArialFont(20, wxFONTWEIGHT_BOLD));
    FitCaptionText(WxStaticText4);
    AddCaptionRow(captionSizer, WxStaticText4, wxALIGN_RIGHT | wxALL);
    WxStaticText3 = new wxStaticText(PnlProbeLabels, ID_WXSTATICTEXT3, "SPL MAX", wxPoint(5, 5),
                                     wxSize(71, 59), captionStyle, "WxStaticText3");
    WxStaticText3->SetFont(ArialFont(20, wxFONTWEIGHT_BOLD));
    FitCaptionText(WxStaticText3);
    AddCaptionRow(captionSizer, WxStaticText3, wxALIGN_RIGHT | wxALL);

    wxBoxSizer *readingsBox = new wxBoxSizer(wxHORIZONTAL);
    readDataSizer->Add(readingsBox, 1, wxEXPAND | wxALL, 5);
    PnlReadings = new wxPanel(PgReadData, ID_PNLREADINGS, wxPoint(5, 5), wxSize(400, 420),
                              wxNO_BORDER | wxTAB_TRAVERSAL);
    readingsBox->Add(PnlReadings, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer *readingsSizer = new wxBoxSizer(wxVERTICAL);
    PnlReadings->SetSizer(readingsSizer);
    PnlReadings->SetAutoLayout(true);

    wxBoxSizer *countDownRow = new wxBoxSizer(wxHORIZONTAL);
    // The countdown and range rows keep their height; the two reading rows
    // share what the page has beyond it. (Four rows of equal proportion
    // would each ask for the tallest one's height: the frame would not fit
    // a 768-pixel screen.)
    readingsSizer->Add(countDownRow, 0, wxALL, 5);
    STDbCountDown =
        new wxStaticText(PnlReadings, ID_STDBCOUNTDOWN, "00", wxPoint(5, 5), wxSize(120, 120),
                         wxSIMPLE_BORDER | wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "STDbCountDown");
    STDbCountDown->SetBackgroundColour(*wxWHITE);
    STDbCountDown->SetFont(ArialFont(80, wxFONTWEIGHT_BOLD));
    countDownRow->Add(STDbCountDown, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxBoxSizer *typeRow = new wxBoxSizer(wxHORIZONTAL);
    readingsSizer->Add(typeRow, 0, wxEXPAND | wxALL, 5);
    STDbType =
        new ReadingLabel(PnlReadings, ID_STDBCOUNTDOWN, "--------------------", wxPoint(5, 5),
                         wxSize(244, 48), wxSIMPLE_BORDER | wxST_NO_AUTORESIZE, "STDbType");
    STDbType->SetBackgroundColour(*wxWHITE);
    STDbType->SetFont(ArialFont(28, wxFONTWEIGHT_BOLD));
    typeRow->Add(STDbType, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxBoxSizer *valueRow = new wxBoxSizer(wxHORIZONTAL);
    readingsSizer->Add(valueRow, 1, wxEXPAND | wxALL, 5);
    DbGaugeVal = new ReadingGauge(PnlReadings, ID_DBGAUGEVAL, 100, wxPoint(5, 5), wxSize(20, 102),
                                  wxGA_VERTICAL | wxGA_SMOOTH | wxDOUBLE_BORDER, wxDefaultValidator,
                                  "DbGaugeVal");
    DbGaugeVal->SetRange(100);
    DbGaugeVal->SetValue(0);
    DbGaugeVal->SetForegroundColour(wxColour(255, 0, 0));
    DbGaugeVal->SetBackgroundColour(*wxWHITE);
    valueRow->Add(DbGaugeVal, 0, wxEXPAND | wxALL, 10);
    STDbValue = new ReadingLabel(PnlReadings, ID_STDBVALUE, "LOW", wxPoint(35, 6), wxSize(350, 100),
                                 wxSIMPLE_BORDER | wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "STDbValue");
    STDbValue->SetForegroundColour(wxColour(0, 0, 0));
    STDbValue->SetBackgroundColour(*wxWHITE);
    STDbValue->SetFont(ArialFont(80, wxFONTWEIGHT_BOLD));
    ShrinkableReading(STDbValue, DbGaugeVal);
    valueRow->Add(STDbValue, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer *peakRow = new wxBoxSizer(wxHORIZONTAL);
    readingsSizer->Add(peakRow, 1, wxEXPAND | wxALL, 5);
    DbGaugePeak = new ReadingGauge(PnlReadings, ID_DBGAUGEPEAK, 100, wxPoint(5, 5), wxSize(20, 102),
                                   wxGA_VERTICAL | wxGA_SMOOTH | wxDOUBLE_BORDER,
                                   wxDefaultValidator, "DbGaugePeak");
    DbGaugePeak->SetRange(100);
    DbGaugePeak->SetValue(0);
    DbGaugePeak->SetForegroundColour(wxColour(255, 0, 0));
    DbGaugePeak->SetBackgroundColour(*wxWHITE);
    peakRow->Add(DbGaugePeak, 0, wxEXPAND | wxALL, 10);
    STDbPeak = new ReadingLabel(PnlReadings, ID_STDBPEAK, "LOW", wxPoint(35, 6), wxSize(350, 100),
                                wxSIMPLE_BORDER | wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "STDbPeak");
    STDbPeak->SetForegroundColour(wxColour(0, 0, 0));
    STDbPeak->SetBackgroundColour(*wxWHITE);
    STDbPeak->SetFont(ArialFont(72, wxFONTWEIGHT_BOLD));
    ShrinkableReading(STDbPeak, DbGaugePeak);
    peakRow->Add(STDbPeak, 1, wxEXPAND | wxALL, 5);

    // 5. Page 1, "Setup": serial and countdown settings in framed groups.
    PgSetup = new wxPanel(NbMain, ID_PGSETUP, wxPoint(4, 24), wxSize(542, 452),
                          wxNO_BORDER | wxTAB_TRAVERSAL);
    NbMain->AddPage(PgSetup, "Setup", false, -1);
    GbSetupPage = new wxStaticBox(PgSetup, wxID_ANY, "");
    wxStaticBoxSizer *setupSizer = new wxStaticBoxSizer(GbSetupPage, wxVERTICAL);
    PgSetup->SetSizer(setupSizer);
    PgSetup->SetAutoLayout(true);

    GbSerialConfig = new wxStaticBox(PgSetup, wxID_ANY, "Serial Configuration");
    wxStaticBoxSizer *serialSizer = new wxStaticBoxSizer(GbSerialConfig, wxHORIZONTAL);
    setupSizer->Add(serialSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer *serialCaptions = new wxBoxSizer(wxVERTICAL);
    serialSizer->Add(serialCaptions, 1, wxEXPAND | wxALL, 5);

    const long setupCaptionStyle = wxALIGN_RIGHT | wxST_NO_AUTORESIZE;
    WxStaticText18 = new wxStaticText(PgSetup, ID_WXSTATICTEXT18, "Port:", wxPoint(5, 5),
                                      wxSize(65, 37), setupCaptionStyle, "WxStaticText18");
    WxStaticText18->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    FitCaptionText(WxStaticText18);
    AddCaptionRow(serialCaptions, WxStaticText18, wxALIGN_RIGHT | wxALL);
    WxStaticText12 = new wxStaticText(PgSetup, ID_WXSTATICTEXT12, "Baud:", wxPoint(5, 5),
                                      wxSize(96, 30), setupCaptionStyle, "WxStaticText12");
    WxStaticText12->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    FitCaptionText(WxStaticText12);
    AddCaptionRow(serialCaptions, WxStaticText12, wxALIGN_RIGHT | wxALL);
    WxStaticText13 = new wxStaticText(PgSetup, ID_WXSTATICTEXT13, "Parity:", wxPoint(5, 5),
                                      wxSize(80, 32), setupCaptionStyle, "WxStaticText13");
    WxStaticText13->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    FitCaptionText(WxStaticText13);
    AddCaptionRow(serialCaptions, WxStaticText13, wxALIGN_RIGHT | wxALL);
    WxStaticText14 = new wxStaticText(PgSetup, ID_WXSTATICTEXT14, "Stop Bits:", wxPoint(5, 5),
                                      wxSize(77, 44), setupCaptionStyle, "WxStaticText14");
    WxStaticText14->SetFont(ArialFont(16, wxFONTWEIGHT_NORMAL));
    FitCaptionText(WxStaticText14);
    AddCaptionRow(serialCaptions, WxStaticText14, wxALIGN_RIGHT | wxALL);

    wxBoxSizer *serialFields = new wxBoxSizer(wxVERTICAL);
    serialSizer->Add(serialFields, 2, wxEXPAND | wxALL, 5);
    wxBoxSizer *portRow = new wxBoxSizer(wxHORIZONTAL);
    serialFields->Add(portRow, 1, wxALL, 5);
    SpCSerPort = new wxSpinCtrl(PgSetup, ID_SPCSERPORT, "1", wxPoint(5, 6), wxSize(65, 42),
                                wxSP_ARROW_KEYS, 1, 16, 1, "wxSpinCtrl");
    SpCSerPort->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    KeepContentVisible(SpCSerPort);
    portRow->Add(SpCSerPort, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    CBStartConnect =
        new wxCheckBox(PgSetup, ID_CBSTARTCONNECT, "Automatic connection", wxPoint(80, 5),
                       wxSize(294, 44), 0, wxDefaultValidator, "CBStartConnect");
    CBStartConnect->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    portRow->Add(CBStartConnect, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const wxString bauds[] = {"1200", "2400", "9600", "19200", "57600", "115200"};
    wxBoxSizer *baudRow = new wxBoxSizer(wxHORIZONTAL);
    serialFields->Add(baudRow, 1, wxALL, 5);
    CmbSerBaud = new wxComboBox(PgSetup, ID_CMBSERBAUD, "57600", wxPoint(5, 5), wxSize(126, 40),
                                wxArrayString(WXSIZEOF(bauds), bauds), wxCB_READONLY,
                                wxDefaultValidator, "CmbSerBaud");
    CmbSerBaud->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    KeepContentVisible(CmbSerBaud);
    baudRow->Add(CmbSerBaud, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const wxString parities[] = {"None", "Odd", "Even"};
    wxBoxSizer *parityRow = new wxBoxSizer(wxHORIZONTAL);
    serialFields->Add(parityRow, 1, wxALL, 5);
    CmbSerParity = new wxComboBox(PgSetup, ID_CMBSERPARITY, "None", wxPoint(5, 5), wxSize(109, 40),
                                  wxArrayString(WXSIZEOF(parities), parities), wxCB_READONLY,
                                  wxDefaultValidator, "CmbSerParity");
    CmbSerParity->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    KeepContentVisible(CmbSerParity);
    parityRow->Add(CmbSerParity, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const wxString stops[] = {"1", "2"};
    wxBoxSizer *stopRow = new wxBoxSizer(wxHORIZONTAL);
    serialFields->Add(stopRow, 1, wxALL, 5);
    CmbSerStop = new wxComboBox(PgSetup, ID_CMBSERSTOP, "1", wxPoint(5, 5), wxSize(46, 40),
                                wxArrayString(WXSIZEOF(stops), stops), wxCB_READONLY,
                                wxDefaultValidator, "CmbSerStop");
    CmbSerStop->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    KeepContentVisible(CmbSerStop);
    stopRow->Add(CmbSerStop, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    GbSettings = new wxStaticBox(PgSetup, wxID_ANY, "Settings");
    wxStaticBoxSizer *settingsSizer = new wxStaticBoxSizer(GbSettings, wxHORIZONTAL);
    setupSizer->Add(settingsSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer *settingsCaption = new wxBoxSizer(wxVERTICAL);
    settingsSizer->Add(settingsCaption, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    WxStaticText1 = new wxStaticText(PgSetup, ID_WXSTATICTEXT1, "Max Val. Countdown", wxPoint(5, 5),
                                     wxSize(253, 36), wxALIGN_RIGHT, "WxStaticText1");
    WxStaticText1->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    settingsCaption->Add(WxStaticText1, 0, wxALIGN_RIGHT | wxALL, 5);
    wxBoxSizer *settingsFields = new wxBoxSizer(wxHORIZONTAL);
    settingsSizer->Add(settingsFields, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    SpCCountDown = new wxSpinCtrl(PgSetup, ID_SPCCOUNTDOWN, "1", wxPoint(5, 6), wxSize(65, 42),
                                  wxSP_ARROW_KEYS, 1, 60, 1, "wxSpinCtrl");
    SpCCountDown->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    KeepContentVisible(SpCCountDown);
    settingsFields->Add(SpCCountDown, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    CBEnableCountDown = new wxCheckBox(PgSetup, ID_CBENABLECOUNTDOWN, "Enable", wxPoint(80, 5),
                                       wxSize(294, 44), 0, wxDefaultValidator, "CBEnableCountDown");
    CBEnableCountDown->SetFont(ArialFont(20, wxFONTWEIGHT_NORMAL));
    settingsFields->Add(CBEnableCountDown, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The recording and alarm settings: a window of its own, opened from
    // this page.
    DlgMeasureSetup = new RecordingAlarmDialog(this, Settings);
    DlgMeasureSetup->AddOpener(NbMain, PgSetup);

    // 6. Page 2, "Info".
    PgInfo = new wxPanel(NbMain, ID_PGINFO, wxPoint(4, 24), wxSize(542, 452),
                         wxNO_BORDER | wxTAB_TRAVERSAL);
    NbMain->AddPage(PgInfo, "Info", false, -1);
    wxBoxSizer *infoSizer = new wxBoxSizer(wxVERTICAL);
    PgInfo->SetSizer(infoSizer);
    PgInfo->SetAutoLayout(true);

    wxBoxSizer *companyBox = new wxBoxSizer(wxVERTICAL);
    infoSizer->Add(companyBox, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer *companyLogoBox = new wxBoxSizer(wxVERTICAL);
    companyBox->Add(companyLogoBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    WxSBLogoAzienda = new wxStaticBitmap(PgInfo, ID_WXSBLOGOAZIENDA, wxBitmap(WxSBLogoAzienda_XPM),
                                         wxPoint(5, 5), wxSize(368, 50));
    WxSBLogoAzienda->Show(false);
    WxSBLogoAzienda->Enable(false);
    WxSBLogoAzienda->SetBackgroundColour(*wxBLACK);
    companyLogoBox->Add(WxSBLogoAzienda, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer *companyTextBox = new wxBoxSizer(wxVERTICAL);
    companyBox->Add(companyTextBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    WxStDatiAzienda = new wxStaticText(
        PgInfo, ID_WXSTDATIAZIENDA, "Qui inserire i riferimenti dell'Azienda Technology",
        wxPoint(5, 5), wxSize(217, 52), wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "WxStDatiAzienda");
    WxStDatiAzienda->Show(false);
    WxStDatiAzienda->SetFont(ArialFont(12, wxFONTWEIGHT_BOLD));
    companyTextBox->Add(WxStDatiAzienda, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer *versionBox = new wxBoxSizer(wxHORIZONTAL);
    infoSizer->Add(versionBox, 1, wxEXPAND | wxALL, 5);
    WxStVersioneProgramma = new wxStaticText(
        PgInfo, ID_WXSTVERSIONEPROGRAMMA, "Sound level Meter V. 1.1 (febbraio 2007)", wxPoint(5, 5),
        wxSize(356, 100), wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "WxStVersioneProgramma");
    WxStVersioneProgramma->SetFont(ArialFont(18, wxFONTWEIGHT_BOLD));
    versionBox->Add(WxStVersioneProgramma, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer *authorBox = new wxBoxSizer(wxVERTICAL);
    infoSizer->Add(authorBox, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer *authorButtonBox = new wxBoxSizer(wxHORIZONTAL);
    authorBox->Add(authorButtonBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    BtnBmpAuthor =
        new wxBitmapButton(PgInfo, ID_BTNBMPAUTHOR, wxBitmap(BtnBmpAuthor_XPM), wxPoint(5, 5),
                           wxSize(40, 40), wxBU_AUTODRAW, wxDefaultValidator, "BtnBmpAuthor");
    BtnBmpAuthor->SetToolTip("Prova");
    authorButtonBox->Add(BtnBmpAuthor, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
    wxBoxSizer *authorTextBox = new wxBoxSizer(wxHORIZONTAL);
    authorBox->Add(authorTextBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    WxStDatiAuthor = new wxStaticText(PgInfo, ID_WXSTDATIAZIENDA, "     ", wxPoint(5, 5),
                                      wxSize(19, 18), wxALIGN_CENTRE, "WxStDatiAuthor");
    WxStDatiAuthor->SetFont(ArialFont(8, wxFONTWEIGHT_BOLD));
    authorTextBox->Add(WxStDatiAuthor, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    PgMeasure = new MeasurePage(NbMain, Run, Settings, [this] { GUIUpdMsgStatusBar(); });
    NbMain->AddPage(PgMeasure, "Measurement", false, -1);

    // 7. The status bar, installed after the countdown button exists.
    SbStatus = new wxStatusBar(this, ID_SBSTATUS, wxST_SIZEGRIP, "");

    // 8. The countdown button, beside the countdown display.
    BtBmpStartCDown = new wxBitmapButton(
        PnlReadings, ID_BTBMPSTARTCDOWN, wxBitmap(BtBmpStartCDown_XPM), wxPoint(135, 10),
        wxSize(110, 110), wxBU_AUTODRAW, wxDefaultValidator, "BtBmpStartCDown");
    BtBmpStartCDown->SetToolTip("START COUNTDOWN");
    BtBmpStartCDown->SetBackgroundColour(*wxLIGHT_GREY);
    countDownRow->Add(BtBmpStartCDown, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

    // The reading rows need more height on GTK than the designed panel
    // gives them, and a designed size is a minimum that hides what its
    // content needs: each window from the readings up to the main panel
    // takes the larger of the two.
    GrowToContent(PnlReadings, PnlReadings->GetSizer()->GetMinSize());
    GrowToContent(PgReadData, PgReadData->GetSizer()->GetMinSize());
    GrowToContent(NbMain, NbMain->CalcSizeFromPage(PgReadData->GetMinSize()));
    GrowToContent(PnlMain, PnlMain->GetSizer()->GetMinSize());

    // 9.-13. Status bar, size, title, position, icon.
    SetStatusBar(SbStatus);
    frameSizer->Fit(this);
    frameSizer->SetSizeHints(this);
    if (GetSize().GetHeight() < kStartHeight)
        SetSize(wxSize(GetSize().GetWidth(), kStartHeight));
    SetTitle("Veriv Ezeva Zuriz 1.0");
    Center(wxBOTH);
    SetIcon(wxIcon(orvelFrm_XPM));
    // Nothing erases the background of the frame and of the panels under the
    // reading rows but the theme. With the default style every repaint of a
    // reading would first build a drawing context for each of them to offer
    // for erasing, and the frame's asks the window manager for its hints.
    for (wxWindow *w :
         {(wxWindow *)this, (wxWindow *)PnlMain, (wxWindow *)PgReadData, (wxWindow *)PnlReadings})
        w->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
}

void orvelFrm::GUIInitControls()
{
    TitleText = wxString::Format("%s %s", "Veriv Ezeva Zuriz", "1.1");
    SetTitle(TitleText);
    VersionText = wxString::Format("%s - version %s, %s", "Veriv Ezeva Zuriz", "1.1", "march 2007");
    WxStVersioneProgramma->SetLabel(VersionText);

    BmpCommOn = new wxBitmap(parla_xpm);
    BmpCommOff = new wxBitmap(fermo_xpm);

    // Only the two check boxes have update-UI handlers. The toolkit would
    // otherwise send an update-UI event to every control after every tick,
    // each walking up to the frame, which costs the idle program about a
    // sixth of its CPU time.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    CBStartConnect->SetExtraStyle(CBStartConnect->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    CBEnableCountDown->SetExtraStyle(CBEnableCountDown->GetExtraStyle() |
                                     wxWS_EX_PROCESS_UI_UPDATES);
    // No window of the frame handles idle events (the toolkit's controls do
    // their idle work in OnInternalIdle, which still runs, and with it the
    // two check boxes' update-UI events): sending one to each of the ~50
    // windows after every tick only walks the event tables.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);

    TickTimer = new Ticker(this);
    TickTimer->Start(5, wxTIMER_CONTINUOUS);
    Rows.Attach(STDbType, STDbValue, DbGaugeVal, STDbPeak, DbGaugePeak);

    BtnBmpAuthor->SetToolTip("the orvel authors\nhttps://orvel.example.org/docs");
    BtBmpStartCDown->SetToolTip("START COUNTDOWN");

    StartPageAcqDatiMsgValues();
    LastDataTime = KDRTickMs();
}

// ----------------------------------------------------------------------------
// The tick and shutdown
// ----------------------------------------------------------------------------

// After the tick's work, the reading rows repaint if their pace allows.
void orvelFrm::OnIdle(wxUpdateUIEvent &)
{
    ManagerMacchinaStati();
    Rows.Pace();
}

void orvelFrm::ManagerMacchinaStati()
{
    RidimensionaFontValSonde();
    ManagerCountDown();
    DevReadData();
    DecodeSerMsgs();
}

void orvelFrm::Shutdown()
{
    StopMeasuring();
    EndHostCommunication();
    TickTimer->Stop();
    GetParControls(g_prefs);
    WriteIni(g_configfile, g_prefs);
    Destroy();
}

void orvelFrm::orvelFrmClose(wxCloseEvent &) { Shutdown(); }

void orvelFrm::BtBmpExitClick(wxCommandEvent &) { Shutdown(); }

void orvelFrm::BtBmpInfoClick(wxCommandEvent &) { NbMain->SetSelection(2); }

void orvelFrm::BtnBmpAuthorClick(wxCommandEvent &) {}

void orvelFrm::BtnDebugClick(wxCommandEvent &) {}

// ----------------------------------------------------------------------------
// Reading display
// ----------------------------------------------------------------------------

namespace {

// Range text of a level message's code; nullptr for a peak code. Made once
// per code: the tick compares it with STDbType's text for every message.
const wxString *LevelRangeText(uint32_t code)
{
    static wxString texts[INSTRUMENT_CODES];
    const InstrumentCode *instrument = InstrumentCodeOf(code);
    if (!instrument || !instrument->rangeText)
        return nullptr;
    wxString &text = texts[instrument - InstrumentCodes];
    if (text.empty())
        text = instrument->rangeText;
    return &text;
}

// Puts a reading's text (ASCII) into `out` without the locale's conversion
// and, once `out` has grown to a reading's length, without allocating.
void SetReadingText(wxString &out, const char *text)
{
    wchar_t wide[32];
    size_t n = 0;
    for (; text[n] && n < sizeof wide / sizeof wide[0]; n++)
        wide[n] = (unsigned char)text[n];
    out.assign(wide, n);
}

// The row of a peak message's code; nullptr for a level code.
const InstrumentCode *PeakCode(uint32_t code)
{
    const InstrumentCode *instrument = InstrumentCodeOf(code);
    return instrument && instrument->quantity == Quantity::Peak ? instrument : nullptr;
}

} // namespace

bool orvelFrm::DecodeSerMsgs()
{
    if (!IsStartHostCommunication())
        return false;

    DATA_MSGPROT records[20];
    const int n = DevReceive(20, records);
    if (Probe)
        Probe(records, n, ProbeUser);
    // The measurement takes the records as received, before the countdown's
    // peak hold rewrites them for the display.
    const int64_t now = UtcNowMs();
    Acquire.take(records, n, now);
    Rows.BeginTick();
    for (int i = 0; i < n; i++) {
        DATA_MSGPROT *msg = &records[i];
        // The look follows the message as received, before the peak hold.
        const bool low = ClassifyRecord(msg) == ReadingFlag::Under;
        CheckPeakSonda(msg);
        const int percent = (int)DataProt2Perc(msg);
        char buf[32];
        SetReadingText(MsgText, DataProt2Str(buf, msg));

        if (const wxString *range = LevelRangeText(msg->code)) {
            Rows.SetRange(range);
            if (SetMsgLabel(STDbValue, &MsgText, low))
                Rows.SetGauge(STDbValue, percent);
        } else if (PeakCode(msg->code)) {
            if (SetMsgLabel(STDbPeak, &MsgText, low))
                Rows.SetGauge(STDbPeak, percent);
        }
    }
    Rows.EndTick();
    AdvanceMeasure(now);

    if (n > 0) {
        LastDataTime = KDRTickMs();
    } else {
        const uint32_t now = KDRTickMs();
        if ((uint32_t)(now - LastDataTime) > 2000) {
            StartPageAcqDatiMsgValues();
            LastDataTime = now;
        }
    }
    return true;
}

int orvelFrm::CheckPeakSonda(DATA_MSGPROT *msg)
{
    const int32_t v = (int32_t)msg->value;
    const InstrumentCode *peak = PeakCode(msg->code);
    if (CountDownState == CDS_IDLE || !peak)
        return v;

    const float limit = peak->upperDb;
    if (CountDownState == CDS_ENDED) {
        msg->value = (uint32_t)CountDownPeak;
        return CountDownPeak;
    }
    if ((float)v / 10.0f < limit && v > CountDownPeak)
        CountDownPeak = v;
    return v;
}

// Inside a tick the label compares with what it will show at the tick's end.
bool orvelFrm::SetMsgLabel(ReadingLabel *label, const wxString *text, bool low)
{
    return Rows.SetText(label, *text, low);
}

void orvelFrm::StartPageAcqDatiMsgValues()
{
    if (STDbType->GetLabel() != "--------------- ")
        STDbType->SetLabel("--------------- ");
    const wxString dashes("---------- ");
    SetMsgLabel(STDbValue, &dashes, true);
    SetMsgLabel(STDbPeak, &dashes, true);
    Rows.SetGauge(STDbValue, 0);
    Rows.SetGauge(STDbPeak, 0);
}

void orvelFrm::SetReadingProbe(ReadingProbe probe, void *user)
{
    Probe = probe;
    ProbeUser = user;
}

void orvelFrm::GUIUpdMsgStatusBar()
{
    char baud[32];
    char parity[32];
    snprintf(baud, sizeof baud, "%s", KDRGetBaudcodeText((unsigned char)g_prefs.baud_code));
    snprintf(parity, sizeof parity, "%s", KDRGetParitycodeText((unsigned char)g_prefs.parity_code));
    SetStatusText(wxString::Format("(Com%i, %s, %s, %i, %i)", g_prefs.port, baud, parity,
                                   g_prefs.wordlen, g_prefs.stop_code + 1),
                  0);
}

// ----------------------------------------------------------------------------
// Communication and setup page
// ----------------------------------------------------------------------------

void orvelFrm::StartCommunication()
{
    const wxString port = wxString::Format("%1i", SpCSerPort->GetValue());
    const wxString baud = CmbSerBaud->GetValue();
    SetupPcCom(port.utf8_str(), baud.utf8_str());
    if (StartHostCommunication()) {
        BtBmpStartComm->SetBitmapLabel(*BmpCommOn);
        StartPageAcqDatiMsgValues();
        StartMeasuring();
    }
}

void orvelFrm::StartMeasuring()
{
    const int64_t now = UtcNowMs();
    DeviceGone = false;
    Acquire.start(now);
    // A countdown already running measures from here.
    if (Run.Start(now) && CountDownState == CDS_COUNTING)
        Run.CountdownStarted(now);
}

// Nothing measured says the level goes on: the run's held levels and an
// alarm in progress end here, while its files are still open.
void orvelFrm::StopMeasuring()
{
    if (!Run.Running())
        return;
    const int64_t now = UtcNowMs();
    Acquire.deviceVanished(now);
    Run.Stop(now);
    PgMeasure->ShowAlarm(now);
}

// Time passes for the run, also without readings; a device that vanished
// ends its held levels at once. The page then shows the run.
void orvelFrm::AdvanceMeasure(int64_t nowMs)
{
    if (!Run.Running())
        return;
    const bool gone = KDRW32Serial_Vanished(hDevice1.devData);
    if (gone && !DeviceGone)
        Acquire.deviceVanished(nowMs);
    DeviceGone = gone;
    Acquire.advance(nowMs);
    PgMeasure->Tick(nowMs);
}

void orvelFrm::SetParControls(prefs_t &prefs)
{
    SpCSerPort->SetValue(prefs.port);
    CmbSerBaud->SetSelection(prefs.baud_code);
    CmbSerParity->SetSelection(prefs.parity_code);
    CmbSerStop->SetSelection(prefs.stop_code);
    CBStartConnect->SetValue(prefs.auto_connect);
    Settings.LoadFrom(prefs);
    if (CBStartConnect->GetValue())
        StartCommunication();
    CBEnableCountDown->SetValue(prefs.enable_countdown);
    // The check box's update-UI keeps the button in step, but the toolkit
    // sends none to a page not shown yet: the button follows the setting
    // from the first paint.
    BtBmpStartCDown->Enable(prefs.enable_countdown);
    SpCCountDown->SetValue(prefs.countdown);

    CountDownRunning = false;
    CountDownLastStep = KDRTickMs();
    CountDownCount = g_prefs.countdown;
    STDbCountDown->SetLabel(wxString::Format("%i", CountDownCount));
}

void orvelFrm::GetParControls(prefs_t &prefs)
{
    prefs.port = SpCSerPort->GetValue();
    prefs.serial.dev_name = "/dev/cua" + std::to_string(prefs.port - 1);
    prefs.serial.com_name = "COM" + std::to_string(prefs.port);
    prefs.baud_code = CmbSerBaud->GetSelection();
    prefs.parity_code = CmbSerParity->GetSelection();
    prefs.stop_code = CmbSerStop->GetSelection();
    prefs.enable_countdown = CBEnableCountDown->GetValue();
    prefs.countdown = SpCCountDown->GetValue();
    BtBmpStartCDown->Enable(g_prefs.enable_countdown);
    DlgMeasureSetup->Store();
    Settings.StoreTo(prefs);
}

bool orvelFrm::GUICloseCommunication()
{
    if (!IsStartHostCommunication())
        return false;
    StopMeasuring();
    EndHostCommunication();
    BtBmpStartComm->SetBitmapLabel(*BmpCommOff);
    StartPageAcqDatiMsgValues();
    return true;
}

void orvelFrm::BtBmpStartCommClick(wxCommandEvent &event)
{
    NbMain->SetSelection(0);
    if (!GUICloseCommunication())
        StartCommunication();
    event.Skip();
}

// A serial setting changed by the user: a link running with the old
// setting is closed and stays closed until the user starts it again.
void orvelFrm::SpCSerPortUpdated(wxCommandEvent &)
{
    GUICloseCommunication();
    g_prefs.port = SpCSerPort->GetValue();
    GUIUpdMsgStatusBar();
}

void orvelFrm::CmbSerBaudUpdated(wxCommandEvent &)
{
    GUICloseCommunication();
    g_prefs.baud_code = KDRSearchBaud(CmbSerBaud->GetValue().utf8_str());
    GUIUpdMsgStatusBar();
}

void orvelFrm::CmbSerParityUpdated(wxCommandEvent &)
{
    GUICloseCommunication();
    const wxString text = CmbSerParity->GetValue();
    const wxUniChar first = text.empty() ? wxUniChar(0) : text[0];
    g_prefs.parity_code = first == 'E' ? 2 : first == 'O' ? 1 : 0;
    GUIUpdMsgStatusBar();
}

void orvelFrm::CmbSerStopUpdated(wxCommandEvent &)
{
    GUICloseCommunication();
    g_prefs.stop_code = wxAtoi(CmbSerStop->GetValue()) - 1;
    GUIUpdMsgStatusBar();
}

void orvelFrm::CBStartConnectUpdateUI(wxUpdateUIEvent &)
{
    g_prefs.auto_connect = CBStartConnect->GetValue();
}

// ----------------------------------------------------------------------------
// Countdown
// ----------------------------------------------------------------------------

bool orvelFrm::ManagerCountDown()
{
    if (!CountDownRunning || CountDownCount == 0)
        return false;
    // One step at most per tick: a late tick does not catch up.
    if ((uint32_t)(KDRTickMs() - CountDownLastStep) <= 999)
        return false;

    CountDownLastStep = KDRTickMs();
    CountDownCount--;
    STDbCountDown->SetLabel(wxString::Format("%i", CountDownCount));
    if (CountDownCount == 0) {
        CountDownState = CDS_ENDED;
        Run.CountdownReachedZero(UtcNowMs());
        BtBmpStartCDown->SetBackgroundColour(*wxGREEN);
        BtBmpStartCDown->SetToolTip("End CountDown");
    }
    return true;
}

void orvelFrm::BtBmpStartCDownClick(wxCommandEvent &)
{
    if (!g_prefs.enable_countdown)
        return;
    if (!CountDownRunning) {
        CountDownRunning = true;
        BtBmpStartCDown->SetBackgroundColour(*wxRED);
        BtBmpStartCDown->SetToolTip("Stop CountDown");
        CountDownState = CDS_COUNTING;
        CountDownPeak = -1;
        Run.CountdownStarted(UtcNowMs());
    } else {
        CountDownRunning = false;
        BtBmpStartCDown->SetBackgroundColour(*wxLIGHT_GREY);
        BtBmpStartCDown->SetToolTip("Start CountDown");
        CountDownState = CDS_IDLE;
    }
    CountDownLastStep = KDRTickMs();
    CountDownCount = g_prefs.countdown;
    STDbCountDown->SetLabel(wxString::Format("%i", CountDownCount));
}

// The new start value is shown at once and counts from the next start.
void orvelFrm::SpCCountDownTextUpdated(wxCommandEvent &)
{
    g_prefs.countdown = SpCCountDown->GetValue();
    STDbCountDown->SetLabel(wxString::Format("%i", g_prefs.countdown));
}

void orvelFrm::CBEnableCountDownUpdateUI(wxUpdateUIEvent &)
{
    g_prefs.enable_countdown = CBEnableCountDown->GetValue();
    BtBmpStartCDown->Enable(g_prefs.enable_countdown);
}

// ----------------------------------------------------------------------------
// Scaling of the reading labels
// ----------------------------------------------------------------------------

void orvelFrm::OnSize(wxSizeEvent &event)
{
    ResizePending = true;
    event.Skip(true);
}

void orvelFrm::OnMaximize(wxMaximizeEvent &event)
{
    ResizePending = true;
    event.Skip(true);
}

// Runs first in every tick, so the label height it reads is the one after
// the layout for the size change. The first resize after construction takes
// the reference and scales at once: the frame starts with the reading labels
// lower than designed.
void orvelFrm::RidimensionaFontValSonde()
{
    if (!ResizePending)
        return;
    ResizePending = false;
    if (!CtrlStruct.Initialised)
        InitCtrlStruct();
    Refresh(true, NULL);
    // A zero reference height gives no factor at all.
    if (CtrlStruct.ValueLabelSize.GetHeight() <= 0)
        return;

    const float zoom = CalcolaFattoreZoom();
    wxFont font = CtrlStruct.ValueFont;
    const double scaled = (double)font.GetPointSize() * (double)zoom;
    const int width = std::min(STDbValue->TextArea().GetWidth(), STDbPeak->TextArea().GetWidth());
    if (zoom == LastZoom && width == LastFitWidth)
        return;
    // A label squeezed to almost nothing would ask for a font of 0 points.
    if (scaled < 1.0)
        return;
    LastZoom = zoom;
    LastFitWidth = width;
    font.SetPointSize(STDbValue->WholeReadingPoints(CtrlStruct.ValueFont, (int)scaled, width));
    if (font != STDbValue->GetFont() || font != STDbPeak->GetFont())
        ValoriSondeSetFont(font);
}

// The reference is the value label's designed height with its font; the
// peak label takes that font too.
void orvelFrm::InitCtrlStruct()
{
    CtrlStruct.ValueLabelSize = wxSize(STDbValue->GetSize().GetWidth(), kDesignedValueHeight);
    CtrlStruct.ValueFont = STDbValue->GetFont();
    STDbPeak->SetFont(CtrlStruct.ValueFont);
    CtrlStruct.Initialised = true;
}

float orvelFrm::CalcolaFattoreZoom()
{
    return (float)STDbValue->GetSize().GetHeight() / (float)CtrlStruct.ValueLabelSize.GetHeight();
}

void orvelFrm::ValoriSondeSetFont(wxFont &font)
{
    STDbValue->SetFont(font);
    STDbPeak->SetFont(font);
}
