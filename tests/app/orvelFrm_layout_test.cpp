// The main frame's layout: its controls, pages and sizes, the header
// buttons, the tick's idle time and the two ways of ending the program.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "guifixture.h"
#include "kdrutil.h"
#include "kdrwser.h"
#include "main.h"
#include "myqueue.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

// ----------------------------------------------------------------------------
// Controls
// ----------------------------------------------------------------------------

// Where each control sits in the window tree: its class, identifier and
// parent, and whether it is shown and enabled at start.
struct ControlCase {
    // Name of the frame's member, spelled as in the frame class; MemberNamed looks controls up by
    // it, and failure messages print it.
    const char *member;
    // Reads that member from a given frame; the M macro builds it from a lambda with no capture,
    // which turns into a plain function pointer.
    wxWindow *(*get)(orvelFrm *);
    // Compared with the runtime class info's name, so the custom ReadingLabel and ReadingGauge
    // classes must report those names.
    const char *className;
    int id;             // -1: not checked
    const char *parent; // member name of the parent, "frame" for the frame
    // Expected IsShown() right after start; the Setup and Info pages start hidden because the
    // notebook shows only its selected page.
    bool shown;
    // Compared with IsThisEnabled(), the control's own flag, so a control inside a disabled parent
    // still counts as enabled here.
    bool enabled;
};

// gtest prints cases through this in SCOPED_TRACE and failure messages, e.g. "PnlMain (wxPanel)".
void PrintTo(const ControlCase &c, std::ostream *out)
{
    *out << c.member << " (" << c.className << ")";
}

// Fills the first two fields at once: M(PnlMain) gives the string "PnlMain" and a lambda returning
// f->PnlMain, so a table name can never drift from the member it reads.
#define M(x) #x, [](orvelFrm * f) -> wxWindow * { return f->x; }

// clang-format off: one control a line, as the design tables list them
const ControlCase kControls[] = {
    {M(PnlMain), "wxPanel", 1004, "frame", true, true},
    {M(PnlHeader), "wxPanel", 1078, "PnlMain", true, true},
    {M(PnlButtons), "wxPanel", 1121, "PnlHeader", true, true},
    {M(BtBmpStartComm), "wxBitmapButton", 1122, "PnlButtons", true, true},
    {M(BtBmpInfo), "wxBitmapButton", 1124, "PnlButtons", true, true},
    {M(BtnDebug), "wxButton", 1125, "PnlButtons", false, true},
    {M(BtBmpExit), "wxBitmapButton", 1132, "PnlButtons", true, true},
    {M(StBmpLogoTitolo), "wxStaticBitmap", 1120, "PnlHeader", true, false},
    {M(NbMain), "wxNotebook", 1025, "PnlMain", true, true},
    {M(PgReadData), "wxPanel", 1026, "NbMain", true, true},
    {M(PnlProbeLabels), "wxPanel", 1089, "PgReadData", true, true},
    {M(WxStaticText2), "wxStaticText", 1094, "PnlProbeLabels", true, true},
    {M(WxStaticText5), "wxStaticText", 1094, "PnlProbeLabels", true, true},
    {M(WxStaticText4), "wxStaticText", 1095, "PnlProbeLabels", true, true},
    {M(WxStaticText3), "wxStaticText", 1096, "PnlProbeLabels", true, true},
    {M(PnlReadings), "wxPanel", 1102, "PgReadData", true, true},
    {M(STDbCountDown), "wxStaticText", 1108, "PnlReadings", true, true},
    {M(STDbType), "ReadingLabel", 1108, "PnlReadings", true, true},
    {M(DbGaugeVal), "ReadingGauge", 1116, "PnlReadings", true, true},
    {M(STDbValue), "ReadingLabel", 1117, "PnlReadings", true, true},
    {M(DbGaugePeak), "ReadingGauge", 1114, "PnlReadings", true, true},
    {M(STDbPeak), "ReadingLabel", 1115, "PnlReadings", true, true},
    {M(PgSetup), "wxPanel", 1027, "NbMain", false, true},
    {M(GbSetupPage), "wxStaticBox", -1, "PgSetup", true, true},
    {M(GbSerialConfig), "wxStaticBox", -1, "PgSetup", true, true},
    {M(WxStaticText18), "wxStaticText", 1060, "PgSetup", true, true},
    {M(WxStaticText12), "wxStaticText", 1061, "PgSetup", true, true},
    {M(WxStaticText13), "wxStaticText", 1062, "PgSetup", true, true},
    {M(WxStaticText14), "wxStaticText", 1063, "PgSetup", true, true},
    {M(SpCSerPort), "wxSpinCtrl", 1065, "PgSetup", true, true},
    {M(CBStartConnect), "wxCheckBox", 1067, "PgSetup", true, true},
    {M(CmbSerBaud), "wxComboBox", 1068, "PgSetup", true, true},
    {M(CmbSerParity), "wxComboBox", 1069, "PgSetup", true, true},
    {M(CmbSerStop), "wxComboBox", 1070, "PgSetup", true, true},
    {M(GbSettings), "wxStaticBox", -1, "PgSetup", true, true},
    {M(WxStaticText1), "wxStaticText", 1148, "PgSetup", true, true},
    {M(SpCCountDown), "wxSpinCtrl", 1149, "PgSetup", true, true},
    {M(CBEnableCountDown), "wxCheckBox", 1150, "PgSetup", true, true},
    {M(PgInfo), "wxPanel", 1126, "NbMain", false, true},
    {M(WxSBLogoAzienda), "wxStaticBitmap", 1076, "PgInfo", false, false},
    {M(WxStDatiAzienda), "wxStaticText", 1077, "PgInfo", false, true},
    {M(WxStVersioneProgramma), "wxStaticText", 1130, "PgInfo", true, true},
    {M(BtnBmpAuthor), "wxBitmapButton", 1164, "PgInfo", true, true},
    {M(WxStDatiAuthor), "wxStaticText", 1077, "PgInfo", true, true},
    {M(SbStatus), "wxStatusBar", 1003, "frame", true, true},
    // Disabled: the countdown is off by default.
    {M(BtBmpStartCDown), "wxBitmapButton", 1166, "PnlReadings", true, false},
};
// clang-format on

#undef M

// What the controls show at start. Labels of the reading rows and the setup
// values come from later steps of construction and are checked elsewhere.
struct LabelCase {
    // Must name a control listed in kControls; MemberNamed returns nullptr for any other name, and
    // the label check calls through that result.
    const char *member;
    // Exact text GetLabel() must return; an empty string means the label is expected empty.
    const char *label;
};

void PrintTo(const LabelCase &c, std::ostream *out) { *out << c.member << " '" << c.label << "'"; }

// Each entry is checked with its own SCOPED_TRACE, so one wrong label fails alone and the rest are
// still compared.
const LabelCase kLabels[] = {
    {"BtnDebug", "Debug"},
    {"WxStaticText2", "Count Down"},
    {"WxStaticText5", "PROBE"},
    {"WxStaticText4", "SPL"},
    {"WxStaticText3", "SPL MAX"},
    {"GbSetupPage", ""},
    {"GbSerialConfig", "Serial Configuration"},
    {"WxStaticText18", "Port:"},
    {"WxStaticText12", "Baud:"},
    {"WxStaticText13", "Parity:"},
    {"WxStaticText14", "Stop Bits:"},
    {"CBStartConnect", "Automatic connection"},
    {"GbSettings", "Settings"},
    {"WxStaticText1", "Max Val. Countdown"},
    {"CBEnableCountDown", "Enable"},
    {"WxStDatiAzienda", "Qui inserire i riferimenti dell'Azienda Technology"},
    {"WxStVersioneProgramma", "Veriv Ezeva Zuriz - version 1.1, march 2007"},
    {"WxStDatiAuthor", "     "},
};

// Short names keep each font row on one line; PrintTo compares against B to add " bold".
const wxFontWeight B = wxFONTWEIGHT_BOLD;
const wxFontWeight N = wxFONTWEIGHT_NORMAL;

// A control's expected face name, point size and weight, each compared separately.
struct FontCase {
    const char *member;
    const char *face;
    int points;
    wxFontWeight weight;
};

// Prints e.g. "STDbValue Arial 80 bold"; a normal weight adds nothing.
void PrintTo(const FontCase &c, std::ostream *out)
{
    *out << c.member << " " << c.face << " " << c.points << (c.weight == B ? " bold" : "");
}

// The names here also go through MemberNamed, so each must appear in kControls.
const FontCase kFonts[] = {
    {"StBmpLogoTitolo", "Arial Black", 72, N},
    {"WxStaticText2", "Arial", 14, B},
    {"WxStaticText5", "Arial", 20, B},
    {"WxStaticText4", "Arial", 20, B},
    {"WxStaticText3", "Arial", 20, B},
    {"STDbCountDown", "Arial", 80, B},
    {"STDbType", "Arial", 28, B},
    {"STDbValue", "Arial", 80, B},
    {"STDbPeak", "Arial", 72, B},
    {"WxStaticText18", "Arial", 20, N},
    {"WxStaticText12", "Arial", 20, N},
    {"WxStaticText13", "Arial", 20, N},
    {"WxStaticText14", "Arial", 16, N},
    {"SpCSerPort", "Arial", 20, N},
    {"CBStartConnect", "Arial", 20, N},
    {"CmbSerBaud", "Arial", 20, N},
    {"CmbSerParity", "Arial", 20, N},
    {"CmbSerStop", "Arial", 20, N},
    {"WxStaticText1", "Arial", 20, N},
    {"SpCCountDown", "Arial", 20, N},
    {"CBEnableCountDown", "Arial", 20, N},
    {"WxStDatiAzienda", "Arial", 12, B},
    {"WxStVersioneProgramma", "Arial", 18, B},
    {"WxStDatiAuthor", "Arial", 8, B},
};

// Built from components because the gauges' foreground is compared by value with a wxColour, while
// the wx stock colours are already pointers.
const wxColour kRed(255, 0, 0);

// Pointers let nullptr mark a colour the test skips; the stock colours wxBLACK, wxWHITE and
// wxLIGHT_GREY are used as they are.
struct ColourCase {
    const char *member;
    const wxColour *fg; // nullptr: not checked
    // Also skipped when nullptr, the same as fg.
    const wxColour *bg;
};

// Writes "-" for a skipped colour, e.g. "DbGaugeVal fg <red> bg <white>".
void PrintTo(const ColourCase &c, std::ostream *out)
{
    *out << c.member << " fg " << (c.fg ? c.fg->GetAsString().ToStdString() : "-") << " bg "
         << (c.bg ? c.bg->GetAsString().ToStdString() : "-");
}

const ColourCase kColours[] = {
    {"PnlHeader", nullptr, wxBLACK},
    {"PnlButtons", nullptr, wxBLACK},
    {"BtBmpStartComm", nullptr, wxLIGHT_GREY},
    {"BtBmpInfo", nullptr, wxLIGHT_GREY},
    {"BtBmpExit", nullptr, wxLIGHT_GREY},
    {"STDbCountDown", nullptr, wxWHITE},
    {"STDbType", nullptr, wxWHITE},
    {"DbGaugeVal", &kRed, wxWHITE},
    {"DbGaugePeak", &kRed, wxWHITE},
    {"WxSBLogoAzienda", nullptr, wxBLACK},
    {"BtBmpStartCDown", nullptr, wxLIGHT_GREY},
};

// Linear search of kControls by member name; "frame" means the frame itself, and an unknown name
// gives nullptr.
wxWindow *MemberNamed(orvelFrm *f, const std::string &name)
{
    if (name == "frame")
        return f;
    for (const ControlCase &c : kControls)
        if (name == c.member)
            return c.get(f);
    return nullptr;
}

using FrameLayoutTest = FrameTest;

// Walks the whole table after one start and checks each control's class, id, parent, visibility
// and enabled state.
TEST_F(FrameLayoutTest, EveryControlInItsPlace)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (const ControlCase &c : kControls) {
        // Tags every failure in the loop with the control it came from, through PrintTo.
        SCOPED_TRACE(testing::PrintToString(c));
        wxWindow *w = c.get(frame);
        // ASSERT ends the test here, since the checks below would otherwise dereference a null
        // window.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(wxString(w->GetClassInfo()->GetClassName()), c.className);
        // Static boxes carry -1 because their identifier is not checked.
        if (c.id != -1) {
            EXPECT_EQ(w->GetId(), c.id);
        }
        // The parent is looked up by name in the same table, so a control moved to another panel
        // fails here.
        EXPECT_EQ(w->GetParent(), MemberNamed(frame, c.parent));
        // Pages other than the selected one are hidden by the notebook.
        EXPECT_EQ(w->IsShown(), c.shown);
        EXPECT_EQ(w->IsThisEnabled(), c.enabled);
    }
}

TEST_F(FrameLayoutTest, LabelsFontsAndColoursAsDesigned)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (const LabelCase &c : kLabels) {
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_EQ(MemberNamed(frame, c.member)->GetLabel(), c.label);
    }
    for (const FontCase &c : kFonts) {
        SCOPED_TRACE(testing::PrintToString(c));
        const wxFont font = MemberNamed(frame, c.member)->GetFont();
        EXPECT_EQ(font.GetFaceName(), c.face);
        EXPECT_EQ(font.GetPointSize(), c.points);
        EXPECT_EQ(font.GetWeight(), c.weight);
    }
    for (const ColourCase &c : kColours) {
        SCOPED_TRACE(testing::PrintToString(c));
        wxWindow *w = MemberNamed(frame, c.member);
        if (c.fg) {
            EXPECT_EQ(w->GetForegroundColour(), *c.fg);
        }
        if (c.bg) {
            EXPECT_EQ(w->GetBackgroundColour(), *c.bg);
        }
    }
}

// FindWindowByName searches the frame and its children by the name given at creation; each listed
// control must be the first one found with its own member name.
TEST_F(FrameLayoutTest, NamedWindowsCarryTheirNames)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (const char *name :
         {"BtBmpStartComm", "BtBmpInfo", "BtnDebug", "BtBmpExit", "STDbCountDown", "STDbType",
          "DbGaugeVal", "STDbValue", "DbGaugePeak", "STDbPeak", "CBStartConnect", "CmbSerBaud",
          "CmbSerParity", "CmbSerStop", "CBEnableCountDown", "WxStVersioneProgramma",
          "BtnBmpAuthor", "BtBmpStartCDown"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wxWindow::FindWindowByName(name, frame), MemberNamed(frame, name));
    }
    // The spin controls and the status bar keep the toolkit's default names, so they are checked
    // apart from the named list.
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

    // The choices are joined with commas in list order, e.g. "None,Odd,Even" for parity, so order
    // matters as much as content.
    EXPECT_EQ(wxJoin(frame->CmbSerBaud->GetStrings(), ','), "1200,2400,9600,19200,57600,115200");
    EXPECT_EQ(wxJoin(frame->CmbSerParity->GetStrings(), ','), "None,Odd,Even");
    EXPECT_EQ(wxJoin(frame->CmbSerStop->GetStrings(), ','), "1,2");
    EXPECT_TRUE(frame->CmbSerBaud->HasFlag(wxCB_READONLY));
    // Ports 1 to 16 can be chosen; the countdown goes from 1 to 60.
    EXPECT_EQ(frame->SpCSerPort->GetMin(), 1);
    EXPECT_EQ(frame->SpCSerPort->GetMax(), 16);
    EXPECT_EQ(frame->SpCCountDown->GetMin(), 1);
    EXPECT_EQ(frame->SpCCountDown->GetMax(), 60);
    EXPECT_EQ(frame->DbGaugeVal->GetRange(), 100);
    EXPECT_EQ(frame->DbGaugePeak->GetRange(), 100);
    EXPECT_TRUE(frame->DbGaugeVal->IsVertical());

    // Bitmap sizes show the resources were loaded, not an empty bitmap.
    EXPECT_EQ(frame->BtBmpStartCDown->GetBitmapLabel().GetSize(), wxSize(100, 100));
    EXPECT_EQ(frame->StBmpLogoTitolo->GetBitmap().GetSize(), wxSize(368, 50));
    EXPECT_EQ(frame->GetIcon().GetSize(), wxSize(32, 32));
    EXPECT_EQ(frame->GetStatusBar(), frame->SbStatus);
    EXPECT_EQ(frame->SbStatus->GetFieldsCount(), 1);
    // The reading rows start as dashes in the low-level look.
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    EXPECT_EQ(frame->STDbValue->GetLabel(), "---------- ");
    EXPECT_EQ(frame->STDbValue->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLACK);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "---------- ");
}

TEST_F(FrameLayoutTest, FourPagesInOrderReadDataFirst)
{
    ASSERT_NE(StartProgram(), nullptr);
    // ASSERT so that GetPage(3) below is never asked of a notebook with fewer pages.
    ASSERT_EQ(frame->NbMain->GetPageCount(), 4u);
    EXPECT_EQ(frame->NbMain->GetPage(0), frame->PgReadData);
    EXPECT_EQ(frame->NbMain->GetPage(1), frame->PgSetup);
    EXPECT_EQ(frame->NbMain->GetPage(2), frame->PgInfo);
    EXPECT_EQ(frame->NbMain->GetPageText(0), "Read data");
    EXPECT_EQ(frame->NbMain->GetPageText(1), "Setup");
    EXPECT_EQ(frame->NbMain->GetPageText(2), "Info");
    EXPECT_EQ(frame->NbMain->GetPage(3), PgMeasure(frame));
    EXPECT_EQ(frame->NbMain->GetPageText(3), "Measurement");
    // Selection 0: "Read data" is the page shown at start.
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);
}

// GTK complains on the terminal about controls given less room than they
// need: building the frame, showing every page and resizing the frame must
// leave the terminal empty.
TEST_F(FrameLayoutTest, EveryPageShownWithoutToolkitWarnings)
{
    // Created before StartProgram so that warnings printed while the frame is built are captured
    // too.
    CapturedOutput terminal;
    ASSERT_NE(StartProgram(), nullptr);
    // Waits until the notebook has a real screen size; switching pages earlier would come before
    // the toolkit lays anything out.
    ASSERT_TRUE(YieldUntil([&] { return frame->NbMain->GetScreenRect().GetWidth() > 0; }));
    // Visits every page and also leaves page 0 after showing it; each gets 150 ms for the toolkit
    // to lay it out and warn.
    for (size_t page : {1u, 2u, 3u, 0u, 1u}) {
        frame->NbMain->SetSelection(page);
        YieldFor(150);
    }
    // Growing the frame by 120 x 80 forces another layout pass, which can also produce warnings.
    frame->SetSize(frame->GetSize() + wxSize(120, 80));
    YieldFor(150);
    EXPECT_EQ(terminal.Text(), "");
}

// Nothing is cut off at the start size: every reading row and caption has
// at least the room its content asks for, and the frame's minimum is the
// size it starts with.
TEST_F(FrameLayoutTest, StartSizeShowsEveryRowWhole)
{
    ASSERT_NE(StartProgram(), nullptr);
    // Sizes are zero until the first layout, so the checks wait for a real height and then 100 ms
    // more to settle.
    ASSERT_TRUE(YieldUntil([&] { return frame->PnlReadings->GetSize().GetHeight() > 0; }));
    YieldFor(100);
    const wxSize readings = frame->PnlReadings->GetSize();
    EXPECT_GE(readings.GetHeight(), frame->PnlReadings->GetSizer()->GetMinSize().GetHeight());
    EXPECT_GE(readings.GetWidth(), 400);
    EXPECT_GE(readings.GetHeight(), 420);
    // The children's GetRect is relative to their parent panel, so the panel's own rect is placed
    // at the origin.
    const wxRect panel(wxPoint(0, 0), readings);
    for (wxWindow *row :
         {static_cast<wxWindow *>(frame->STDbValue), static_cast<wxWindow *>(frame->STDbPeak),
          static_cast<wxWindow *>(frame->DbGaugePeak)}) {
        EXPECT_TRUE(panel.Contains(row->GetRect())) << row->GetName();
    }
    // The reading labels keep their designed width and may grow lower.
    EXPECT_EQ(frame->STDbValue->GetMinSize(), wxSize(350, orvelFrm::kReadingMinHeight));
    // The peak label has the same designed minimum as the value label.
    EXPECT_EQ(frame->STDbPeak->GetMinSize(), wxSize(350, orvelFrm::kReadingMinHeight));

    // The captions' sizes are measured on the Setup page, once it is shown and laid out.
    frame->NbMain->SetSelection(1);
    YieldFor(100);
    for (wxStaticText *caption : {frame->WxStaticText18, frame->WxStaticText12,
                                  frame->WxStaticText13, frame->WxStaticText14}) {
        int minimum = 0;
        int natural = 0;
        // Asks GTK how tall the caption's text wants to be at its current width; a smaller height
        // would clip it.
        gtk_widget_get_preferred_height_for_width(
            caption->GetHandle(), caption->GetSize().GetWidth(), &minimum, &natural);
        EXPECT_GE(caption->GetSize().GetHeight(), natural) << caption->GetLabel();
    }
    // The frame may start taller than its minimum, but never narrower or wider.
    EXPECT_LE(frame->GetMinSize().GetHeight(), frame->GetSize().GetHeight());
    EXPECT_EQ(frame->GetMinSize().GetWidth(), frame->GetSize().GetWidth());
}

// The sizer item that places a window; it assumes the window sits in a sizer.
wxSizerItem *ItemOf(wxWindow *w) { return w->GetContainingSizer()->GetItem(w); }

// The value rows take the room the frame gains; the header strip does not.
TEST_F(FrameLayoutTest, ValueLabelsGrowWithTheFrameHeaderKeepsItsHeight)
{
    ASSERT_NE(StartProgram(), nullptr);
    for (wxWindow *label :
         {static_cast<wxWindow *>(frame->STDbValue), static_cast<wxWindow *>(frame->STDbPeak)}) {
        // Proportion 1 with wxEXPAND: the label takes extra height along the sizer and extra width
        // across it.
        EXPECT_EQ(ItemOf(label)->GetProportion(), 1);
        EXPECT_TRUE(ItemOf(label)->GetFlag() & wxEXPAND);
    }
    EXPECT_EQ(ItemOf(frame->DbGaugeVal)->GetProportion(), 0);
    EXPECT_EQ(ItemOf(frame->DbGaugeVal)->GetBorder(), 10);
    // The notebook gets two shares of its sizer's spare room.
    EXPECT_EQ(ItemOf(frame->NbMain)->GetProportion(), 2);

    // Starting from the minimum gives a base for the growth checks and for the clamp test at the
    // end.
    const wxSize fitted = frame->GetMinSize();
    frame->SetSize(fitted);
    // The window manager applies sizes asynchronously, so the test waits for the requested size.
    ASSERT_TRUE(YieldUntil([&] { return frame->GetSize() == fitted; }));
    YieldFor(50);
    const wxSize value = frame->STDbValue->GetSize();
    const wxSize peak = frame->STDbPeak->GetSize();
    const int header = frame->PnlHeader->GetSize().GetHeight();

    frame->SetSize(fitted + wxSize(200, 200));
    // Relayout follows the resize, so the test waits for the value label to grow before reading
    // the sizes.
    ASSERT_TRUE(
        YieldUntil([&] { return frame->STDbValue->GetSize().GetHeight() > value.GetHeight(); }));
    EXPECT_GT(frame->STDbValue->GetSize().GetWidth(), value.GetWidth());
    EXPECT_GT(frame->STDbPeak->GetSize().GetHeight(), peak.GetHeight());
    EXPECT_EQ(frame->PnlHeader->GetSize().GetHeight(), header);

    // Asking for 100 x 100 below the minimum leaves the frame at its minimum, which is fitted.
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
    // The simulator clicks at screen coordinates, so the button must be placed on screen first.
    ASSERT_TRUE(YieldUntil([&] { return frame->BtBmpInfo->GetScreenRect().GetWidth() > 0; }));
    frame->NbMain->SetSelection(1);

    wxUIActionSimulator sim;
    // 20 pixels in from the top-left corner lands inside the button rather than on its edge.
    sim.MouseMove(frame->BtBmpInfo->GetScreenRect().GetPosition() + wxPoint(20, 20));
    sim.MouseClick();
    EXPECT_TRUE(YieldUntil([&] { return frame->NbMain->GetSelection() == 2; }));

    // Also through the test's Click helper while Info is already shown: the selection stays 2.
    Click(frame->BtBmpInfo);
    EXPECT_EQ(frame->NbMain->GetSelection(), 2);
}

TEST_F(FrameLayoutTest, AuthorButtonChangesNothing)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(2);
    // Only the page and the frame's visibility are checked afterwards.
    Click(frame->BtnBmpAuthor);
    EXPECT_EQ(frame->NbMain->GetSelection(), 2);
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
    // The filter sees every event in the application while the object lives; the destructor takes
    // it out again.
    IdleCounter() { wxEvtHandler::AddFilter(this); }
    ~IdleCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent &event) override
    {
        // An idle event sent to a window counts in windows, any other, such as the application's
        // own, in others.
        if (event.GetEventType() == wxEVT_IDLE)
            ++(dynamic_cast<wxWindow *>(event.GetEventObject()) ? windows : others);
        // Each walk over the windows sends this check box one update-UI event, so counting them
        // counts walks.
        if (event.GetEventType() == wxEVT_UPDATE_UI && event.GetId() == orvelFrm::ID_CBSTARTCONNECT)
            ++walks;
        // Event_Skip lets every event go on to its usual handlers; the filter only counts.
        return Event_Skip;
    }
    int windows = 0;
    int others = 0;
    int walks = 0;
};

// With nothing but the tick going on, the windows are walked for their idle
// work about every MyApp::kTickIdleMs, not after each tick. A loaded machine
// delivers fewer ticks and stretches the time, so the walks are bounded by
// the ticks seen and by the time measured, never by a fixed second.
TEST_F(FrameLayoutTest, TickAloneWalksTheWindowsOnlyEveryFewTicks)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(1); // the check box must be on the screen
    YieldFor(200);
    TickCounter ticks;
    IdleCounter idle;
    wxStopWatch watch;
    // Waits for 100 ticks, for up to 30 s on a slow machine; the time actually taken bounds the
    // walks.
    ASSERT_TRUE(YieldUntil([&] { return ticks.count >= 100; }, 30000));
    const long elapsedMs = watch.Time();
    // A walk per interval begun, and a few that other wake-ups may bring.
    const long byTime = elapsedMs / MyApp::kTickIdleMs + 5;
    SCOPED_TRACE(testing::Message()
                 << ticks.count << " ticks, " << idle.walks << " walks in " << elapsedMs << " ms");
    EXPECT_LE(idle.walks, byTime);
    // Fewer walks than ticks shows that not every tick walks the windows.
    EXPECT_LT(idle.walks, ticks.count);
    // The walks happen at all.
    EXPECT_GE(idle.walks, 1);
}

// No window wants idle events, so none gets one after a tick; the check
// boxes' update-UI handlers, run from the same idle time, still follow them.
TEST_F(FrameLayoutTest, IdleTimeSendsNoWindowAnIdleEventButCheckBoxesFollow)
{
    ASSERT_NE(StartProgram(), nullptr);
    frame->NbMain->SetSelection(1);
    IdleCounter idle;
    // The opposite of the current preference, so that setting the box is a real change.
    const bool wanted = !g_prefs.enable_countdown;
    frame->CBEnableCountDown->SetValue(wanted);
    // The preference follows the check box only through the update-UI handler, so the test yields
    // until it does.
    EXPECT_TRUE(YieldUntil([&] { return g_prefs.enable_countdown == wanted; }));
    EXPECT_EQ(frame->BtBmpStartCDown->IsThisEnabled(), wanted);
    frame->CBStartConnect->SetValue(!g_prefs.auto_connect);
    EXPECT_TRUE(
        YieldUntil([&] { return g_prefs.auto_connect == frame->CBStartConnect->GetValue(); }));
    YieldFor(100);
    // The application itself still gets idle time while no window gets idle events.
    EXPECT_GT(idle.others, 0);
    EXPECT_EQ(idle.windows, 0);
}

struct ShutdownWay {
    const char *name;
    // Ends the program one way, on the given frame; the table's lambdas have no capture and turn
    // into this pointer type.
    void (*end)(orvelFrm *);
};

const ShutdownWay kShutdownWays[] = {
    {"CloseEvent", [](orvelFrm *f) { f->Close(false); }},
    {"ExitButton", [](orvelFrm *f) { Click(f->BtBmpExit); }},
};

// Failure messages name the case, not the bytes of the record.
void PrintTo(const ShutdownWay &way, std::ostream *out) { *out << way.name; }

class ShutdownTest : public FrameTest, public ::testing::WithParamInterface<ShutdownWay> {};

// Both ways close the port, save the controls as they are at that moment
// (settings never touched included), destroy the frame and stop the tick.
TEST_P(ShutdownTest, ClosesPortSavesControlsAndDestroysFrame)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    // Auto-connect on port 1, mapped in "[ports]" to the pty, so communication is running when the
    // frame comes up.
    WriteConfig("[serial]\nport=1\nbaud=9600\nauto_connect=1\n\n[ports]\nCOM1=" + pty.slavePath() +
                "\n");
    ASSERT_NE(StartProgram(), nullptr);
    ASSERT_TRUE(IsStartHostCommunication());
    // Changed only on the controls and not in the file: the saved file must show them.
    frame->SpCSerPort->SetValue(7);
    frame->CmbSerParity->SetSelection(2);
    frame->SpCCountDown->SetValue(45);
    frame->CBEnableCountDown->SetValue(true);

    TickCounter ticks;
    ASSERT_TRUE(YieldUntil([&] { return ticks.count > 0; }));
    // Becomes null once the frame is destroyed, which the wait below depends on.
    wxWeakRef<wxFrame> alive(frame);
    orvelFrm *ending = frame;
    // The test holds the frame only in ending from here on, and does not use the fixture's pointer
    // once the frame may be destroyed.
    frame = nullptr;
    GetParam().end(ending);

    EXPECT_FALSE(IsStartHostCommunication());
    // Port 7 from the spin control, parity Even as choice 2 of "None,Odd,Even", the countdown
    // values, and the word length and stop bits never touched are all written.
    EXPECT_EQ(ReadConfig(), "[serial]\nport=7\nbaud=9600\nauto_connect=1\nparity=Even\nwordlen=8\n"
                            "stopbits=1\n\n[ports]\nCOM1=" +
                                pty.slavePath() +
                                "\n\n[general]\nenable_countdown=1\ncountdown=45\n\n");
    // Port 7 maps to COM7 and to device number 6, one less than the port.
    EXPECT_EQ(g_prefs.serial.dev_name, "/dev/cua6");
    EXPECT_EQ(g_prefs.serial.com_name, "COM7");
    // Destruction is done in idle time, so idle is processed by hand until the weak reference
    // clears.
    EXPECT_TRUE(YieldUntil([&] {
        wxTheApp->ProcessIdle();
        return !alive;
    }));
    // No tick may arrive in the 100 ms after the frame is gone.
    const int seen = ticks.count;
    YieldFor(100);
    EXPECT_EQ(ticks.count, seen);
}

// Each case is named after its way, e.g.
// ShutdownTest.ClosesPortSavesControlsAndDestroysFrame/ExitButton.
INSTANTIATE_TEST_SUITE_P(BothWays, ShutdownTest, ::testing::ValuesIn(kShutdownWays),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
