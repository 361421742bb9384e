// Start-up: the configuration file, the frame made and shown, the port
// resolver and the automatic connection.
#include <wx/app.h>

#include "guifixture.h"
#include "main.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

using StartupTest = FrameTest;

// Checks that a start with no orvel.ini writes the default configuration and that the frame's
// controls and status bar show those defaults.
TEST_F(StartupTest, WithoutFileWritesDefaultsAndShowsThem)
{
    ASSERT_FALSE(ConfigExists());
    ASSERT_NE(StartProgram(), nullptr);

    // The exact text pins the section order and the blank line after each section, so any change
    // to the written defaults must change this string too.
    EXPECT_EQ(ReadConfig(), "[serial]\nport=1\nbaud=19200\nparity=None\nwordlen=8\nstopbits=1\n"
                            "auto_connect=0\n\n[general]\nenable_countdown=0\ncountdown=30\n\n");
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_EQ(frame->GetTitle(), "Veriv Ezeva Zuriz 1.1");
    EXPECT_EQ(frame->GetName(), "frame");
    // wxTAB_TRAVERSAL is masked out so the comparison checks only the frame's border and box
    // flags.
    EXPECT_EQ(frame->GetWindowStyleFlag() & ~wxTAB_TRAVERSAL, wxCAPTION | wxRESIZE_BORDER |
                                                                  wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                                                  wxMAXIMIZE_BOX | wxCLOSE_BOX);
    EXPECT_EQ(frame->SpCSerPort->GetValue(), 1);
    EXPECT_EQ(frame->CmbSerBaud->GetValue(), "19200");
    EXPECT_EQ(frame->SpCCountDown->GetValue(), 30);
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "30");
    // The status text takes the form "(ComN, baud, parity, word length, stop bits)"; port=1 gives
    // "Com1".
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), "(Com1, 19200, None, 8, 1)");
    // auto_connect=0 in the defaults, so no connection is opened.
    EXPECT_FALSE(IsStartHostCommunication());
}

TEST_F(StartupTest, ExistingFileIsReadNotRewritten)
{
    const std::string stored = "[serial]\nport=5\nbaud=115200\nparity=Even\nwordlen=7\nstopbits=2\n"
                               "auto_connect=0\n\n[general]\nenable_countdown=1\ncountdown=12\n\n";
    WriteConfig(stored);
    ASSERT_NE(StartProgram(), nullptr);

    // The file is unchanged byte for byte, so start-up only reads an existing file.
    EXPECT_EQ(ReadConfig(), stored);
    EXPECT_EQ(frame->SpCSerPort->GetValue(), 5);
    EXPECT_EQ(frame->CmbSerBaud->GetValue(), "115200");
    EXPECT_EQ(frame->CmbSerParity->GetValue(), "Even");
    EXPECT_EQ(frame->CmbSerStop->GetValue(), "2");
    EXPECT_TRUE(frame->CBEnableCountDown->GetValue());
    EXPECT_FALSE(frame->CBStartConnect->GetValue());
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "12");
    // Worked example: port=5, baud=115200, parity=Even, wordlen=7 and stopbits=2 give "(Com5,
    // 115200, Even, 7, 2)".
    EXPECT_EQ(frame->SbStatus->GetStatusText(0), "(Com5, 115200, Even, 7, 2)");
}

// The port named in "[ports]" is the one opened during construction, before
// the first tick can run.
TEST_F(StartupTest, AutomaticConnectionOpensThePortOfThePortsSection)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    // "[ports]" maps COM1 to the pty's slave path, so port=1 opens the pty.
    WriteConfig("[serial]\nport=1\nauto_connect=1\n\n[ports]\nCOM1=" + pty.slavePath() + "\n");
    // Made before the program starts, so it counts ticks from construction on.
    TickCounter ticks;
    ASSERT_NE(StartProgram(), nullptr);

    EXPECT_TRUE(IsStartHostCommunication());
    // No tick has run, so the port was opened during construction.
    EXPECT_EQ(ticks.count, 0);
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
}

TEST_F(StartupTest, FailedAutomaticConnectionLeavesTheButtonPicture)
{
    WriteConfig("[serial]\nport=1\nauto_connect=1\n\n[ports]\nCOM1=/nonexistent/tty\n");
    ASSERT_NE(StartProgram(), nullptr);

    EXPECT_FALSE(IsStartHostCommunication());
    // The button shows neither the on nor the off picture; it keeps the one it had.
    EXPECT_FALSE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
    EXPECT_FALSE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOff(frame)));
    // The checkbox still follows auto_connect=1 from the file after the failure.
    EXPECT_TRUE(frame->CBStartConnect->GetValue());
}

} // namespace
