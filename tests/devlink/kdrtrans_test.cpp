/*
 * Tests the transport layer: building command words, calls on a handle without a device, and a
 * round trip through a serial device set up over the pty.
 */
#include "kdrtrans.h"

#include <gtest/gtest.h>

#include "kdrdiag.h"
#include "kdrwser.h"
#include "ptylink.h"

TEST(Transport, BuildCommandSetsBit14Only)
{
    const struct {
        // BuildCommand sets bit 14 and keeps the code's other bits while ignoring the device
        // address: 0x8001 becomes 0xC001, 0x4043 is unchanged, and address 9 has no effect.
        uint16_t code, devAddr, word;
    } cases[] = {{0x43, 0, 0x4043},
                 {0x00, 9, 0x4000},
                 {0xFF, 1, 0x40FF},
                 {0x4043, 0, 0x4043},
                 {0x8001, 0, 0xC001}};
    for (const auto &c : cases)
        EXPECT_EQ(BuildCommand(c.code, c.devAddr), c.word) << c.code;
}

TEST(Transport, HandleWithoutDevice)
{
    // A zero-initialised handle has no device data, so calls report not connected or receive
    // nothing; a null handle reports not connected too.
    tagKDRDeviceHandle empty{};
    DATA_MSGPROT out[2];
    EXPECT_EQ(KDRReadData(&empty), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRReceive(&empty, 2, out), 0);
    EXPECT_EQ(SendCommandWord(&empty, 0x43, 1), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRReadData(nullptr), KDR_NOT_CONNECTED);
}

class TransportLink : public PtyLink {
protected:
    void TearDown() override
    {
        KDRW32Serial_Close(handle.devData);
        PtyLink::TearDown();
    }
    tagKDRDeviceHandle handle{};
};

TEST_F(TransportLink, CallsGoThroughTheHandle)
{
    ASSERT_EQ(KDRSetupDevInteface_Serial(&handle, 3, 1), KDR_NO_ERROR);
    EXPECT_EQ(SendCommandWord(&handle, 0x43, 0x123), KDR_NO_ERROR);
    // The command reaches the instrument side as the six bytes "@C123\r".
    EXPECT_EQ(pty.read(6, 2000), "@C123\r");

    auto *block = static_cast<KDRW32SerialData *>(handle.devData);
    ASSERT_TRUE(pty.write(InstrumentFrame('m', "0F0")));
    ASSERT_TRUE(WaitWaiting(block->hComm.fd, 6));
    EXPECT_EQ(KDRReadData(&handle), KDR_NO_ERROR);
    DATA_MSGPROT out[4];
    ASSERT_EQ(KDRReceive(&handle, 4, out), 1);
    EXPECT_EQ(out[0].code, static_cast<uint32_t>('m'));
    // The frame's hex "0F0" is read back as the value 240 for code 'm'.
    EXPECT_EQ(out[0].value, 240u);
}
