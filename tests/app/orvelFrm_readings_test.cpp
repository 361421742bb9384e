// The reading rows and the countdown: instrument messages through a pty to
// the labels and gauges, end to end and tick by tick on the test clock.
#include <vector>

#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "guifixture.h"
#include "instrumentframes.h"
#include "kdrutil.h"
#include "kdrwser.h"
#include "main.h"
#include "myqueue.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

// ----------------------------------------------------------------------------
// Readings, end to end: a pty plays the instrument as COM1, the real timer runs
// ----------------------------------------------------------------------------

const wxString kDashes("---------- ");

// Checks the only two looks a reading label is expected to have: low is white text on black, any
// other state is black text on white. Both colours are compared exactly.
void ExpectLook(wxWindow *label, bool low)
{
    EXPECT_EQ(label->GetForegroundColour(), low ? *wxWHITE : *wxBLACK);
    EXPECT_EQ(label->GetBackgroundColour(), low ? *wxBLACK : *wxWHITE);
}

// Uses the real timer, so each expectation on a label waits with YieldUntil instead of checking at
// once after the bytes are written.
TEST_F(LinkedFrameTest, InstrumentMessagesReachTheLabelsThenDashesAfterSilence)
{
    StartConnected();

    // 0x3A7 is 935 tenths and is shown right-aligned as "   93.5". That is below the high range's
    // 130 dB start, so the level gauge stays at 0.
    ASSERT_TRUE(PublishReadings(pty, {{'C', 0x3A7}}));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "   93.5"; }));
    ExpectLook(frame->STDbValue, false);
    EXPECT_EQ(frame->STDbType->GetLabel(), "HI: 130..185 db");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 0);

    ASSERT_TRUE(PublishReadings(pty, {{'C', 0x000}}));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "LOW LEV"; }));
    ExpectLook(frame->STDbValue, true);

    // 0x800 is 2048 tenths, above the 185 dB top of the high range, so the label reads "OutRange"
    // in the normal look and the gauge is full.
    ASSERT_TRUE(PublishReadings(pty, {{'C', 0x800}}));
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == "OutRange"; }));
    ExpectLook(frame->STDbValue, false);
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 100);

    // No message follows this one. The 6000 ms wait leaves the real timer room to pass the silence
    // limit before dashes replace both the level and the range text.
    ASSERT_TRUE(YieldUntil([&] { return frame->STDbValue->GetLabel() == kDashes; }, 6000));
    ExpectLook(frame->STDbValue, true);
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 0);
}

// ----------------------------------------------------------------------------
// Readings and countdown driven tick by tick on the test clock
// ----------------------------------------------------------------------------

struct ReadingCase {
    const char *name;
    InstrumentReading sent;
    const char *text;  // on the level row, or the peak row for a peak code
    bool low;          // in the low-level look
    int gauge;         // the row's gauge afterwards
    const char *range; // STDbType afterwards
};

void PrintTo(const ReadingCase &c, std::ostream *out)
{
    *out << c.name << " (" << testing::PrintToString(InstrumentFrame(c.sent.code, c.sent.tenths))
         << ")";
}

// Only these three codes go to the peak row and its gauge. 'C', 'c' and 'm' go to the level row.
bool IsPeak(char code) { return code == 'P' || code == 'p' || code == 'M'; }

// In order: each row's text differs from the one its label shows before.
const ReadingCase kReadings[] = {
    {"HighRangeLevel", {'C', 0x3A7}, "   93.5", false, 0, "HI: 130..185 db"},
    {"LowRangeLevel", {'c', 0x3E8}, "  100.0", false, 45, "LOW: 75..130 db"},
    {"XRangeLevel", {'m', 0x44C}, "  110.0", false, 63, " X :110..175 db"},
    {"HighRangePeak", {'P', 0x640}, "  160.0", false, 54, " X :110..175 db"},
    {"PeakBelowItsRange", {'P', 0x3A7}, "LOW LEV", true, 0, " X :110..175 db"},
    {"ZeroLevel", {'C', 0x000}, "LOW LEV", true, 0, "HI: 130..185 db"},
    {"LevelAboveItsRange", {'C', 0x800}, "OutRange", false, 100, "HI: 130..185 db"},
};

// The cases run in order on one frame, so each starts from what the previous case left. For
// example, 'c' 0x3E8 is 1000 tenths, 100.0 dB on the low range 75..130, with the gauge at 45. 'P'
// 0x3A7 is 93.5, which shows as LOW LEV on the peak row. Peak codes leave STDbType at the last
// level code's range.
TEST_F(DrivenFrameTest, EachCodeReachesItsRowRangeAndGauge)
{
    StartDriven();
    for (const ReadingCase &c : kReadings) {
        SCOPED_TRACE(testing::PrintToString(c));
        Tick(InstrumentFrame(c.sent.code, c.sent.tenths));
        const bool peak = IsPeak(c.sent.code);
        ReadingLabel *label = peak ? frame->STDbPeak : frame->STDbValue;
        ReadingGauge *gauge = peak ? frame->DbGaugePeak : frame->DbGaugeVal;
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
    Tick(InstrumentFrame('C', 0x3A7));
    // The gauge and background are set by hand to values no reading produces, so any rewrite of
    // them by the next tick shows up.
    frame->DbGaugeVal->SetValue(50);
    frame->STDbValue->SetBackgroundColour(*wxBLUE);
    frame->STDbType->SetLabel("x");
    Tick(InstrumentFrame('C', 0x3A7));
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 50);
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLUE);
    EXPECT_EQ(frame->STDbType->GetLabel(), "HI: 130..185 db");

    // Lower-case "low lev" meets the coming "LOW LEV". Because the comparison ignores letter case,
    // the label keeps its lower-case text and the blue background stays.
    frame->STDbValue->SetLabel("low lev");
    Tick(InstrumentFrame('C', 0x000));
    EXPECT_EQ(frame->STDbValue->GetLabel(), "low lev");
    EXPECT_EQ(frame->STDbValue->GetBackgroundColour(), *wxBLUE);
}

TEST_F(DrivenFrameTest, TwentyFiveWaitingMessagesShowInTwoTicks)
{
    StartDriven();
    std::string bytes;
    for (int i = 1; i <= 25; i++)
        bytes += InstrumentFrame('C', 1000 + i);
    // Twenty-five messages of 1001 to 1025 tenths wait together before the first tick.
    Queue(bytes, 25);

    Advance(10);
    frame->ManagerMacchinaStati();
    // The first tick ends on 102.0, the 20th message (1020 tenths), so five messages are left
    // waiting. A tick that takes messages stamps the last-data time with the tick's time.
    EXPECT_EQ(frame->STDbValue->GetLabel(), "  102.0");
    EXPECT_EQ(LastDataTime(frame), KDRTickMs());
    Advance(10);
    frame->ManagerMacchinaStati();
    // The second tick takes the remaining five and ends on 1025 tenths, 102.5.
    EXPECT_EQ(frame->STDbValue->GetLabel(), "  102.5");
    EXPECT_EQ(LastDataTime(frame), KDRTickMs());
}

// A tick shows only where its messages leave the rows; that must be what
// showing them one tick each would leave, also when a text comes back with
// another look or from another range.
struct SequenceCase {
    const char *name;
    int32_t countDownState;
    int32_t held;                            // CountDownPeak
    InstrumentReading before;                // one message shown first
    std::vector<InstrumentReading> readings; // then these, in one tick or one tick each
};

void PrintTo(const SequenceCase &c, std::ostream *out)
{
    *out << c.name << ": " << testing::PrintToString(InstrumentFrames({c.before})) << " then "
         << testing::PrintToString(InstrumentFrames(c.readings));
}

// "SameTextFromAnotherRangeMovesTheGauge" ends on 'm' 0x4B0, which is the same 120.0 text the 'c'
// message before showed, but from another range. "ShownTextBackInTheOtherLook" runs with the count
// ended and 0x640 already held.
const SequenceCase kSequences[] = {
    {"LevelsAndPeaks",
     CDS_IDLE,
     -1,
     {'C', 0x3A7},
     {{'C', 0x640}, {'P', 0x640}, {'c', 0x3E8}, {'p', 0x3E8}}},
    {"SameTextFromAnotherRangeMovesTheGauge",
     CDS_IDLE,
     -1,
     {'c', 0x4B0},
     {{'C', 0x640}, {'m', 0x4B0}}},
    {"ShownTextBackInTheOtherLook", CDS_ENDED, 0x640, {'P', 0x000}, {{'p', 0x000}, {'P', 0x700}}},
    {"LowAndBackToLow", CDS_IDLE, -1, {'C', 0x640}, {{'C', 0x000}, {'C', 0x640}, {'C', 0x000}}},
    {"UnchangedText", CDS_IDLE, -1, {'C', 0x3A7}, {{'C', 0x3A7}, {'C', 0x3A7}}},
};

// One snapshot of everything the rows show: the three texts, both labels' colours and both gauges.
// It is compared field by field between the two ways of feeding a case.
struct Shown {
    wxString type, value, peak;
    wxColour valueFg, valueBg, peakFg, peakBg;
    int valueGauge, peakGauge;
};

Shown ShownBy(orvelFrm *f)
{
    return {f->STDbType->GetLabel(),
            f->STDbValue->GetLabel(),
            f->STDbPeak->GetLabel(),
            f->STDbValue->GetForegroundColour(),
            f->STDbValue->GetBackgroundColour(),
            f->STDbPeak->GetForegroundColour(),
            f->STDbPeak->GetBackgroundColour(),
            f->DbGaugeVal->GetValue(),
            f->DbGaugePeak->GetValue()};
}

TEST_F(DrivenFrameTest, OneTickShowsWhatOneTickPerMessageWouldLeave)
{
    StartDriven();
    for (const SequenceCase &c : kSequences) {
        SCOPED_TRACE(testing::PrintToString(c));
        Shown shown[2];
        for (int together = 0; together < 2; together++) {
            // Each pass resets the rows and sets the same countdown state and held peak, so both
            // passes start from an identical screen.
            frame->StartPageAcqDatiMsgValues();
            CountDownState(frame) = c.countDownState;
            CountDownPeak(frame) = c.held;
            Tick(InstrumentFrames({c.before}));
            if (together)
                Tick(InstrumentFrames(c.readings), c.readings.size());
            else
                for (const InstrumentReading &r : c.readings)
                    Tick(InstrumentFrames({r}));
            // Index 0 holds the result of one tick per message; index 1 holds the result of all
            // messages in one tick.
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
    Tick(InstrumentFrame('C', 0x3A7));
    Tick(InstrumentFrame('P', 0x640));
    const uint32_t last = LastDataTime(frame);

    // Exactly 2000 ms after the last message nothing changes and the last-data time stays. Only
    // more than 2000 ms counts as silence.
    Advance(2000);
    Tick();
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
    EXPECT_EQ(LastDataTime(frame), last);

    // At 2001 ms both rows, the range text and the peak gauge are blanked, and the last-data time
    // is restarted from this tick.
    Advance(1);
    Tick();
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), kDashes);
    ExpectLook(frame->STDbPeak, true);
    EXPECT_EQ(frame->STDbType->GetLabel(), "--------------- ");
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 0);
    EXPECT_EQ(LastDataTime(frame), KDRTickMs());

    // A closed link leaves the time alone.
    wxCommandEvent click(wxEVT_BUTTON, orvelFrm::ID_BTBMPSTARTCOMM);
    // The handler is called directly with a built event. With the link open, this closes it, as
    // the assert below checks.
    frame->BtBmpStartCommClick(click);
    ASSERT_FALSE(IsStartHostCommunication());
    const uint32_t closed = LastDataTime(frame);
    // Five seconds of silence on a closed link leave the last-data time unchanged.
    Advance(5000);
    Tick();
    EXPECT_EQ(LastDataTime(frame), closed);
}

void ClickCountDown(orvelFrm *f) { Click(f->BtBmpStartCDown); }

// Checks the countdown label, the state, and the button's colour and tool tip in one call.
void ExpectCountDown(orvelFrm *f, const char *shown, int state, const wxColour &bg, const char *tip)
{
    EXPECT_EQ(f->STDbCountDown->GetLabel(), shown);
    EXPECT_EQ(FrameTest::CountDownState(f), state);
    EXPECT_EQ(f->BtBmpStartCDown->GetBackgroundColour(), bg);
    EXPECT_EQ(f->BtBmpStartCDown->GetToolTipText(), tip);
}

TEST_F(DrivenFrameTest, CountDownPhases)
{
    StartDriven();
    // Before any click the tip is "START COUNTDOWN" in capitals; after a reset it reads "Start
    // CountDown".
    ExpectCountDown(frame, "3", CDS_IDLE, *wxLIGHT_GREY, "START COUNTDOWN");

    ClickCountDown(frame);
    ExpectCountDown(frame, "3", CDS_COUNTING, *wxRED, "Stop CountDown");
    EXPECT_EQ(CountDownPeak(frame), -1);
    // 999 ms is short of a full second, so the label stays at 3. The next millisecond steps it to
    // 2.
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
    // Reaching 0 ends the count and turns the button green. CountDownRunning still reports true,
    // and later ticks leave the label at 0.
    ExpectCountDown(frame, "0", CDS_ENDED, *wxGREEN, "End CountDown");
    EXPECT_TRUE(CountDownRunning(frame));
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
    // A click while counting stops the count and goes straight back to idle, never reaching ended.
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
    // A 10000 ms stall takes the count only one step, from 3 to 2. The next step needs a full 1000
    // ms after the tick that took this one, as the 999 ms and then 1 ms steps show.
    Advance(10000);
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Tick();
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    Advance(999);
    Tick();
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
    frame->CBEnableCountDown->SetValue(false);
    ASSERT_TRUE(YieldUntil([&] { return !frame->BtBmpStartCDown->IsEnabled(); }));
    EXPECT_FALSE(g_prefs.enable_countdown);

    wxCommandEvent click(wxEVT_BUTTON, orvelFrm::ID_BTBMPSTARTCDOWN);
    // The button is disabled, so the handler is called directly. The running count stays in
    // CDS_COUNTING instead of stopping.
    frame->BtBmpStartCDownClick(click);
    EXPECT_EQ(CountDownState(frame), CDS_COUNTING);
    // Three more seconds still take the running count from 3 to 0 and ended.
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
    // The spin control's wxEVT_TEXT is sent by hand. It stores 9 in g_prefs and shows 9 at once,
    // while the running count keeps its own value.
    frame->SpCCountDown->SetValue(9);
    wxCommandEvent changed(wxEVT_TEXT, orvelFrm::ID_SPCCOUNTDOWN);
    frame->SpCCountDown->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(g_prefs.countdown, 9);
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "9");
    Advance(1000);
    Tick();
    // On the next second the label shows the running count again, 3 minus one.
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "2");
    // This click stops the running count, and the reset shows the new start value, 9.
    ClickCountDown(frame);
    EXPECT_EQ(frame->STDbCountDown->GetLabel(), "9");
}

struct PeakLimitCase {
    const char *name;
    char code;
    uint32_t held;    // the highest raw value below the limit
    uint32_t refused; // the limit itself
};

void PrintTo(const PeakLimitCase &c, std::ostream *out)
{
    *out << c.name << " ('" << c.code << "', limit " << c.refused << ")";
}

// While counting, CheckPeakSonda holds the highest peak strictly below the code's limit and
// returns values as given. A value equal to the limit is not held.
TEST_F(DrivenFrameTest, PeakHoldKeepsTheHighestPeakBelowItsRangeLimit)
{
    StartDriven();
    const PeakLimitCase cases[] = {
        {"HighRange", 'P', 1849, 1850}, {"LowRange", 'p', 1299, 1300}, {"XRange", 'M', 1749, 1750}};
    for (const PeakLimitCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        CountDownState(frame) = CDS_COUNTING;
        CountDownPeak(frame) = -1;
        DATA_MSGPROT refused{(uint32_t)c.code, c.refused, {0, 0, 0}};
        // The limit value comes back unchanged, and the hold stays at -1, meaning nothing is held.
        EXPECT_EQ(frame->CheckPeakSonda(&refused), (int)c.refused);
        EXPECT_EQ(CountDownPeak(frame), -1);
        DATA_MSGPROT held{(uint32_t)c.code, c.held, {0, 0, 0}};
        frame->CheckPeakSonda(&held);
        // A lower peak after the held one does not replace it.
        DATA_MSGPROT lower{(uint32_t)c.code, c.held - 1, {0, 0, 0}};
        frame->CheckPeakSonda(&lower);
        EXPECT_EQ(CountDownPeak(frame), (int)c.held);
    }
    // Idle passes peaks through; levels are never touched.
    CountDownState(frame) = CDS_IDLE;
    DATA_MSGPROT idle{'P', 100, {0, 0, 0}};
    EXPECT_EQ(frame->CheckPeakSonda(&idle), 100);
    // When idle, the peak is returned as given, and the 1749 held from the XRange case stays.
    EXPECT_EQ(CountDownPeak(frame), 1749);
    CountDownState(frame) = CDS_ENDED;
    DATA_MSGPROT level{'C', 935, {0, 0, 0}};
    frame->CheckPeakSonda(&level);
    // A level code passed while the count is ended keeps its value.
    EXPECT_EQ(level.value, 935u);
}

TEST_F(DrivenFrameTest, EndedCountShowsTheHeldPeakWithTheReceivedLook)
{
    StartDriven("countdown=1\n");
    ClickCountDown(frame);
    // Of these three peaks, 0x739 (1849) is just under the high-range limit 1850 and is held.
    // 0x73A (1850) is the limit and is not held. 0x100 (256 tenths, 25.6 dB) shows as LOW LEV.
    Tick(InstrumentFrames({{'P', 0x739}, {'P', 0x73A}, {'P', 0x100}}), 3);
    EXPECT_EQ(CountDownPeak(frame), 1849);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "LOW LEV");

    // The tick that ends the count already shows the held peak.
    Advance(1000);
    // On the tick that ends the count, a received 93.5 peak is replaced by the held 184.9. The
    // label keeps the low look that 93.5 itself would get, and the gauge reads 99, near the top of
    // 130..185.
    Tick(InstrumentFrame('P', 0x3A7));
    EXPECT_EQ(CountDownState(frame), CDS_ENDED);
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "  184.9");
    ExpectLook(frame->STDbPeak, true);
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 99);
    // The hold affects only the peak row; level messages still show as received.
    Tick(InstrumentFrame('C', 0x3A7));
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
}

TEST_F(DrivenFrameTest, CountEndedWithNothingHeldShowsOutRange)
{
    StartDriven("countdown=1\n");
    ClickCountDown(frame);
    Advance(1000);
    Tick(InstrumentFrame('P', 0x640));
    EXPECT_EQ(CountDownPeak(frame), -1);
    // With nothing held (-1), the end shows "OutRange" with a full gauge and the normal look,
    // whatever peak arrived on that tick.
    EXPECT_EQ(frame->STDbPeak->GetLabel(), "OutRange");
    ExpectLook(frame->STDbPeak, false);
    EXPECT_EQ(frame->DbGaugePeak->GetValue(), 100);
}

} // namespace
