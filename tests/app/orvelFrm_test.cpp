// The main frame: its controls, pages and layout, the header buttons, the
// tick and the two ways of ending the program.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "guifixture.h"
#include "kdrutil.h"
#include "kdrwser.h"
#include "myqueue.h"
#include "main.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

// ----------------------------------------------------------------------------
// Controls
// ----------------------------------------------------------------------------

struct ControlCase {
    // The member's name, used in failure traces and as the key that MemberNamed looks up for the
    // parent checks.
    const char *member;
    // Returns the member as a plain wxWindow, so a single table covers controls of every type.
    wxWindow *(*get)(orvelFrm *);
    const char *className;
    int id;
    const char *parent; // member name of the parent, "frame" for the frame
    const char *label;  // nullptr: not checked
    const char *face;   // nullptr: font not checked
    // The point size and weight are checked only together with the face, that is when face is not
    // null.
    int points;
    wxFontWeight weight;
    const wxColour *fg; // nullptr: not checked
    // A null pointer skips the background check, as with the foreground.
    const wxColour *bg;
    // The expected value of IsShown; pages the notebook has not selected come out hidden.
    bool shown;
    bool enabled;
};

// Expands to the member's name as a string and a captureless lambda returning it, which converts
// to the function pointer in the second field.
#define M(x) #x, [](orvelFrm *f) -> wxWindow * { return f->x; }

// The foreground expected of both gauges.
const wxColour kRed(255, 0, 0);
// Short names for the weights, so each table row stays on one line.
const wxFontWeight B = wxFONTWEIGHT_BOLD;
const wxFontWeight N = wxFONTWEIGHT_NORMAL;

// Labels of the reading rows and the setup values come from later steps of
// construction and are checked elsewhere.
const ControlCase kControls[] = {
    {M(PnlMain), "wxPanel", 1004, "frame", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(PnlHeader), "wxPanel", 1078, "PnlMain", nullptr, nullptr, 0, N, nullptr, wxBLACK, true, true},
    {M(PnlButtons), "wxPanel", 1121, "PnlHeader", nullptr, nullptr, 0, N, nullptr, wxBLACK, true, true},
    {M(BtBmpStartComm), "wxBitmapButton", 1122, "PnlButtons", nullptr, nullptr, 0, N, nullptr, wxLIGHT_GREY, true, true},
    {M(BtBmpInfo), "wxBitmapButton", 1124, "PnlButtons", nullptr, nullptr, 0, N, nullptr, wxLIGHT_GREY, true, true},
    {M(BtnDebug), "wxButton", 1125, "PnlButtons", "Debug", nullptr, 0, N, nullptr, nullptr, false, true},
    {M(BtBmpExit), "wxBitmapButton", 1132, "PnlButtons", nullptr, nullptr, 0, N, nullptr, wxLIGHT_GREY, true, true},
    {M(StBmpLogoTitolo), "wxStaticBitmap", 1120, "PnlHeader", nullptr, "Arial Black", 72, N, nullptr, nullptr, true, false},
    {M(NbMain), "wxNotebook", 1025, "PnlMain", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(PgReadData), "wxPanel", 1026, "NbMain", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(PnlProbeLabels), "wxPanel", 1089, "PgReadData", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(WxStaticText2), "wxStaticText", 1094, "PnlProbeLabels", "Count Down", "Arial", 14, B, nullptr, nullptr, true, true},
    {M(WxStaticText5), "wxStaticText", 1094, "PnlProbeLabels", "PROBE", "Arial", 20, B, nullptr, nullptr, true, true},
    {M(WxStaticText4), "wxStaticText", 1095, "PnlProbeLabels", "SPL", "Arial", 20, B, nullptr, nullptr, true, true},
    {M(WxStaticText3), "wxStaticText", 1096, "PnlProbeLabels", "SPL MAX", "Arial", 20, B, nullptr, nullptr, true, true},
    {M(PnlReadings), "wxPanel", 1102, "PgReadData", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(STDbCountDown), "wxStaticText", 1108, "PnlReadings", nullptr, "Arial", 80, B, nullptr, wxWHITE, true, true},
    {M(STDbType), "ReadingLabel", 1108, "PnlReadings", nullptr, "Arial", 28, B, nullptr, wxWHITE, true, true},
    {M(DbGaugeVal), "ReadingGauge", 1116, "PnlReadings", nullptr, nullptr, 0, N, &kRed, wxWHITE, true, true},
    {M(STDbValue), "ReadingLabel", 1117, "PnlReadings", nullptr, "Arial", 80, B, nullptr, nullptr, true, true},
    {M(DbGaugePeak), "ReadingGauge", 1114, "PnlReadings", nullptr, nullptr, 0, N, &kRed, wxWHITE, true, true},
    {M(STDbPeak), "ReadingLabel", 1115, "PnlReadings", nullptr, "Arial", 72, B, nullptr, nullptr, true, true},
    {M(PgSetup), "wxPanel", 1027, "NbMain", nullptr, nullptr, 0, N, nullptr, nullptr, false, true},
    {M(GbSetupPage), "wxStaticBox", -1, "PgSetup", "", nullptr, 0, N, nullptr, nullptr, true, true},
    {M(GbSerialConfig), "wxStaticBox", -1, "PgSetup", "Serial Configuration", nullptr, 0, N, nullptr, nullptr, true, true},
    {M(WxStaticText18), "wxStaticText", 1060, "PgSetup", "Port:", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(WxStaticText12), "wxStaticText", 1061, "PgSetup", "Baud:", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(WxStaticText13), "wxStaticText", 1062, "PgSetup", "Parity:", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(WxStaticText14), "wxStaticText", 1063, "PgSetup", "Stop Bits:", "Arial", 16, N, nullptr, nullptr, true, true},
    {M(SpCSerPort), "wxSpinCtrl", 1065, "PgSetup", nullptr, "Arial", 20, N, nullptr, nullptr, true, true},
    {M(CBStartConnect), "wxCheckBox", 1067, "PgSetup", "Automatic connection", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(CmbSerBaud), "wxComboBox", 1068, "PgSetup", nullptr, "Arial", 20, N, nullptr, nullptr, true, true},
    {M(CmbSerParity), "wxComboBox", 1069, "PgSetup", nullptr, "Arial", 20, N, nullptr, nullptr, true, true},
    {M(CmbSerStop), "wxComboBox", 1070, "PgSetup", nullptr, "Arial", 20, N, nullptr, nullptr, true, true},
    {M(GbSettings), "wxStaticBox", -1, "PgSetup", "Settings", nullptr, 0, N, nullptr, nullptr, true, true},
    {M(WxStaticText1), "wxStaticText", 1148, "PgSetup", "Max Val. Countdown", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(SpCCountDown), "wxSpinCtrl", 1149, "PgSetup", nullptr, "Arial", 20, N, nullptr, nullptr, true, true},
    {M(CBEnableCountDown), "wxCheckBox", 1150, "PgSetup", "Enable", "Arial", 20, N, nullptr, nullptr, true, true},
    {M(PgInfo), "wxPanel", 1126, "NbMain", nullptr, nullptr, 0, N, nullptr, nullptr, false, true},
    {M(WxSBLogoAzienda), "wxStaticBitmap", 1076, "PgInfo", nullptr, nullptr, 0, N, nullptr, wxBLACK, false, false},
    {M(WxStDatiAzienda), "wxStaticText", 1077, "PgInfo", "Qui inserire i riferimenti dell'Azienda Technology", "Arial", 12, B, nullptr, nullptr, false, true},
    {M(WxStVersioneProgramma), "wxStaticText", 1130, "PgInfo", "Veriv Ezeva Zuriz - version 1.1, march 2007", "Arial", 18, B, nullptr, nullptr, true, true},
    {M(BtnBmpAuthor), "wxBitmapButton", 1164, "PgInfo", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    {M(WxStDatiAuthor), "wxStaticText", 1077, "PgInfo", "     ", "Arial", 8, B, nullptr, nullptr, true, true},
    {M(SbStatus), "wxStatusBar", 1003, "frame", nullptr, nullptr, 0, N, nullptr, nullptr, true, true},
    // Disabled: the countdown is off by default.
    {M(BtBmpStartCDown), "wxBitmapButton", 1166, "PnlReadings", nullptr, nullptr, 0, N, nullptr, wxLIGHT_GREY, true, false},
};

#undef M

// Resolves a parent name from the table: "frame" gives the frame itself, a member listed in
// kControls gives that window, and any other name gives nullptr, which then fails the parent
// comparison.
wxWindow *MemberNamed(orvelFrm *f, const std::string &name)
{
    if (name == "frame")
        return f;
    // A linear search; if a name were listed twice, the first row would win.
    for (const ControlCase &c : kControls)
        if (name == c.member)
            return c.get(f);
    return nullptr;
}

using FrameLayoutTest = FrameTest;

TEST_F(FrameLayoutTest, EveryControlAsDesigned)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (const ControlCase &c : kControls) {
        SCOPED_TRACE(c.member);
        wxWindow *w = c.get(frame);
        ASSERT_NE(w, nullptr);
        // The class name is read from the window's runtime class info, so ReadingLabel and
        // ReadingGauge are told apart from the toolkit classes they may derive from.
        EXPECT_EQ(wxString(w->GetClassInfo()->GetClassName()), c.className);
        // -1 in the table skips the id check; the static boxes use it.
        if (c.id != -1) {
            EXPECT_EQ(w->GetId(), c.id);
        }
        // The parent is compared by pointer with the window that the parent's name resolves to.
        EXPECT_EQ(w->GetParent(), MemberNamed(frame, c.parent));
        if (c.label) {
            EXPECT_EQ(w->GetLabel(), c.label);
        }
        if (c.face) {
            EXPECT_EQ(w->GetFont().GetFaceName(), c.face);
            EXPECT_EQ(w->GetFont().GetPointSize(), c.points);
            EXPECT_EQ(w->GetFont().GetWeight(), c.weight);
        }
        if (c.fg) {
            EXPECT_EQ(w->GetForegroundColour(), *c.fg);
        }
        if (c.bg) {
            EXPECT_EQ(w->GetBackgroundColour(), *c.bg);
        }
        // Pages other than the selected one are hidden by the notebook.
        EXPECT_EQ(w->IsShown(), c.shown);
        // IsThisEnabled reads the window's own flag, so a control inside a disabled parent is
        // judged by its own state alone.
        EXPECT_EQ(w->IsThisEnabled(), c.enabled);
    }
}

TEST_F(FrameLayoutTest, NamedWindowsCarryTheirNames)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (const char *name : {"BtBmpStartComm", "BtBmpInfo", "BtnDebug", "BtBmpExit", "STDbCountDown",
                             "STDbType", "DbGaugeVal", "STDbValue", "DbGaugePeak", "STDbPeak",
                             "CBStartConnect", "CmbSerBaud", "CmbSerParity", "CmbSerStop",
                             "CBEnableCountDown", "WxStVersioneProgramma", "BtnBmpAuthor",
                             "BtBmpStartCDown"}) {
        SCOPED_TRACE(name);
        // FindWindowByName searches the frame and its children for the name; it has to find the
        // very member, so each listed window carries its member's name.
        EXPECT_EQ(wxWindow::FindWindowByName(name, frame), MemberNamed(frame, name));
    }
    // These keep the names the toolkit gives by default, and the checks pin that down.
    EXPECT_EQ(frame->SpCSerPort->GetName(), "wxSpinCtrl");
    EXPECT_EQ(frame->SpCCountDown->GetName(), "wxSpinCtrl");
    EXPECT_EQ(frame->SbStatus->GetName(), "");
}

TEST_F(FrameLayoutTest, TipsChoicesRangesAndPictures)
{
    ASSERT_NE(StartProgram(), nullptr);
    EXPECT_EQ(frame->BtBmpStartComm->GetToolTipText(), "Start/Stop communication");
    EXPECT_EQ(frame->BtBmpInfo->GetToolTipText(), "Info");
    EXPECT_EQ(frame->BtBmpExit->GetToolTipText(), "Exit");
    EXPECT_EQ(frame->BtBmpStartCDown->GetToolTipText(), "START COUNTDOWN");
    const wxString author = frame->BtnBmpAuthor->GetToolTipText();
    EXPECT_NE(author.Find("the orvel authors"), wxNOT_FOUND);
    EXPECT_NE(author.Find("example.org"), wxNOT_FOUND);

    // wxJoin pins both the entries and their order, and the order is what selection indices map
    // to: baud 5 is 115200, parity 1 is Odd and 2 is Even, stop bits 1 is 2.
    EXPECT_EQ(wxJoin(frame->CmbSerBaud->GetStrings(), ','), "1200,2400,9600,19200,57600,115200");
    EXPECT_EQ(wxJoin(frame->CmbSerParity->GetStrings(), ','), "None,Odd,Even");
    EXPECT_EQ(wxJoin(frame->CmbSerStop->GetStrings(), ','), "1,2");
    EXPECT_TRUE(frame->CmbSerBaud->HasFlag(wxCB_READONLY));
    // The port range 1 to 16 bounds the values that the read-back turns into COM and device names.
    EXPECT_EQ(frame->SpCSerPort->GetMin(), 1);
    EXPECT_EQ(frame->SpCSerPort->GetMax(), 16);
    EXPECT_EQ(frame->SpCCountDown->GetMin(), 1);
    EXPECT_EQ(frame->SpCCountDown->GetMax(), 60);
    EXPECT_EQ(frame->DbGaugeVal->GetRange(), 100);
    EXPECT_EQ(frame->DbGaugePeak->GetRange(), 100);
    EXPECT_TRUE(frame->DbGaugeVal->IsVertical());

    EXPECT_EQ(frame->BtBmpStartCDown->GetBitmapLabel().GetSize(), wxSize(100, 100));
    EXPECT_EQ(frame->StBmpLogoTitolo->GetBitmap().GetSize(), wxSize(368, 50));
    EXPECT_EQ(frame->GetIcon().GetSize(), wxSize(32, 32));
    // The frame's status bar has a single field, the one that the serial setting tests read with
    // GetStatusText(0).
    EXPECT_EQ(frame->GetStatusBar(), frame->SbStatus);
    EXPECT_EQ(frame->SbStatus->GetFieldsCount(), 1);
    // The reading rows start as dashes in the low-level look.
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    // The value and peak rows start with 10 dashes and a space, the type row with 15 dashes and a
    // space.
    EXPECT_EQ(frame->STDbValue->GetLabel(), "---------- ");
    // White on black is the low-level look, the same one ExpectLook checks when low is true.
    EXPECT_EQ(frame->STDbValue->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLACK);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "---------- ");
}

TEST_F(FrameLayoutTest, ThreePagesInOrderReadDataFirst)
{
    ASSERT_NE(StartProgram(), nullptr);
    // ASSERT, so the GetPage calls below never index past a notebook with fewer pages.
    ASSERT_EQ(frame->NbMain->GetPageCount(), 3u);
    EXPECT_EQ(frame->NbMain->GetPage(0), frame->PgReadData);
    EXPECT_EQ(frame->NbMain->GetPage(1), frame->PgSetup);
    EXPECT_EQ(frame->NbMain->GetPage(2), frame->PgInfo);
    EXPECT_EQ(frame->NbMain->GetPageText(0), "Read data");
    EXPECT_EQ(frame->NbMain->GetPageText(1), "Setup");
    EXPECT_EQ(frame->NbMain->GetPageText(2), "Info");
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);
}

// GTK complains on the terminal about controls given less room than they
// need: building the frame, showing every page and resizing the frame must
// leave the terminal empty.
TEST_F(FrameLayoutTest, EveryPageShownWithoutToolkitWarnings)
{
    // The capture begins before the program starts, so warnings raised while the frame is built
    // are caught too.
    CapturedOutput terminal;
    ASSERT_NE(StartProgram(), nullptr);
    // Waits until the notebook has a real on-screen width, so the page switches happen on a frame
    // the toolkit has laid out.
    ASSERT_TRUE(YieldUntil([&] { return frame->NbMain->GetScreenRect().GetWidth() > 0; }));
    // Setup, Info, Read data, then Setup again, each given 150 ms to lay out and draw.
    for (size_t page : {1u, 2u, 0u, 1u}) {
        frame->NbMain->SetSelection(page);
        YieldFor(150);
    }
    frame->SetSize(frame->GetSize() + wxSize(120, 80));
    YieldFor(150);
    // Any text written to the terminal fails the test.
    EXPECT_EQ(terminal.Text(), "");
}

// Nothing is cut off at the start size: every reading row and caption has
// at least the room its content asks for, and the frame's minimum is the
// size it starts with.
TEST_F(FrameLayoutTest, StartSizeShowsEveryRowWhole)
{
    ASSERT_NE(StartProgram(), nullptr);
    ASSERT_TRUE(YieldUntil([&] { return frame->PnlReadings->GetSize().GetHeight() > 0; }));
    YieldFor(100);
    const wxSize readings = frame->PnlReadings->GetSize();
    // The panel is at least as tall as its sizer asks for, so no row was squeezed below its
    // minimum.
    EXPECT_GE(readings.GetHeight(), frame->PnlReadings->GetSizer()->GetMinSize().GetHeight());
    EXPECT_GE(readings.GetWidth(), 400);
    EXPECT_GE(readings.GetHeight(), 420);
    // The rows are children of PnlReadings, so their rectangles are in the panel's coordinates,
    // and a rectangle at the origin of the panel's size tests that each row lies wholly inside it.
    const wxRect panel(wxPoint(0, 0), readings);
    for (wxWindow *row : {static_cast<wxWindow *>(frame->STDbValue), static_cast<wxWindow *>(frame->STDbPeak),
                          static_cast<wxWindow *>(frame->DbGaugePeak)}) {
        EXPECT_TRUE(panel.Contains(row->GetRect())) << row->GetName();
    }
    // The value labels keep their designed minimum, the scaling's reference.
    EXPECT_EQ(frame->STDbValue->GetMinSize(), wxSize(350, 100));
    EXPECT_EQ(frame->STDbPeak->GetMinSize(), wxSize(350, 100));

    frame->NbMain->SetSelection(1);
    YieldFor(100);
    for (wxStaticText *caption : {frame->WxStaticText18, frame->WxStaticText12, frame->WxStaticText13,
                                  frame->WxStaticText14}) {
        int minimum = 0;
        int natural = 0;
        // Asks GTK for the caption's minimum and natural height at its current width; a caption
        // shorter than its natural height would clip its text.
        gtk_widget_get_preferred_height_for_width(caption->GetHandle(), caption->GetSize().GetWidth(),
                                                  &minimum, &natural);
        EXPECT_GE(caption->GetSize().GetHeight(), natural) << caption->GetLabel();
    }
    // The frame's minimum equals its start size, so the user cannot shrink it below the size that
    // shows everything.
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
}

wxSizerItem *ItemOf(wxWindow *w)
{
    // The window must sit in a sizer; GetContainingSizer returns null otherwise and this
    // dereferences it.
    return w->GetContainingSizer()->GetItem(w);
}

// The value rows take the room the frame gains; the header strip does not.
TEST_F(FrameLayoutTest, ValueLabelsGrowWithTheFrameHeaderKeepsItsHeight)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (wxWindow *label : {static_cast<wxWindow *>(frame->STDbValue), static_cast<wxWindow *>(frame->STDbPeak)}) {
        // Proportion 1 gives each label a share of the extra height, and wxEXPAND makes it fill
        // the width too.
        EXPECT_EQ(ItemOf(label)->GetProportion(), 1);
        EXPECT_TRUE(ItemOf(label)->GetFlag() & wxEXPAND);
    }
    EXPECT_EQ(ItemOf(frame->DbGaugeVal)->GetProportion(), 0);
    EXPECT_EQ(ItemOf(frame->DbGaugeVal)->GetBorder(), 10);
    // The notebook takes twice the share of any proportion-1 sibling in its sizer.
    EXPECT_EQ(ItemOf(frame->NbMain)->GetProportion(), 2);

    const wxSize fitted = frame->GetSize();
    EXPECT_EQ(frame->GetMinSize(), fitted);
    const wxSize value = frame->STDbValue->GetSize();
    const wxSize peak = frame->STDbPeak->GetSize();
    const int header = frame->PnlHeader->GetSize().GetHeight();

    frame->SetSize(fitted + wxSize(200, 200));
    // The layout runs through the toolkit, so the test waits for the label to grow before reading
    // the sizes.
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetSize().GetHeight() > value.GetHeight(); }));
    EXPECT_GT(frame->STDbValue->GetSize().GetWidth(), value.GetWidth());
    EXPECT_GT(frame->STDbPeak->GetSize().GetHeight(), peak.GetHeight());
    // The header panel's height must not change while the frame grows.
    EXPECT_EQ(frame->PnlHeader->GetSize().GetHeight(), header);

    // Asks for a size 100 pixels smaller in each direction than the minimum; the frame must stay
    // at its fitted size.
    frame->SetSize(fitted - wxSize(100, 100));
    YieldFor(50);
    EXPECT_EQ(frame->GetSize(), fitted);
}

// ----------------------------------------------------------------------------
// Header buttons
// ----------------------------------------------------------------------------

TEST_F(FrameLayoutTest, InfoButtonShowsInfoFromAnyPage)
{
    ASSERT_NE(StartProgram(), nullptr);
    ASSERT_TRUE(YieldUntil([&] { return frame->BtBmpInfo->GetScreenRect().GetWidth() > 0; }));
    frame->NbMain->SetSelection(1);

    wxUIActionSimulator sim;
    // A real mouse move and click, 20 pixels in from the button's top-left corner; the window
    // manager delivers it, hence the wait below.
    sim.MouseMove(frame->BtBmpInfo->GetScreenRect().GetPosition() + wxPoint(20, 20));
    sim.MouseClick();
    EXPECT_TRUE(YieldUntil([&] { return frame->NbMain->GetSelection() == 2; }));

    // A second click while Info is already selected leaves the selection on Info.
    Click(frame->BtBmpInfo);
    EXPECT_EQ(frame->NbMain->GetSelection(), 2);
}

TEST_F(FrameLayoutTest, AuthorButtonChangesNothing)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(2);
    Click(frame->BtnBmpAuthor);
    EXPECT_EQ(frame->NbMain->GetSelection(), 2);
    // The author button neither switches the page nor closes or hides the frame.
    EXPECT_TRUE(frame->IsShown());
}

// ----------------------------------------------------------------------------
// The tick and shutdown
// ----------------------------------------------------------------------------

// Counts the idle events the toolkit sends, to the application and to
// windows, and the walks over the windows (each gives the automatic
// connection check box one update-UI event).
class IdleCounter : public wxEventFilter {
public:
    // The filter is registered for exactly the counter's lifetime; while it exists, every event
    // processed by any handler passes through FilterEvent.
    IdleCounter() { wxEvtHandler::AddFilter(this); }
    ~IdleCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent &event) override
    {
        // Idle events sent to a window count in windows; those sent to anything else, such as the
        // application, count in others.
        if (event.GetEventType() == wxEVT_IDLE)
            ++(dynamic_cast<wxWindow *>(event.GetEventObject()) ? windows : others);
        // One update-UI event for the automatic connection box marks one walk over the windows.
        if (event.GetEventType() == wxEVT_UPDATE_UI && event.GetId() == orvelFrm::ID_CBSTARTCONNECT)
            ++walks;
        // Event_Skip lets each event go on to its usual handlers, so counting changes nothing.
        return Event_Skip;
    }
    int windows = 0;
    int others = 0;
    int walks = 0;
};

// With nothing but the tick going on, the windows are walked for their idle
// work every MyApp::kTickIdleMs or so, not after each of ~200 ticks a second.
TEST_F(FrameLayoutTest, TickAloneWalksTheWindowsOnlyEveryFewTicks)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(1); // the check box must be on the screen
    YieldFor(200);
    // Counts the ticks during the measured second, to show the timer was running at its full rate.
    TickCounter ticks;
    IdleCounter idle;
    YieldFor(1000);
    EXPECT_GT(ticks.count, 50);
    EXPECT_GE(idle.walks, 5);
    // The upper bound is one walk per MyApp::kTickIdleMs over the 1000 ms, plus 5 for rounding and
    // timing slack.
    EXPECT_LE(idle.walks, 1000 / MyApp::kTickIdleMs + 5);
}

// No window wants idle events, so none gets one after a tick; the check
// boxes' update-UI handlers, run from the same idle time, still follow them.
TEST_F(FrameLayoutTest, IdleTimeSendsNoWindowAnIdleEventButCheckBoxesFollow)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(1);
    IdleCounter idle;
    // The current preference is flipped, so the wait below can only succeed once the check box
    // handler has stored the new value.
    const bool wanted = !g_prefs.enable_countdown;
    frame->CBEnableCountDown->SetValue(wanted);
    EXPECT_TRUE(YieldUntil([&] { return g_prefs.enable_countdown == wanted; }));
    // The countdown button's own enabled flag follows the preference.
    EXPECT_EQ(frame->BtBmpStartCDown->IsThisEnabled(), wanted);
    frame->CBStartConnect->SetValue(!g_prefs.auto_connect);
    EXPECT_TRUE(YieldUntil([&] { return g_prefs.auto_connect == frame->CBStartConnect->GetValue(); }));
    YieldFor(100);
    // Idle events did reach something other than a window, namely the idle time in which the check
    // boxes were followed, yet no window got one.
    EXPECT_GT(idle.others, 0);
    EXPECT_EQ(idle.windows, 0);
}

struct ShutdownWay {
    const char *name;
    void (*end)(orvelFrm *);
};

const ShutdownWay kShutdownWays[] = {
    {"CloseEvent", [](orvelFrm *f) { f->Close(false); }},
    {"ExitButton", [](orvelFrm *f) { Click(f->BtBmpExit); }},
};

// Failure messages name the case, not the bytes of the record.
void PrintTo(const ShutdownWay &way, std::ostream *out)
{
    *out << way.name;
}

class ShutdownTest : public FrameTest, public ::testing::WithParamInterface<ShutdownWay> {};

// Both ways close the port, save the controls as they are at that moment
// (settings never touched included), destroy the frame and stop the tick.
TEST_P(ShutdownTest, ClosesPortSavesControlsAndDestroysFrame)
{
    // A pseudo-terminal stands in for the port; its slave path is written as COM1, so auto_connect
    // can open the link at start.
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    WriteConfig("[serial]\nport=1\nbaud=9600\nauto_connect=1\n\n[ports]\nCOM1=" + pty.slavePath() +
                "\n");
    ASSERT_NE(StartProgram(), nullptr);
    ASSERT_TRUE(IsStartHostCommunication());
    // Only the controls are changed and no text events are sent, so these values reach the config
    // file only through the save at shutdown.
    frame->SpCSerPort->SetValue(7);
    frame->CmbSerParity->SetSelection(2);
    frame->SpCCountDown->SetValue(45);
    frame->CBEnableCountDown->SetValue(true);

    TickCounter ticks;
    ASSERT_TRUE(YieldUntil([&] { return ticks.count > 0; }));
    // The weak reference is cleared when the frame is deleted, which lets the test see the
    // deletion without touching freed memory.
    wxWeakRef<wxFrame> alive(frame);
    orvelFrm *ending = frame;
    // The fixture's pointer is cleared before the frame ends, so nothing afterwards reaches a
    // frame this test destroys.
    frame = nullptr;
    GetParam().end(ending);

    EXPECT_FALSE(IsStartHostCommunication());
    // The whole file is compared: port 7, parity Even from index 2, the untouched baud, word
    // length and stop bits, then the ports and the countdown settings, with keys and sections in
    // this order.
    EXPECT_EQ(ReadConfig(), "[serial]\nport=7\nbaud=9600\nauto_connect=1\nparity=Even\nwordlen=8\n"
                            "stopbits=1\n\n[ports]\nCOM1=" + pty.slavePath() +
                                "\n\n[general]\nenable_countdown=1\ncountdown=45\n\n");
    // Port 7 gives COM7 and, one less, /dev/cua6.
    EXPECT_EQ(g_prefs.serial.dev_name, "/dev/cua6");
    EXPECT_EQ(g_prefs.serial.com_name, "COM7");
    // Destroy leaves the deletion to idle time, so idle processing is run until the weak reference
    // clears.
    EXPECT_TRUE(YieldUntil([&] {
        wxTheApp->ProcessIdle();
        return !alive;
    }));
    // With the frame gone, the tick count must not move for a further 100 ms, so the timer was
    // stopped.
    const int seen = ticks.count;
    YieldFor(100);
    EXPECT_EQ(ticks.count, seen);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ShutdownTest, ::testing::ValuesIn(kShutdownWays),
                         [](const auto &info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// Readings, end to end: a pty plays the instrument as COM1, the real timer runs
// ----------------------------------------------------------------------------

const wxString kDashes("---------- ");

// The low look is white on black, any other reading black on white.
void ExpectLook(wxWindow *label, bool low)
{
    EXPECT_EQ(label->GetForegroundColour(), low ? *wxWHITE : *wxBLACK);
    EXPECT_EQ(label->GetBackgroundColour(), low ? *wxBLACK : *wxWHITE);
}

TEST_F(LinkedFrameTest, InstrumentMessagesReachTheLabelsThenDashesAfterSilence)
{
    StartConnected();

    // The pty plays the instrument: each message ends in a carriage return, and the real timer
    // reads it, so every check waits for the label.
    ASSERT_TRUE(pty.write("@C3A7\r"));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "   93.5"; }));
    ExpectLook(frame->STDbValue, false);
    EXPECT_EQ(frame->STDbType->GetLabel(), "HI: 130..185 db");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 0);

    ASSERT_TRUE(pty.write("@C000\r"));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "LOW LEV"; }));
    ExpectLook(frame->STDbValue, true);

    ASSERT_TRUE(pty.write("@C800\r"));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "OutRange"; }));
    ExpectLook(frame->STDbValue, false);
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 100);

    // Waits up to 6000 ms, longer than the silence after which the rows go back to dashes, the low
    // look, an empty range and an empty gauge.
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == kDashes; }, 6000));
    ExpectLook(frame->STDbValue, true);
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 0);
}

// ----------------------------------------------------------------------------
// Readings and countdown driven tick by tick on the test clock
// ----------------------------------------------------------------------------

struct ReadingCase {
    const char *bytes;
    // True when the message is expected on the peak row and its gauge, false for the value row.
    bool peak;
    const char *text;
    // Whether the label should have the low look afterwards.
    bool low;
    int gauge;
    const char *range; // STDbType afterwards
};

// In order: each row's text differs from the one its label shows before.
const ReadingCase kReadings[] = {
    {"@C3A7\r", false, "   93.5", false, 0, "HI: 130..185 db"},
    {"@c3E8\r", false, "  100.0", false, 45, "LOW: 75..130 db"},
    {"@m44C\r", false, "  110.0", false, 63, " X :110..175 db"},
    {"@P640\r", true, "  160.0", false, 54, " X :110..175 db"},
    {"@P3A7\r", true, "LOW LEV", true, 0, " X :110..175 db"},
    {"@C000\r", false, "LOW LEV", true, 0, "HI: 130..185 db"},
    {"@C800\r", false, "OutRange", false, 100, "HI: 130..185 db"},
};

// The rows run in order on one frame, so each starts from what the previous one left; that is why
// the texts must differ from row to row.
TEST_F(DrivenFrameTest, EachCodeReachesItsRowRangeAndGauge)
{
    StartDriven();
    for (const ReadingCase &c : kReadings) {
        SCOPED_TRACE(c.bytes);
        Tick(c.bytes);
        // The expected row and gauge are chosen by the peak field, not worked out from the
        // message.
        ReadingLabel *label = c.peak ? frame->STDbPeak : frame->STDbValue;
        ReadingGauge *gauge = c.peak ? frame->DbGaugePeak : frame->DbGaugeVal;
        EXPECT_EQ(label->GetLabel(), c.text);
        ExpectLook(label, c.low);
        EXPECT_EQ(gauge->GetValue(), c.gauge);
        EXPECT_EQ(frame->STDbType->GetLabel(), c.range);
    }
}

// A text equal to the shown one, letter case aside, changes neither label,
// nor look, nor gauge; the range text is still written.
TEST_F(DrivenFrameTest, UnchangedTextLeavesLabelLookAndGauge)
{
    StartDriven();
    Tick("@C3A7\r");
    // The gauge, background and range text are marked by hand, so the repeated message below can
    // be seen to leave the first two and rewrite the third.
    frame->DbGaugeVal->SetValue(50);
    frame->STDbValue->SetBackgroundColour(*wxBLUE);
    frame->STDbType->SetLabel("x");
    Tick("@C3A7\r");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 50);
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLUE);
    EXPECT_EQ(frame->STDbType->GetLabel(), "HI: 130..185 db");

    // The table shows "LOW LEV" for "@C000"; the label holds the same text in lower case, and
    // since the comparison ignores case, neither label nor look may change.
    frame->STDbValue->SetLabel("low lev");
    Tick("@C000\r");
    EXPECT_EQ(frame->STDbValue->GetLabel(), "low lev");
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLUE);
}

TEST_F(DrivenFrameTest, TwentyFiveWaitingMessagesShowInTwoTicks)
{
    StartDriven();
    std::string bytes;
    // 25 distinct level messages, built from the numbers 1001 to 1025 in three hex digits each.
    for (int i = 1; i <= 25; i++)
        bytes += wxString::Format("@C%03X\r", 1000 + i).ToStdString();
    Queue(bytes, 25);

    // The test clock moves 10 ms and the state machine runs once, directly.
    Advance(10);
    frame->ManagerMacchinaStati();
    EXPECT_EQ(frame->STDbValue->GetLabel(), "  102.0");
    // Each tick that takes data sets LastDataTime to the test clock's current time.
    EXPECT_EQ(frame->LastDataTime, KDRTickMs());
    Advance(10);
    frame->ManagerMacchinaStati();
    // The second tick leaves a later message's text, so the 25 queued messages are shown within
    // two ticks.
    EXPECT_EQ(frame->STDbValue->GetLabel(), "  102.5");
    EXPECT_EQ(frame->LastDataTime, KDRTickMs());
}

// A tick shows only where its messages leave the rows; that must be what
// showing them one tick each would leave, also when a text comes back with
// another look or from another range.
struct SequenceCase {
    const char *name;
    // The countdown state set before the messages, so cases cover idle and ended counts.
    int32_t countDownState;
    // The held peak set before the messages; -1 holds nothing.
    int32_t held; // CountDownPeak
    const char *before; // one message shown first
    const char *bytes;  // then these, in one tick or one tick each
};

const SequenceCase kSequences[] = {
    {"LevelsAndPeaks", CDS_IDLE, -1, "@C3A7\r", "@C640\r@P640\r@c3E8\r@p3E8\r"},
    {"SameTextFromAnotherRangeMovesTheGauge", CDS_IDLE, -1, "@c4B0\r", "@C640\r@m4B0\r"},
    {"ShownTextBackInTheOtherLook", CDS_ENDED, 0x640, "@P000\r", "@p000\r@P700\r"},
    {"LowAndBackToLow", CDS_IDLE, -1, "@C640\r", "@C000\r@C640\r@C000\r"},
    {"UnchangedText", CDS_IDLE, -1, "@C3A7\r", "@C3A7\r@C3A7\r"},
};

struct Shown {
    // A snapshot of everything the rows show, compared field by field so a failure names the field
    // that differs.
    wxString type, value, peak;
    wxColour valueFg, valueBg, peakFg, peakBg;
    int valueGauge, peakGauge;
};

Shown ShownBy(orvelFrm *f)
{
    return {f->STDbType->GetLabel(), f->STDbValue->GetLabel(), f->STDbPeak->GetLabel(),
            f->STDbValue->GetForegroundColour(), f->STDbValue->GetBackgroundColour(),
            f->STDbPeak->GetForegroundColour(), f->STDbPeak->GetBackgroundColour(),
            f->DbGaugeVal->GetValue(), f->DbGaugePeak->GetValue()};
}

TEST_F(DrivenFrameTest, OneTickShowsWhatOneTickPerMessageWouldLeave)
{
    StartDriven();
    for (const SequenceCase &c : kSequences) {
        SCOPED_TRACE(c.name);
        // shown[0] is the pass with one tick per message, shown[1] the pass with all messages in
        // one tick.
        Shown shown[2];
        for (int together = 0; together < 2; together++) {
            // Called at the start of both passes, before the state and held peak are set, so the
            // two passes begin from the same rows.
            frame->StartPageAcqDatiMsgValues();
            frame->CountDownState = c.countDownState;
            frame->CountDownPeak = c.held;
            Tick(c.before);
            const std::string bytes(c.bytes);
            uint32_t count = 0;
            // Splits on the carriage return, keeping it with each piece; "@C3A7\r@C3A7\r" gives
            // two one-message ticks and a count of 2.
            for (size_t from = 0, end; (end = bytes.find('\r', from)) != std::string::npos; from = end + 1) {
                count++;
                if (!together)
                    Tick(bytes.substr(from, end + 1 - from));
            }
            // The whole string in one tick, with the message count the second pass must handle.
            if (together)
                Tick(bytes, count);
            shown[together] = ShownBy(frame);
        }
        EXPECT_EQ(shown[1].type, shown[0].type);
        EXPECT_EQ(shown[1].value, shown[0].value);
        EXPECT_EQ(shown[1].peak, shown[0].peak);
        EXPECT_EQ(shown[1].valueFg, shown[0].valueFg);
        EXPECT_EQ(shown[1].valueBg, shown[0].valueBg);
        EXPECT_EQ(shown[1].peakFg, shown[0].peakFg);
        EXPECT_EQ(shown[1].peakBg, shown[0].peakBg);
        EXPECT_EQ(shown[1].valueGauge, shown[0].valueGauge);
        EXPECT_EQ(shown[1].peakGauge, shown[0].peakGauge);
    }
}

TEST_F(DrivenFrameTest, DashesOnlyAfterMoreThan2000msOfSilence)
{
    StartDriven();
    Tick("@C3A7\r");
    Tick("@P640\r");
    const uint32_t last = frame->LastDataTime;

    // Exactly 2000 ms of silence still keeps the reading and leaves LastDataTime as it was.
    Advance(2000);
    Tick();
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
    EXPECT_EQ(frame->LastDataTime, last);

    // One more millisecond makes the silence longer than 2000 ms: both rows go to dashes, and
    // LastDataTime moves to now so the next timeout is counted from here.
    Advance(1);
    Tick();
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), kDashes);
    ExpectLook(frame->STDbPeak, true);
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 0);
    EXPECT_EQ(frame->LastDataTime, KDRTickMs());

    // A closed link leaves the time alone.
    wxCommandEvent click(wxEVT_BUTTON, orvelFrm::ID_BTBMPSTARTCOMM);
    // The click handler is called directly with the button's id, to close the link without going
    // through the toolkit.
    frame->BtBmpStartCommClick(click);
    ASSERT_FALSE(IsStartHostCommunication());
    const uint32_t closed = frame->LastDataTime;
    Advance(5000);
    Tick();
    // With the link closed, even 5000 ms of silence leaves LastDataTime untouched.
    EXPECT_EQ(frame->LastDataTime, closed);
}

void ClickCountDown(orvelFrm *f)
{
    Click(f->BtBmpStartCDown);
}

// Checks the countdown label, state, button colour and tooltip together, since each phase sets all
// four.
void ExpectCountDown(orvelFrm *f, const char *shown, int state, const wxColour &bg, const char *tip)
{
    EXPECT_EQ(f->STDbCountDown->GetLabel(), shown);
    EXPECT_EQ(f->CountDownState, state);
    EXPECT_EQ(f->BtBmpStartCDown->GetBackgroundColour(), bg);
    EXPECT_EQ(f->BtBmpStartCDown->GetToolTipText(), tip);
}

TEST_F(DrivenFrameTest, CountDownPhases)
{
    StartDriven();
    // The count starts from 3 with a grey button; the tooltip's letter case differs from the one
    // shown after a reset, and both are pinned.
    ExpectCountDown(frame, "3", CDS_IDLE, *wxLIGHT_GREY, "START COUNTDOWN");

    ClickCountDown(frame);
    ExpectCountDown(frame, "3", CDS_COUNTING, *wxRED, "Stop CountDown");
    EXPECT_EQ(frame->CountDownPeak, -1);
    // 999 ms is one short of a second, so the label still shows 3; the next millisecond gives 2.
    Advance(999);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "3");
    Advance(1);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Advance(1000);
    Tick();
    ExpectCountDown(frame, "1", CDS_COUNTING, *wxRED, "Stop CountDown");
    Advance(1000);
    Tick();
    ExpectCountDown(frame, "0", CDS_ENDED, *wxGREEN, "End CountDown");
    // The ended count shows 0 on green while CountDownRunning stays true, and later ticks leave it
    // at 0.
    EXPECT_TRUE(frame->CountDownRunning);
    Advance(5000);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "0");

    // A click on the ended count resets it; the next one starts again.
    ClickCountDown(frame);
    ExpectCountDown(frame, "3", CDS_IDLE, *wxLIGHT_GREY, "Start CountDown");
    ClickCountDown(frame);
    ExpectCountDown(frame, "3", CDS_COUNTING, *wxRED, "Stop CountDown");
    Advance(1000);
    Tick();
    // A click while counting stops the count and puts it back to idle at 3; time passing
    // afterwards changes nothing.
    ClickCountDown(frame);
    ExpectCountDown(frame, "3", CDS_IDLE, *wxLIGHT_GREY, "Start CountDown");
    Advance(5000);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "3");
}

TEST_F(DrivenFrameTest, LongStallTakesOneStepOnly)
{
    StartDriven();
    ClickCountDown(frame);
    Advance(10000);
    // Ten seconds without a tick count as a single step, 3 to 2, not several.
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Advance(999);
    Tick();
    // The next step is counted from the tick that took the last one: 999 ms later still 2, 1000 ms
    // later 1.
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Advance(1);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "1");
}

TEST_F(DrivenFrameTest, DisabledCountDownIgnoresClicksButARunningCountGoesOn)
{
    StartDriven();
    ClickCountDown(frame);
    // The toolkit polls the check box only while its page is shown.
    frame->NbMain->SetSelection(1);
    // The check box is changed only after the count is started, so a count already running meets
    // the disabled preference.
    frame->CBEnableCountDown->SetValue(false);
    ASSERT_TRUE(YieldUntil([&] { return !frame->BtBmpStartCDown->IsEnabled(); }));
    EXPECT_FALSE(g_prefs.enable_countdown);

    wxCommandEvent click(wxEVT_BUTTON, orvelFrm::ID_BTBMPSTARTCDOWN);
    // A disabled button cannot be clicked, so the handler is called directly; the click is ignored
    // and the count keeps counting.
    frame->BtBmpStartCDownClick(click);
    EXPECT_EQ(frame->CountDownState, CDS_COUNTING);
    // Three whole seconds carry the running count from 3 to its end.
    for (int i = 0; i < 3; i++) {
        Advance(1000);
        Tick();
    }
    ExpectCountDown(frame, "0", CDS_ENDED, *wxGREEN, "End CountDown");
}

TEST_F(DrivenFrameTest, NewStartValueShowsAtOnceAndCountsFromTheNextStart)
{
    StartDriven();
    ClickCountDown(frame);
    frame->SpCCountDown->SetValue(9);
    // The text event makes the frame store the new start value and show it at once, even
    // mid-count.
    wxCommandEvent changed(wxEVT_TEXT, orvelFrm::ID_SPCCOUNTDOWN);
    frame->SpCCountDown->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(g_prefs.countdown, 9);
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "9");
    Advance(1000);
    Tick();
    // The running count goes on from its own remaining steps and shows 2 after one second, not 8.
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    ClickCountDown(frame);
    // The click stops the running count, and the label shows the new start value of 9.
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "9");
}

struct PeakLimitCase {
    char code;
    uint32_t held;    // the highest raw value below the limit
    uint32_t refused; // the limit itself
};

TEST_F(DrivenFrameTest, PeakHoldKeepsTheHighestPeakBelowItsRangeLimit)
{
    StartDriven();
    // Each peak code has its own limit: 1850 for 'P', 1300 for 'p' and 1750 for 'M'.
    const PeakLimitCase cases[] = {{'P', 1849, 1850}, {'p', 1299, 1300}, {'M', 1749, 1750}};
    for (const PeakLimitCase &c : cases) {
        SCOPED_TRACE(c.code);
        frame->CountDownState = CDS_COUNTING;
        frame->CountDownPeak = -1;
        DATA_MSGPROT refused{(uint32_t)c.code, c.refused, {0, 0, 0}};
        // A peak at the limit comes back unchanged and is not held.
        EXPECT_EQ(frame->CheckPeakSonda(&refused), (int)c.refused);
        EXPECT_EQ(frame->CountDownPeak, -1);
        DATA_MSGPROT held{(uint32_t)c.code, c.held, {0, 0, 0}};
        frame->CheckPeakSonda(&held);
        DATA_MSGPROT lower{(uint32_t)c.code, c.held - 1, {0, 0, 0}};
        // The highest value below the limit is held, and a lower one afterwards leaves it in
        // place.
        frame->CheckPeakSonda(&lower);
        EXPECT_EQ(frame->CountDownPeak, (int)c.held);
    }
    // Idle passes peaks through; levels are never touched.
    frame->CountDownState = CDS_IDLE;
    // When idle, a peak is returned as received, and the held value from the last case, 1749,
    // stays.
    DATA_MSGPROT idle{'P', 100, {0, 0, 0}};
    EXPECT_EQ(frame->CheckPeakSonda(&idle), 100);
    EXPECT_EQ(frame->CountDownPeak, 1749);
    frame->CountDownState = CDS_ENDED;
    DATA_MSGPROT level{'C', 935, {0, 0, 0}};
    // A level message keeps its value even with the count ended.
    frame->CheckPeakSonda(&level);
    EXPECT_EQ(level.value, 935u);
}

TEST_F(DrivenFrameTest, EndedCountShowsTheHeldPeakWithTheReceivedLook)
{
    // countdown=1 in the config makes the count last one second.
    StartDriven("countdown=1\n");
    ClickCountDown(frame);
    // Three peaks in one tick: the highest below the 'P' limit, 1849, is held, while the row shows
    // the last one received, which has the low look.
    Tick("@P739\r@P73A\r@P100\r", 3);
    EXPECT_EQ(frame->CountDownPeak, 1849);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "LOW LEV");

    // The tick that ends the count already shows the held peak.
    Advance(1000);
    Tick("@P3A7\r");
    EXPECT_EQ(frame->CountDownState, CDS_ENDED);
    // The held 1849 is shown as "  184.9" with the look of the message just received and a gauge
    // of 99.
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "  184.9");
    ExpectLook(frame->STDbPeak, true);
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 99);
    Tick("@C3A7\r");
    // The value row still shows level messages as usual after the count ends.
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
}

TEST_F(DrivenFrameTest, CountEndedWithNothingHeldShowsOutRange)
{
    StartDriven("countdown=1\n");
    ClickCountDown(frame);
    Advance(1000);
    Tick("@P640\r");
    EXPECT_EQ(frame->CountDownPeak, -1);
    // With no peak held when the count ends, the peak row shows "OutRange" in the normal look,
    // with a full gauge.
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "OutRange");
    ExpectLook(frame->STDbPeak, false);
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 100);
}

// ----------------------------------------------------------------------------
// Communication and the setup page
// ----------------------------------------------------------------------------

TEST_F(LinkedFrameTest, HeaderButtonStopsAndStartsFromAnyPage)
{
    StartConnected();
    // The bitmaps are read from the frame's own members to tell the on and off states apart.
    ASSERT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), *frame->BmpCommOn));

    frame->NbMain->SetSelection(1);
    Click(frame->BtBmpStartComm);
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), *frame->BmpCommOff));
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);

    frame->NbMain->SetSelection(2);
    frame->STDbValue->SetLabel("x");
    Click(frame->BtBmpStartComm);
    EXPECT_TRUE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), *frame->BmpCommOn));
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
}

TEST_F(FrameLayoutTest, PortThatCannotOpenChangesNothing)
{
    // An unopenable path for COM1, so starting communication fails and nothing may change.
    WriteConfig("[ports]\nCOM1=/nonexistent/tty\n");
    ASSERT_NE(StartProgram(), nullptr);
    const wxBitmap before = frame->BtBmpStartComm->GetBitmapLabel();
    frame->STDbValue->SetLabel("x");
    Click(frame->BtBmpStartComm);
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), before));
    EXPECT_EQ(frame->STDbValue->GetLabel(), "x");
}

struct SettingCase {
    const char *name;
    void (*change)(orvelFrm *); // as the user does: new value, then the text event
    int prefs_t::*field;
    int expected;
    const char *status;
};

template <typename Control>
void UserChanges(Control *control)
{
    wxCommandEvent changed(wxEVT_TEXT, control->GetId());
    changed.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(changed);
}

const SettingCase kSettings[] = {
    {"Port", [](orvelFrm *f) { f->SpCSerPort->SetValue(3); UserChanges(f->SpCSerPort); },
     &prefs_t::port, 3, "(Com3, 19200, None, 8, 1)"},
    {"Baud", [](orvelFrm *f) { f->CmbSerBaud->SetSelection(5); UserChanges(f->CmbSerBaud); },
     &prefs_t::baud_code, 5, "(Com1, 115200, None, 8, 1)"},
    {"ParityEven", [](orvelFrm *f) { f->CmbSerParity->SetSelection(2); UserChanges(f->CmbSerParity); },
     &prefs_t::parity_code, 2, "(Com1, 19200, Even, 8, 1)"},
    {"ParityOdd", [](orvelFrm *f) { f->CmbSerParity->SetSelection(1); UserChanges(f->CmbSerParity); },
     &prefs_t::parity_code, 1, "(Com1, 19200, Odd, 8, 1)"},
    {"StopBits", [](orvelFrm *f) { f->CmbSerStop->SetSelection(1); UserChanges(f->CmbSerStop); },
     &prefs_t::stop_code, 1, "(Com1, 19200, None, 8, 2)"},
};

void PrintTo(const SettingCase &setting, std::ostream *out)
{
    *out << setting.name;
}

class SettingTest : public LinkedFrameTest, public ::testing::WithParamInterface<SettingCase> {};

// Changing a serial setting closes a running link for good, stores the
// setting and shows it; with the link closed it only stores and shows.
TEST_P(SettingTest, ChangeClosesRunningLinkStoresAndShows)
{
    StartConnected("");
    GetParam().change(frame);
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), *frame->BmpCommOff));
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
    EXPECT_EQ(g_prefs.*GetParam().field, GetParam().expected);
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), GetParam().status);

    // Overwritten with -7, which no case expects, so the second change must store the setting
    // again.
    g_prefs.*GetParam().field = -7;
    GetParam().change(frame);
    EXPECT_EQ(g_prefs.*GetParam().field, GetParam().expected);
    EXPECT_FALSE(IsStartHostCommunication());
}

INSTANTIATE_TEST_SUITE_P(Serial, SettingTest, ::testing::ValuesIn(kSettings),
                         [](const auto &info) { return std::string(info.param.name); });

// The real control, driven by a key press as a user would.
TEST_F(LinkedFrameTest, ArrowKeyOnThePortControlClosesTheLink)
{
    StartConnected();
    frame->NbMain->SetSelection(1);
    frame->SpCSerPort->SetFocus();
    ASSERT_TRUE(YieldUntil([&] { return frame->SpCSerPort->HasFocus(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_UP);
    // The port starts at 1, so one step up gives 2.
    ASSERT_TRUE(YieldUntil([&] { return g_prefs.port == 2; }));
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), "(Com2, 19200, None, 8, 1)");
}

TEST_F(LinkedFrameTest, AutomaticConnectionBoxOnlyChangesThePreference)
{
    StartConnected();
    frame->NbMain->SetSelection(1);
    // The link must stay open: the box changes only the stored preference.
    frame->CBStartConnect->SetValue(false);
    ASSERT_TRUE(YieldUntil([&] { return !g_prefs.auto_connect; }));
    EXPECT_TRUE(IsStartHostCommunication());
}

TEST_F(FrameLayoutTest, ReadingBackThePageRebuildsNamesAndFollowsTheCountDownPreference)
{
    ASSERT_NE(StartProgram(), nullptr);
    // The tick is stopped, so it cannot change controls while the page is read back.
    frame->TickTimer->Stop();
    frame->SpCSerPort->SetValue(16);
    g_prefs.enable_countdown = false;
    prefs_t prefs;
    frame->GetParControls(prefs);
    // Port 16 gives COM16 and, one less, /dev/cua15.
    EXPECT_EQ(prefs.serial.dev_name, "/dev/cua15");
    EXPECT_EQ(prefs.serial.com_name, "COM16");
    EXPECT_FALSE(frame->BtBmpStartCDown->IsEnabled());
}

// ----------------------------------------------------------------------------
// Scaling of the reading labels
// ----------------------------------------------------------------------------

class ScalingTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_NE(StartProgram(), nullptr);
        // With the tick stopped, the labels rescale only when a test calls
        // RidimensionaFontValSonde itself.
        frame->TickTimer->Stop();
    }

    // A size event has made the value label `height` pixels high.
    void ResizeTo(int height)
    {
        // Keeps the label's width and sets only its height, then raises the pending flag as a size
        // event would, so the rescale that follows has work to do.
        frame->STDbValue->SetSize(frame->STDbValue->GetSize().GetWidth(), height);
        frame->ResizePending = true;
        frame->RidimensionaFontValSonde();
    }

    // A reference of the given height and the label's current font; a height of 0 gives a
    // reference no factor can be taken from.
    void SetReference(int height)
    {
        frame->CtrlStruct.Initialised = true;
        frame->CtrlStruct.ValueLabelSize = wxSize(350, height);
        frame->CtrlStruct.ValueFont = frame->STDbValue->GetFont();
    }
};

// The frame's own fitting and centring raise size events; none of them
// counts. (The program shows the frame afterwards, which is a resize.)
TEST_F(ScalingTest, ResizeDuringConstructionIsIgnored)
{
    // Built without being shown, so only the size events raised during construction reach it, and
    // none may set the pending flag or take a reference.
    orvelFrm *built = new orvelFrm(NULL, wxID_ANY, "built");
    built->TickTimer->Stop();
    EXPECT_FALSE(built->ResizePending);
    EXPECT_FALSE(built->CtrlStruct.Initialised);
    EXPECT_EQ(built->STDbValue->GetFont().GetPointSize(), 80);
    EXPECT_EQ(built->STDbPeak->GetFont().GetPointSize(), 72);
    built->Destroy();
}

TEST_F(ScalingTest, FirstResizeTakesTheReferenceAndGivesThePeakTheValueFont)
{
    const wxSize size = frame->GetSize();
    // A size event 40 pixels taller than the frame must mark a rescale as pending.
    wxSizeEvent event(size + wxSize(0, 40));
    frame->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(frame->ResizePending);
    frame->RidimensionaFontValSonde();
    EXPECT_TRUE(frame->CtrlStruct.Initialised);
    // The first rescale takes the label's size at that moment as the reference, so the value font
    // stays at 80 and the peak label takes the same font instead of its 72.
    EXPECT_EQ(frame->CtrlStruct.ValueLabelSize, frame->STDbValue->GetSize());
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), 80);
    EXPECT_EQ(frame->STDbPeak->GetFont(), frame->STDbValue->GetFont());

    wxMaximizeEvent maximize;
    // A maximise event marks a rescale as pending too.
    frame->GetEventHandler()->ProcessEvent(maximize);
    EXPECT_TRUE(frame->ResizePending);
}

struct ZoomCase {
    int height;
    int points;
};

TEST_F(ScalingTest, FontFollowsTheHeightTruncated)
{
    SetReference(100);
    // Heights in this order each change the factor.
    const ZoomCase cases[] = {{77, 61}, {150, 120}, {200, 160}, {130, 103}, {115, 91}, {100, 80}};
    for (const ZoomCase &c : cases) {
        SCOPED_TRACE(c.height);
        ResizeTo(c.height);
        // Against a reference of 100 with an 80 point font, 150 gives 120; as a float, 130/100 is
        // just under 1.3, so 80 times it is just under 104 and truncates to 103, and in the same
        // way 115 gives 91 and 77 gives 61.
        EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), c.points);
        EXPECT_EQ(frame->STDbPeak->GetFont().GetPointSize(), c.points);
        EXPECT_TRUE(frame->STDbValue->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
    }
}

TEST_F(ScalingTest, SameFactorOrUnusableSizeSetsNoFont)
{
    SetReference(100);
    ResizeTo(130);
    ASSERT_EQ(frame->STDbValue->GetFont().GetPointSize(), 103);
    // Halving the font marks it, so any font the later rescales set would show.
    frame->STDbValue->SetFont(frame->STDbValue->GetFont().Scaled(0.5f));
    const int marked = frame->STDbValue->GetFont().GetPointSize();

    // The same height gives the same factor, so no font is set.
    ResizeTo(130);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
    // A height of 1 is an unusable size and sets no font.
    ResizeTo(1);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
    // A reference height of 0 leaves no factor to take, so 170 sets no font either.
    SetReference(0);
    ResizeTo(170);
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), marked);
}

// Through the real toolkit: the frame grows, the tick rescales.
TEST_F(ScalingTest, GrowingTheFrameScalesBothLabels)
{
    // Restarts the tick at 5 ms, so a resize made through the real toolkit is rescaled by the
    // timer.
    frame->TickTimer->Start(5);
    ASSERT_TRUE(YieldUntil([&] { return frame->CtrlStruct.Initialised; }));
    // Let the first layout after showing settle before growing.
    YieldFor(200);
    const int reference = frame->CtrlStruct.ValueLabelSize.GetHeight();
    frame->SetSize(frame->GetSize() + wxSize(300, 300));
    ASSERT_TRUE(YieldUntil([&] {
        return !frame->ResizePending && frame->STDbValue->GetSize().GetHeight() > reference &&
               frame->STDbValue->GetFont().GetPointSize() > 80;
    }));
    YieldFor(50);
    // The factor as the float ratio of the label's height to the reference height.
    const float zoom = (float)frame->STDbValue->GetSize().GetHeight() /
                       (float)frame->CtrlStruct.ValueLabelSize.GetHeight();
    // The font is the 80 point reference times the factor, truncated, on both labels.
    EXPECT_EQ(frame->STDbValue->GetFont().GetPointSize(), (int)(80 * (double)zoom));
    EXPECT_EQ(frame->STDbPeak->GetFont().GetPointSize(), (int)(80 * (double)zoom));
}

} // namespace
