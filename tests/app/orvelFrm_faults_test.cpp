// Faults seen from the window: the instrument pulled mid-stream, its return
// at the same path, and a port held by another program. The tick's work is
// called by hand on the frozen test clock.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <wx/toplevel.h>

#include "guifixture.h"
#include "instrumentframes.h"
#include "kdrutil.h"
#include "platform/kdrport.h"
#include "serialio.h"

namespace {

const wxString kDashes("---------- ");

// Counts the device link's port operations while it lives.
class PortOps {
public:
    PortOps()
    {
        total = 0;
        opens = 0;
        KDRSetPortTrace(Count, nullptr);
    }
    ~PortOps() { KDRSetPortTrace(nullptr, nullptr); }
    static int total;
    static int opens;

private:
    static void Count(KDRPortOp op, uint32_t, uint8_t, void *)
    {
        ++total;
        if (op == KDR_OP_OPEN)
            ++opens;
    }
};

int PortOps::total = 0;
int PortOps::opens = 0;

// The instrument behind a symlink named in "[ports]", as a USB adapter's
// stable name is: a replugged device is a new pty behind the same link.
class PulledInstrumentTest : public DrivenFrameTest {
protected:
    void SetUp() override
    {
        DrivenFrameTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        link = std::string(cwd) + "/ttyMETER";
        ASSERT_TRUE(pty.open());
        PointLinkAt(pty.slavePath());
        KDRClockFreeze(1000000);
        WriteConfig("[serial]\nport=1\nauto_connect=1\n\n[ports]\nCOM1=" + link + "\n");
        ASSERT_NE(StartProgram(), nullptr);
        ASSERT_TRUE(IsStartHostCommunication());
        TickTimer(frame)->Stop();
        Tick(InstrumentFrame('C', 0x3A7));
        ASSERT_EQ(frame->STDbValue->GetLabel(), "   93.5");
    }

    // Swaps the link in one step, as udev does.
    void PointLinkAt(const std::string &target)
    {
        const std::string tmp = link + ".new";
        ASSERT_EQ(symlink(target.c_str(), tmp.c_str()), 0);
        ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0);
    }

    std::string link;
};

TEST_F(PulledInstrumentTest, ReadingsGoToDashesWithoutAnErrorStormOrABusyTick)
{
    pty.closeMaster();
    PortOps ops;
    CapturedOutput output;
    int maxOpsPerTick = 0;
    std::vector<std::string> shown;
    // 6 s of ticks 20 ms apart.
    for (int tick = 1; tick <= 300; tick++) {
        const int before = PortOps::total;
        Advance(20);
        frame->ManagerMacchinaStati();
        maxOpsPerTick = std::max(maxOpsPerTick, PortOps::total - before);
        if (tick == 100 || tick == 101)
            shown.push_back(frame->STDbValue->GetLabel().ToStdString());
    }
    const std::string written = output.Text();

    EXPECT_EQ(written, "");
    // One query a tick, and at most one look for the device besides.
    EXPECT_LE(maxOpsPerTick, 2);
    EXPECT_LE(PortOps::opens, 6);
    // Silent for 2000 ms: still the last reading; for 2020 ms: dashes.
    EXPECT_EQ(shown, (std::vector<std::string>{"   93.5", kDashes.ToStdString()}));
    EXPECT_EQ(frame->STDbValue->GetLabel(), kDashes);
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 0);
    EXPECT_TRUE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
}

TEST_F(PulledInstrumentTest, RepluggedDeviceReadsAgainWithoutAClick)
{
    pty.closeMaster();
    Advance(20);
    Tick();
    PtyPair replugged;
    ASSERT_TRUE(replugged.open());
    PointLinkAt(replugged.slavePath());

    // Looked for again at most once a second after it went.
    Advance(1000);
    Tick();
    Queue(InstrumentFrame('c', 0x3E8), 1, &replugged);
    Tick();
    EXPECT_EQ(frame->STDbValue->GetLabel(), "  100.0");
    EXPECT_EQ(frame->STDbType->GetLabel(), "LOW: 75..130 db");
    EXPECT_TRUE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
}

// A device that vanishes ends the measurement's held level at once, through
// the acquisition, rather than after the silence's 2000 ms.
TEST_F(PulledInstrumentTest, VanishedDeviceEndsTheMeasuredLevelAtOnce)
{
    Reading level;
    ASSERT_TRUE(Run(frame).Session().latestLevel(&level));
    ASSERT_TRUE(Run(frame).Session().levelHeld(level.timeMs));
    pty.closeMaster();
    for (int tick = 0; tick < 10 && !KDRW32Serial_Vanished(hDevice1.devData); tick++) {
        Advance(20);
        Tick();
    }
    ASSERT_TRUE(KDRW32Serial_Vanished(hDevice1.devData));
    EXPECT_FALSE(Run(frame).Session().levelHeld(level.timeMs));
}

// ----------------------------------------------------------------------------

using BusyPortTest = FrameTest;

TEST_F(BusyPortTest, PortHeldByAnotherProgramStartsNothingAndDisturbsNoOne)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    const int holder = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(holder, &before), 0);

    WriteConfig("[ports]\nCOM1=" + pty.slavePath() + "\n");
    ASSERT_NE(StartProgram(), nullptr);
    const wxBitmap own = frame->BtBmpStartComm->GetBitmapLabel();
    frame->STDbValue->SetLabel("   93.5");
    frame->DbGaugeVal->SetValue(40);
    const size_t windows = wxTopLevelWindows.GetCount();

    CapturedOutput output;
    Click(frame->BtBmpStartComm);
    wxYield();
    EXPECT_EQ(output.Text(), "");

    EXPECT_FALSE(IsStartHostCommunication());
    EXPECT_TRUE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), own));
    EXPECT_FALSE(SameBitmap(frame->BtBmpStartComm->GetBitmapLabel(), BmpCommOn(frame)));
    EXPECT_EQ(frame->STDbValue->GetLabel(), "   93.5");
    EXPECT_EQ(frame->DbGaugeVal->GetValue(), 40);
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);

    // The holder keeps its lock and its line settings.
    const int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    termios after{};
    ASSERT_EQ(tcgetattr(holder, &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    ASSERT_TRUE(pty.write("ok"));
    char got[2] = {};
    EXPECT_TRUE(FrameTest::YieldUntil([&] { return read(holder, got, 2) == 2; }));
    EXPECT_EQ(std::string(got, 2), "ok");
    close(holder);
}

} // namespace
