/*
 * Tests reading conversion and the host layer over the serial driver. A raw value becomes a float
 * reading of raw / 10, with per-code limits: below the lower one the reading is -1 shown as "LOW
 * LEV", and above the upper one it is 4096 shown as "OutRange". The gauge percent is checked
 * alongside. SetupPcCom parses port and rate texts into the globals PortaCom and speed.
 * StartHostCommunication opens hDevice1 from those, DevReadData and DevReceive go through it, and
 * EndHostCommunication closes it.
 */
#include "serialio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "kdrdiag.h"
#include "ptylink.h"

// ======================================================================
// Reading conversion
// ======================================================================

TEST(Conversion, ValuesTextsAndGauges)
{
    // The 'M' 1000 gauge is (100 − 75) / 55 of full scale, about 45.45; for 'c', 102.5 gives 50.
    // 'Z' has no limits, so 935 reads as 93.5.
    const struct {
        char code;
        uint32_t raw;
        float value;
        const char *text;
        float perc;
    } cases[] = {
        {'C', 935, 93.5f, "   93.5", 0.0f},
        {'C', 1850, 185.0f, "  185.0", 100.0f},
        {'C', 1851, 4096.0f, "OutRange", 100.0f},
        {'C', 0, -1.0f, "LOW LEV", 0.0f},
        {'C', 1000, 100.0f, "  100.0", 0.0f},
        {'C', 4095, 4096.0f, "OutRange", 100.0f},
        {'P', 1299, -1.0f, "LOW LEV", 0.0f},
        {'P', 1300, 130.0f, "  130.0", 0.0f},
        {'c', 1025, 102.5f, "  102.5", 50.0f},
        {'c', 1300, 130.0f, "  130.0", 100.0f},
        {'c', 1301, 4096.0f, "OutRange", 100.0f},
        {'c', 1, 0.1f, "    0.1", 0.0f},
        {'p', 749, -1.0f, "LOW LEV", 0.0f},
        {'p', 750, 75.0f, "   75.0", 0.0f},
        {'m', 1500, 150.0f, "  150.0", 100.0f},
        {'m', 1750, 175.0f, "  175.0", 100.0f},
        {'m', 1751, 4096.0f, "OutRange", 100.0f},
        {'M', 740, -1.0f, "LOW LEV", 0.0f},
        {'M', 1000, 100.0f, "  100.0", 25.0f * 100.0f / 55.0f},
        {'P', 0xFFFFFFFFu, 4096.0f, "OutRange", 100.0f},
        {'p', 0xFFFFFFFFu, 4096.0f, "OutRange", 100.0f},
        {'Z', 935, 93.5f, "   93.5", 0.0f},
    };
    for (const auto &c : cases) {
        const DATA_MSGPROT msg = {static_cast<uint32_t>(c.code), c.raw, {0, 0, 0}};
        char buf[9];
        // The reading must match exactly, while the percent is compared to within a few ulps.
        EXPECT_EQ(DataProt2Value(&msg), c.value) << c.code << c.raw;
        EXPECT_STREQ(DataProt2Str(buf, &msg), c.text) << c.code << c.raw;
        EXPECT_FLOAT_EQ(DataProt2Perc(&msg), c.perc) << c.code << c.raw;
    }
}

TEST(Conversion, SinglePrecisionReading)
{
    const DATA_MSGPROT msg = {'C', 1337, {0, 0, 0}};
    // The expected value is the double 133.7 rounded to float, so the reading must land on that
    // same float.
    EXPECT_EQ(DataProt2Value(&msg), static_cast<float>(133.7));
}

// Every reading a label can show reads as the C library formats it.
TEST(Conversion, ReadingTextIsTheLibrarysFormat)
{
    const struct {
        char code;
        uint32_t last;
    } codes[] = {{'C', 4095}, {'P', 4095}, {'c', 4095},  {'p', 4095},
                 {'m', 4095}, {'M', 4095}, {'Z', 200000}};
    // Sweeps every raw value each letter can take and compares in-range readings with snprintf
    // "%#7.1f"; the -1 and 4096 sentinels are skipped.
    for (const auto &c : codes)
        for (uint32_t raw = 0; raw <= c.last; raw++) {
            const DATA_MSGPROT msg = {static_cast<uint32_t>(c.code), raw, {0, 0, 0}};
            const float r = DataProt2Value(&msg);
            if (r < 0.0f || r >= 4096.0f)
                continue;
            char expected[9], buf[9];
            snprintf(expected, sizeof expected, "%#7.1f", r);
            ASSERT_STREQ(DataProt2Str(buf, &msg), expected) << c.code << raw;
        }
}

TEST(Conversion, UnknownCodeWithHugeValueStaysInTheLabelBuffer)
{
    // 0xFFFFFFFF / 10 has far more than seven characters, yet the label must stop at 8 characters
    // and leave buf[9] untouched.
    const DATA_MSGPROT msg = {'Z', 0xFFFFFFFFu, {0, 0, 0}};
    char buf[12];
    memset(buf, '#', sizeof buf);
    DataProt2Str(buf, &msg);
    EXPECT_EQ(strlen(buf), 8u);
    EXPECT_EQ(buf[9], '#');
}

// ======================================================================
// Host layer
// ======================================================================

TEST(HostSettings, PortAndRateTexts)
{
    // Empty, non-numeric, zero or negative port texts give 1, and leading digits count, so "12x"
    // gives 12.
    const struct {
        const char *port;
        long portaCom;
    } ports[] = {{"0", 1}, {"-3", 1}, {"abc", 1}, {"", 1}, {"4", 4}, {"12x", 12}};
    for (const auto &c : ports) {
        SetupPcCom(c.port, "9600");
        EXPECT_EQ(PortaCom, c.portaCom) << c.port;
    }
    // Rates round down to 1200, 2400, 9600, 19200, 57600 or 115200. Anything below 1200, above
    // 115200 or non-numeric gives 57600: "4800" gives 2400, "57599" gives 19200.
    const struct {
        const char *rate;
        long speed;
    } rates[] = {
        {"9600", 9600},    {"4800", 2400},   {"38400", 19200}, {"115200", 115200},
        {"115201", 57600}, {"abc", 57600},   {"1199", 57600},  {"1200", 1200},
        {"2399", 1200},    {"57599", 19200}, {"57600", 57600}, {"115199", 57600},
        {"19200", 19200},  {"-9600", 57600},
    };
    for (const auto &c : rates) {
        SetupPcCom("1", c.rate);
        EXPECT_EQ(speed, c.speed) << c.rate;
    }
}

class HostLink : public PtyLink {
protected:
    // Sets COM1 at 19200 so every test starts from the same settings.
    void SetUp() override
    {
        PtyLink::SetUp();
        SetupPcCom("1", "19200");
    }
    void TearDown() override
    {
        // Ends the link before the base class removes the resolver and trace.
        EndHostCommunication();
        PtyLink::TearDown();
    }
    KDRW32SerialData *Block() { return static_cast<KDRW32SerialData *>(hDevice1.devData); }
    void Send(const std::string &bytes) { ASSERT_TRUE(Publish(Block()->hComm.fd, bytes)); }
};

// Only COM4 is mapped. Start advances the frozen test clock by over 1100 ms. At 115200 the block
// gets parity 0 and stop bits 2, and the device address is 0.
TEST_F(HostLink, StartOpensThePortAtTheRateAndSettles)
{
    PortPaths()["COM4"] = pty.slavePath();
    PortPaths().erase("COM1");
    SetupPcCom("4", "115200");
    const uint32_t before = KDRTickMs();
    ASSERT_EQ(StartHostCommunication(), 1);
    EXPECT_GT(KDRTickMs() - before, 1100u);
    EXPECT_EQ(IsStartHostCommunication(), 1);
    EXPECT_EQ(hDevice1.devAddr, 0);
    EXPECT_EQ(Block()->portNum, 4);
    EXPECT_EQ(Block()->baudRate, 115200u);
    EXPECT_EQ(Block()->parity, 0);
    EXPECT_EQ(Block()->stopBits, 2);
    Send(InstrumentFrame('C', "3A7") + InstrumentFrame('P', "5DC"));
    EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
    DATA_MSGPROT out[20];
    ASSERT_EQ(DevReceive(20, out), 2);
    EXPECT_EQ(out[0].code, 0x43u);
    EXPECT_EQ(out[0].value, 935u);
    EXPECT_EQ(out[1].value, 1500u);
}

// A second Start on an open link discards queued records and parser state.
TEST_F(HostLink, RestartGivesAnEmptyQueue)
{
    SetupPcCom("1", "19200");
    ASSERT_EQ(StartHostCommunication(), 1);
    Send(InstrumentFrame('C', "100") + InstrumentFrame('C', "101"));
    EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
    ASSERT_EQ(StartHostCommunication(), 1);
    EXPECT_EQ(IsStartHostCommunication(), 1);
    DATA_MSGPROT out[20];
    EXPECT_EQ(DevReceive(20, out), 0);
    EXPECT_EQ(Block()->prot.queue.nOverflow, 0u);
    EXPECT_EQ(Block()->prot.state, 0);
    Send(InstrumentFrame('c', "200"));
    EXPECT_EQ(DevReadData(), KDR_NO_ERROR);
    ASSERT_EQ(DevReceive(20, out), 1);
    EXPECT_EQ(out[0].value, 0x200u);
}

// A busy port or an unmapped COM9 both make Start return 0 and leave devData null.
TEST_F(HostLink, FailedStartLeavesTheLinkClosed)
{
    ASSERT_EQ(StartHostCommunication(), 1);
    int holder = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    EndHostCommunication();
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    SetupPcCom("1", "9600");
    EXPECT_EQ(StartHostCommunication(), 0);
    EXPECT_EQ(IsStartHostCommunication(), 0);
    EXPECT_EQ(hDevice1.devData, nullptr);
    close(holder);

    SetupPcCom("9", "9600"); // no device behind COM9 here
    EXPECT_EQ(StartHostCommunication(), 0);
    EXPECT_EQ(IsStartHostCommunication(), 0);
    EXPECT_EQ(hDevice1.devData, nullptr);
}

// On a closed link the calls return without a single logged port operation. After a real start and
// end, the lock is released for other programs.
TEST_F(HostLink, ClosedLinkCallsTouchNothing)
{
    PortLog().clear();
    EXPECT_EQ(EndHostCommunication(), 1);
    EXPECT_EQ(IsStartHostCommunication(), 0);
    EXPECT_EQ(DevReadData(), 0);
    DATA_MSGPROT out[20];
    EXPECT_EQ(DevReceive(20, out), 0);
    EXPECT_TRUE(PortLog().empty());
    // Closing releases the port for other programs.
    ASSERT_EQ(StartHostCommunication(), 1);
    EXPECT_EQ(EndHostCommunication(), 1);
    EXPECT_EQ(hDevice1.devData, nullptr);
    int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}
