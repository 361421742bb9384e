/*
 * Tests serial port naming and how the port layer behaves over pseudo-terminals. By default COMn
 * resolves to /dev/ttyS(n-1), and an installed resolver can take over single names.
 * VanishingDevice opens COM1 through a symlink to a pty, closes the instrument side so the device
 * vanishes, and then points the link at a new pty. The test clock drives the retries, which come
 * at most once a second. PortWait checks that a wait on a live port ends for input, for a wake
 * descriptor or at its time-out.
 */
#include "platform/kdrport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "kdrdiag.h"
#include "ptylink.h"
#include "serialio.h"

TEST(PortNames, DefaultRuleAndResolver)
{
    const struct {
        const char *name;
        int ok;
        const char *path;
    } cases[] = {
        {"COM1", 1, "/dev/ttyS0"},
        {"COM12", 1, "/dev/ttyS11"},
        {"COM255", 1, "/dev/ttyS254"},
        {"COM0", 0, ""},
        {"COMx", 0, ""},
        {"COM1a", 0, ""},
        {"LPT1", 0, ""},
        {"COM", 0, ""},
    };
    for (const auto &c : cases) {
        // The buffer starts empty, so it stays a valid string when resolution fails.
        char path[64] = "";
        EXPECT_EQ(KDRResolvePortName(c.name, path, sizeof path), c.ok) << c.name;
        if (c.ok) {
            EXPECT_STREQ(path, c.path) << c.name;
        }
    }
    // The resolver handles only COM2; returning 0 for other names lets them fall back to the
    // default rule, as COM3 shows.
    KDRSetPortResolver(
        [](const char *name, char *path, size_t size, void *) {
            if (strcmp(name, "COM2") != 0)
                return 0;
            snprintf(path, size, "/dev/ttyUSB0");
            return 1;
        },
        nullptr);
    char path[64];
    EXPECT_EQ(KDRResolvePortName("COM2", path, sizeof path), 1);
    EXPECT_STREQ(path, "/dev/ttyUSB0");
    EXPECT_EQ(KDRResolvePortName("COM3", path, sizeof path), 1);
    EXPECT_STREQ(path, "/dev/ttyS2");
    // Removing the resolver keeps it from changing later tests.
    KDRSetPortResolver(nullptr, nullptr);
}

// ======================================================================
// A device that vanishes while the link is open, and comes back.
// ======================================================================

class VanishingDevice : public PtyLink {
protected:
    void SetUp() override
    {
        PtyLink::SetUp();
        char tmpl[] = "/tmp/devlink-port-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // COM1 reaches the pty through this symlink, so a test can move the name to a new pty
        // while the link stays open.
        link = dir + "/tty";
        PointLinkAt(pty.slavePath());
        PortPaths()["COM1"] = link;
        SetupPcCom("1", "115200");
        ASSERT_EQ(StartHostCommunication(), 1);
        // The serial block is kept so its descriptor can be used directly and compared after a
        // reopen.
        block = static_cast<KDRW32SerialData *>(hDevice1.devData);
    }
    void TearDown() override
    {
        EndHostCommunication();
        // The link and any leftover temporary link are removed first, since rmdir needs an empty
        // folder.
        unlink(link.c_str());
        unlink((link + ".new").c_str());
        rmdir(dir.c_str());
        PtyLink::TearDown();
    }
    // Swaps the symlink in one step, as udev does for a replugged adapter.
    void PointLinkAt(const std::string &target)
    {
        // rename replaces the link in one step, so a reopen finds either the old target or the new
        // one, never a missing link.
        const std::string tmp = link + ".new";
        ASSERT_EQ(symlink(target.c_str(), tmp.c_str()), 0);
        ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0);
    }
    std::vector<DATA_MSGPROT> ReadAndCollect()
    {
        // Reads once, then collects at most 20 records.
        EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
        DATA_MSGPROT out[20];
        int n = DevReceive(20, out);
        return std::vector<DATA_MSGPROT>(out, out + n);
    }

    std::string dir, link;
    KDRW32SerialData *block = nullptr;
};

TEST_F(VanishingDevice, ReadsFailWithoutSpinningAndRetryOncePerSecond)
{
    ASSERT_TRUE(pty.write(InstrumentFrame('C', "3A7")));
    ASSERT_TRUE(WaitWaiting(block->hComm.fd, 6));
    ASSERT_EQ(ReadAndCollect().size(), 1u);
    pty.closeMaster();
    // Clearing the log leaves only the calls made after the device vanished.
    PortLog().clear();
    // 50 reads spaced 100 ms apart cover 4.9 s of test clock from the first read to the last.
    for (int tick = 0; tick < 50; tick++) {
        const std::size_t before = PortLog().size();
        EXPECT_EQ(DevReadData(), KDR_COMM_PORT_READ) << tick;
        // One query, plus at most one attempt to find the device again.
        EXPECT_LE(PortLog().size() - before, 2u) << tick;
        KDRClockAdvance(100);
    }
    // Every failing read makes one query and no read calls.
    EXPECT_EQ(Events(KDR_OP_QUERY).size(), 50u);
    EXPECT_TRUE(Events(KDR_OP_READ).empty());
    // 4.9 s after the device went: looked for at most once a second.
    EXPECT_EQ(Events(KDR_OP_OPEN).size(), 4u);
    // The link still counts as started while the device is missing, and a send fails with a write
    // error.
    EXPECT_EQ(IsStartHostCommunication(), 1);
    DATA_MSGPROT out[20];
    EXPECT_EQ(DevReceive(20, out), 0);
    const uint16_t words[2] = {0x4043, 0x123};
    // 0x4043 is the command word for code 0x43 with bit 14 set.
    EXPECT_EQ(KDRW32Serial_SendReceive(block, 2, words, 0, nullptr), KDR_COMM_PORT_WRITE);
}

TEST_F(VanishingDevice, DeviceBackAtTheSamePathIsReopenedWithItsSettings)
{
    pty.closeMaster();
    EXPECT_EQ(DevReadData(), KDR_COMM_PORT_READ);
    PtyPair replugged;
    ASSERT_TRUE(replugged.open());
    PointLinkAt(replugged.slavePath());
    PortLog().clear();

    // 999 ms after the failure is 1 ms short of the once-a-second retry, so nothing is opened; one
    // more millisecond makes it due.
    KDRClockAdvance(999);
    EXPECT_EQ(DevReadData(), KDR_COMM_PORT_READ);
    EXPECT_TRUE(Events(KDR_OP_OPEN).empty());

    KDRClockAdvance(1);
    EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
    EXPECT_EQ(Events(KDR_OP_OPEN).size(), 1u);
    // The reopen reuses the same data block, so the handle's pointer stays the same.
    EXPECT_EQ(hDevice1.devData, block);
    EXPECT_EQ(IsStartHostCommunication(), 1);

    // Same line settings and the same exclusive lock on the new device.
    termios t{};
    ASSERT_EQ(tcgetattr(block->hComm.fd, &t), 0);
    // The reopened port has 115200 baud, two stop bits and non-canonical input, as before the
    // device vanished.
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & ICANON);
    int other = open(replugged.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // A second descriptor cannot take the exclusive lock, so the reopened port holds it.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    ASSERT_TRUE(replugged.write(InstrumentFrame('p', "2EE")));
    ASSERT_TRUE(WaitWaiting(block->hComm.fd, 6));
    const std::vector<DATA_MSGPROT> got = ReadAndCollect();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, static_cast<uint32_t>('p'));
    // The frame's hex "2EE" is raw 750, exactly the 75 dB lower limit of 'p', which still counts
    // as valid.
    EXPECT_EQ(got[0].value, 750u);
    EXPECT_EQ(SendCommandWord(&hDevice1, 0x43, 0x123), KDR_NO_ERROR);
    // Command 0x43 with argument 0x123 goes out as '@', 'C', "123" and a carriage return.
    EXPECT_EQ(replugged.read(6, 2000), "@C123\r");
}

TEST_F(VanishingDevice, DeviceHeldByAnotherProgramIsNotTakenBack)
{
    pty.closeMaster();
    EXPECT_EQ(DevReadData(), KDR_COMM_PORT_READ);
    PtyPair replugged;
    ASSERT_TRUE(replugged.open());
    PointLinkAt(replugged.slavePath());
    // While another descriptor holds the exclusive lock the retry fails and reads still report a
    // port error; after it closes, the next retry a second later succeeds.
    int holder = open(replugged.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    KDRClockAdvance(1000);
    EXPECT_EQ(DevReadData(), KDR_COMM_PORT_READ);
    close(holder);
    KDRClockAdvance(1000);
    EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
}

TEST_F(VanishingDevice, WaitSleepsUntilTheDevicesTurnAndTakesItBack)
{
    pty.closeMaster();
    // The first wait after the master closes reports input, not failure, and leaves the port
    // marked as vanished.
    EXPECT_EQ(KDRPortWaitInput(&block->hComm, 5000, -1), KDR_WAIT_INPUT);
    EXPECT_TRUE(KDRPortVanished(&block->hComm));

    // Not its turn yet (the test clock stands still): one sleep, no open.
    PortLog().clear();
    // With the clock standing still no retry is due, so the wait sleeps its full 200 ms once and
    // opens nothing.
    EXPECT_EQ(KDRPortWaitInput(&block->hComm, 200, -1), KDR_WAIT_TIMEOUT);
    EXPECT_EQ(Sizes(KDR_OP_WAIT), std::vector<uint32_t>{200});
    EXPECT_TRUE(Events(KDR_OP_OPEN).empty());

    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    // A readable wake descriptor ends the wait even while the device is missing.
    EXPECT_EQ(KDRPortWaitInput(&block->hComm, 5000, wake[0]), KDR_WAIT_WAKE);
    close(wake[0]);
    close(wake[1]);

    PtyPair replugged;
    ASSERT_TRUE(replugged.open());
    PointLinkAt(replugged.slavePath());
    // After one second of test clock the retry is due, so the next wait reopens the device and
    // reports input.
    KDRClockAdvance(1000);
    PortLog().clear();
    EXPECT_EQ(KDRPortWaitInput(&block->hComm, 5000, -1), KDR_WAIT_INPUT);
    EXPECT_EQ(Events(KDR_OP_OPEN).size(), 1u);
    EXPECT_FALSE(KDRPortVanished(&block->hComm));
    ASSERT_TRUE(replugged.write(InstrumentFrame('C', "3A7")));
    EXPECT_EQ(KDRW32Serial_WaitData(block, 5000, -1), KDR_WAIT_INPUT);
    EXPECT_EQ(ReadAndCollect().size(), 1u);
}

// ======================================================================
// Waiting for input on a live port.
// ======================================================================

class PortWait : public PtyLink {
protected:
    void SetUp() override
    {
        PtyLink::SetUp();
        KDRPortInit(&port);
        ASSERT_EQ(KDRPortOpen(&port, "COM1"), 1);
        ASSERT_EQ(pipe(wake), 0);
    }
    void TearDown() override
    {
        KDRPortClose(&port);
        close(wake[0]);
        close(wake[1]);
        PtyLink::TearDown();
    }
    KDRCOMM port;
    int wake[2] = {-1, -1};
};

TEST_F(PortWait, EndsForInputForTheWakeDescriptorOrAtTheTimeOut)
{
    // Nothing is pending, so the wait sleeps the full 50 ms once and times out.
    EXPECT_EQ(KDRPortWaitInput(&port, 50, wake[0]), KDR_WAIT_TIMEOUT);
    EXPECT_EQ(Sizes(KDR_OP_WAIT), std::vector<uint32_t>{50});

    // Bytes that arrive while it sleeps end the wait.
    std::thread instrument([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.write(InstrumentFrame('C', "3A7"));
    });
    EXPECT_EQ(KDRPortWaitInput(&port, 30000, wake[0]), KDR_WAIT_INPUT);
    instrument.join();
    // Waiting does not consume data, so a zero time-out still sees the unread frame.
    EXPECT_EQ(KDRPortWaitInput(&port, 0, -1), KDR_WAIT_INPUT); // still unread

    ASSERT_EQ(write(wake[1], "x", 1), 1);
    // The frame is still unread, yet the expected result is a wake, so a ready wake descriptor
    // wins over pending input.
    EXPECT_EQ(KDRPortWaitInput(&port, 30000, wake[0]), KDR_WAIT_WAKE);

    KDRCOMM closed;
    KDRPortInit(&closed);
    // An initialised but unopened port, or a null pointer, makes the wait fail; Vanished on null
    // reports 0.
    EXPECT_EQ(KDRPortWaitInput(&closed, 10, -1), KDR_WAIT_FAILED);
    EXPECT_EQ(KDRPortWaitInput(nullptr, 10, -1), KDR_WAIT_FAILED);
    EXPECT_EQ(KDRW32Serial_WaitData(nullptr, 10, -1), KDR_WAIT_FAILED);
    EXPECT_EQ(KDRW32Serial_Vanished(nullptr), 0);
}
