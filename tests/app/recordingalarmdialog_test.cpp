// The "Recording and alarm" window: opened from the Setup page, its changes
// take effect at once in the running measurement and are saved at close.
#include <fstream>

#include "guifixture.h"
#include "main.h"

class RecordingAlarmDialogTest : public MeasuringFrameTest {
protected:
    RecordingAlarmDialog *Dialog() { return DlgMeasureSetup(frame); }
    wxCheckBox *CBRecord() { return Dialog()->CBRecord; }
    wxCheckBox *CBAlarm() { return Dialog()->CBAlarm; }
    wxSpinCtrlDouble *SpCAlarmLimit() { return Dialog()->SpCAlarmLimit; }
    wxChoice *ChAlarmSource() { return Dialog()->ChAlarmSource; }
    // As the user does: the box's new value, then its event.
    void SetRecord(bool on)
    {
        CBRecord()->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, CBRecord()->GetId());
        event.SetEventObject(CBRecord());
        event.SetInt(on);
        CBRecord()->GetEventHandler()->ProcessEvent(event);
    }
    // A control's new value, then its event, as the user's change raises.
    template <class Control, class Event>
    void UserSets(Control *control, wxEventType type, Event event)
    {
        event.SetEventType(type);
        event.SetId(control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    }
    // The working folder is the test's own: relative folders land in it.
    static std::string Readings(const std::string &folder)
    {
        return folder + "/readings-2026-12-15.csv";
    }
};

namespace {

// Switched on from the window, rows go to the folder at once; switched off,
// the file stops growing while the run's figures go on, and off is what the
// preferences keep.
TEST_F(RecordingAlarmDialogTest, RecordingFollowsTheCheckBoxAtOnce)
{
    StartDriven("\n[record]\nenabled=0\nfolder=rec\n");
    TickReading();
    EXPECT_FALSE(Run(frame).Session().recording());
    SetRecord(true);
    ASSERT_TRUE(Run(frame).Session().recording());
    TickReading();
    TickReading();
    EXPECT_EQ(LineCount(Readings("rec")), 3u); // header and two rows
    SetRecord(false);
    TickReading();
    EXPECT_EQ(LineCount(Readings("rec")), 3u);
    EXPECT_EQ(Run(frame).Session().runFigures().readings, 4u);
    EXPECT_FALSE(Settings(frame).RecordEnabled());
    frame->GetParControls(g_prefs);
    EXPECT_FALSE(g_prefs.record_enabled);
}

// A folder that cannot be made (a file stands in its path): the reason in
// the status bar, the check box off, the readings go on.
TEST_F(RecordingAlarmDialogTest, UnwritableFolderTurnsRecordingOffAndReadingsGoOn)
{
    std::ofstream("plain") << "x";
    StartDriven("\n[record]\nenabled=1\nfolder=plain/rec\n");
    EXPECT_FALSE(Run(frame).Session().recording());
    EXPECT_FALSE(CBRecord()->GetValue());
    EXPECT_NE(frame->SbStatus->GetStatusText(0).Find("cannot create the record folder plain/rec"),
              wxNOT_FOUND);
    TickReading();
    EXPECT_EQ(Run(frame).Session().runFigures().readings, 1u);
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
}

// The alarm set in the window watches the running measurement at once, and
// the window's values are what the preferences keep.
TEST_F(RecordingAlarmDialogTest, AlarmSetInTheWindowWatchesTheRunAtOnce)
{
    StartDriven();
    SpCAlarmLimit()->SetValue(90.0);
    UserSets(SpCAlarmLimit(), wxEVT_SPINCTRLDOUBLE, wxSpinDoubleEvent());
    CBAlarm()->SetValue(true);
    UserSets(CBAlarm(), wxEVT_CHECKBOX, wxCommandEvent());
    for (int i = 0; i < 12; i++)
        TickReading(); // 93.5 dB for 1.2 s
    EXPECT_TRUE(Run(frame).Alarm().active());
    EXPECT_TRUE(frame->SbStatus->GetStatusText(0).StartsWith("ALARM: 93.5 dB (limit 90.0 dB)"));
    prefs_t prefs;
    frame->GetParControls(prefs);
    EXPECT_TRUE(prefs.alarm_enabled);
    EXPECT_EQ(prefs.alarm_limit, 90.0);
}

// "rolling Leq" is the third of the alarm's sources, kept by the preferences.
TEST_F(RecordingAlarmDialogTest, RollingLeqIsOneOfTheAlarmsSources)
{
    StartDriven();
    wxChoice *source = ChAlarmSource();
    ASSERT_EQ(source->GetCount(), 3u);
    EXPECT_EQ(source->GetString(2), "rolling Leq");
    source->SetSelection(2);
    UserSets(source, wxEVT_CHOICE, wxCommandEvent());
    EXPECT_EQ(Settings(frame).Alarm().source, AlarmSource::RollingLeq);
    prefs_t prefs;
    frame->GetParControls(prefs);
    EXPECT_EQ(prefs.alarm_source, ALARM_SOURCE_ROLLING);
}

// The settings open from the Setup page's button, shown with the page.
TEST_F(RecordingAlarmDialogTest, SetupPageOpensTheRecordingAndAlarmWindow)
{
    StartDriven();
    frame->NbMain->SetSelection(1);
    wxWindow *opener = wxWindow::FindWindowByName("BtnMeasureSetup", frame->PgSetup);
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(opener->IsShown());
    EXPECT_FALSE(Dialog()->IsShown());
    Click(opener);
    EXPECT_TRUE(Dialog()->IsShown());
    EXPECT_EQ(CBRecord()->GetParent(), Dialog());
}

} // namespace
