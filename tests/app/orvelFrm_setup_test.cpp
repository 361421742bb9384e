// Communication and the "Setup" page: the header button, the serial
// settings and the countdown preference.
#include <wx/app.h>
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

using FrameLayoutTest = FrameTest;

// The dashes the value label is expected to show once a link is restarted or a serial setting
// closes it; a label set to any other text beforehand proves that the frame rewrote it.
const wxString kDashes("---------- ");

// ----------------------------------------------------------------------------
// Communication and the setup page
// ----------------------------------------------------------------------------

TEST_F(LinkedFrameTest, HeaderButtonStopsAndStartsFromAnyPage)
{
    StartConnected();
    // The on bitmap must already be showing after connecting, so the off bitmap seen after the
    // click proves that the click swapped it.
    ASSERT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));

    // Another page is selected before each click, so the selection coming back to 0 shows that the
    // header button switches to the first page from wherever the user is.
    frame->NbMain->SetSelection(1);
    Click(frame->BtBmpStartComm);
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOff(frame)));
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);

    frame->NbMain->SetSelection(2);
    // A text no reading produces, so the dashes expected after the restart can only come from the
    // restart itself.
    frame->STDbValue->SetLabel("x");
    Click(frame->BtBmpStartComm);
    EXPECT_TRUE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
    EXPECT_EQ(frame->NbMain->GetSelection(), 0);
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
}

TEST_F(FrameLayoutTest, PortThatCannotOpenChangesNothing)
{
    // The config maps COM1 to a path that cannot be opened, so the click must leave the link flag,
    // the button bitmap and the label exactly as they were.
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
    // A pointer to a member of prefs_t, so a single test body reads back and overwrites whichever
    // stored setting the case is about.
    int prefs_t::*field;
    int expected;
    const char *status;
};

template <typename Control>
void UserChanges(Control *control)
{
    // The event carries the control's id and the control as its object, so the frame's handler
    // receives it as it would a real edit.
    wxCommandEvent changed(wxEVT_TEXT, control->GetId());
    changed.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(changed);
}

const SettingCase kSettings[] = {
    {"Port",
     [](orvelFrm *f) {
         f->SpCSerPort->SetValue(3);
         UserChanges(f->SpCSerPort);
     },
     &prefs_t::port, 3, "(Com3, 19200, None, 8, 1)"},
    {"Baud",
     [](orvelFrm *f) {
         // Index 5 of the baud list is 115200, which is why the expected status text shows that
         // rate.
         f->CmbSerBaud->SetSelection(5);
         UserChanges(f->CmbSerBaud);
     },
     &prefs_t::baud_code, 5, "(Com1, 115200, None, 8, 1)"},
    {"ParityEven",
     [](orvelFrm *f) {
         f->CmbSerParity->SetSelection(2);
         UserChanges(f->CmbSerParity);
     },
     &prefs_t::parity_code, 2, "(Com1, 19200, Even, 8, 1)"},
    {"ParityOdd",
     [](orvelFrm *f) {
         f->CmbSerParity->SetSelection(1);
         UserChanges(f->CmbSerParity);
     },
     &prefs_t::parity_code, 1, "(Com1, 19200, Odd, 8, 1)"},
    {"StopBits",
     [](orvelFrm *f) {
         f->CmbSerStop->SetSelection(1);
         UserChanges(f->CmbSerStop);
     },
     &prefs_t::stop_code, 1, "(Com1, 19200, None, 8, 2)"},
};

void PrintTo(const SettingCase &setting, std::ostream *out) { *out << setting.name; }

class SettingTest : public LinkedFrameTest, public ::testing::WithParamInterface<SettingCase> {};

// Changing a serial setting closes a running link for good, stores the
// setting and shows it; with the link closed it only stores and shows.
TEST_P(SettingTest, ChangeClosesRunningLinkStoresAndShows)
{
    StartConnected("");
    GetParam().change(frame);
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOff(frame)));
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
    EXPECT_EQ(g_prefs.*GetParam().field, GetParam().expected);
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), GetParam().status);

    // The field is overwritten with -7, a value no case expects, so the second change, made with
    // the link already closed, must store the setting again for the check to pass.
    g_prefs.*GetParam().field = -7;
    GetParam().change(frame);
    EXPECT_EQ(g_prefs.*GetParam().field, GetParam().expected);
    EXPECT_FALSE(IsStartHostCommunication());
}

// The generator names each instance after its case, so a failure reads as
// Serial/SettingTest.ChangeClosesRunningLinkStoresAndShows/Port and so on.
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
    // The port starts at 1, as the Com1 status texts show, so one step up gives 2; the wait lets
    // the toolkit deliver the key and the frame handle the change.
    sim.Char(WXK_UP);
    ASSERT_TRUE(YieldUntil([&] { return g_prefs.port == 2; }));
    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), "(Com2, 19200, None, 8, 1)");
}

TEST_F(LinkedFrameTest, AutomaticConnectionBoxOnlyChangesThePreference)
{
    StartConnected();
    frame->NbMain->SetSelection(1);
    frame->CBStartConnect->SetValue(false);
    // The preference follows the box only through the frame's handling during idle time, so the
    // test waits; the link must still be running afterwards.
    ASSERT_TRUE(YieldUntil([&] { return !g_prefs.auto_connect; }));
    EXPECT_TRUE(IsStartHostCommunication());
}

TEST_F(FrameLayoutTest, ReadingBackThePageRebuildsNamesAndFollowsTheCountDownPreference)
{
    ASSERT_NE(StartProgram(), nullptr);
    TickTimer(frame)->Stop();
    // The highest port on the spin control; the read-back turns 16 into "COM16" and "/dev/cua15",
    // one less for the device name.
    frame->SpCSerPort->SetValue(16);
    // The preference is turned off beforehand, so the countdown button's disabled state shows that
    // the read-back follows the preference.
    g_prefs.enable_countdown = false;
    prefs_t prefs;
    frame->GetParControls(prefs);
    EXPECT_EQ(prefs.serial.dev_name, "/dev/cua15");
    EXPECT_EQ(prefs.serial.com_name, "COM16");
    EXPECT_FALSE(frame->BtBmpStartCDown->IsEnabled());
}

} // namespace
