/*
 * Tests the serial link to the instrument at two levels: the byte-by-byte frame parser, and the
 * driver around it. The parser turns an '@', a code letter, three hex digits and a carriage return
 * into queued code/value records. The driver opens a pseudo-terminal as the port, sets up the
 * line, reads waiting bytes into the parser and writes command frames. The Parser helper gets its
 * queue initialized before any byte is fed and is drained oldest first. Driver tests run on the
 * PtyLink fixture, where the pty master plays the instrument and a log records each port
 * operation; every test calls Setup before touching the block.
 */
#include "kdrwser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kdrdiag.h"
#include "ptylink.h"

namespace {

// Code/value pair with equality, so whole record vectors can be compared in one EXPECT_EQ; the
// three extra words are checked separately in drain.
struct Rec {
    uint32_t code, value;
    bool operator==(const Rec &o) const { return code == o.code && value == o.value; }
};

// Prints the code in hex and the value in decimal, so a failure shows the letter code, e.g. {0x43,
// 935} for 'C' with 0x3A7.
std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    return os << "{0x" << std::hex << r.code << ", " << std::dec << r.value << "}";
}

// A parser as the device block holds it: zero-filled, queue of 32 records.
struct Parser {
    // The queue must be set up before the first byte; it points into prot.msgStore with
    // KDR_QUEUE_LEN slots of sizeof(DATA_MSGPROT) bytes.
    Parser() { IniQueue(&prot.queue, prot.msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT)); }
    void feed(const std::string &bytes)
    {
        // Going through unsigned char hands bytes above 0x7F to the parser as 128 to 255, not as
        // negative values.
        for (unsigned char ch : bytes)
            ProducerMsgProtocol(&prot, ch);
    }
    std::vector<Rec> drain()
    {
        std::vector<Rec> out;
        // Stops when QueueReadPtr returns null on an empty queue; each record is read and then
        // popped, so the result is in arrival order.
        while (const DATA_MSGPROT *m =
                   static_cast<const DATA_MSGPROT *>(QueueReadPtr(&prot.queue))) {
            // Every record the parser produces must have all three extra words zero.
            EXPECT_EQ(m->extra[0] | m->extra[1] | m->extra[2], 0u);
            out.push_back({m->code, m->value});
            PopQueue(&prot.queue);
        }
        return out;
    }
    // Value-initialized, so the parser starts in state 0, the idle state the tests check for, with
    // an overflow count of zero.
    DATA_PROT prot{};
};

} // namespace

// HexToi maps hex digits of either case to 0 to 15 and anything else to -1, including the
// neighbours of the digit ranges and high bytes. IndiceMsgProtocol gives each known letter its
// position in "CPcpmM".
TEST(Parser, HexToiAndIndex)
{
    EXPECT_EQ(HexToi('0'), 0);
    EXPECT_EQ(HexToi('9'), 9);
    EXPECT_EQ(HexToi('A'), 10);
    EXPECT_EQ(HexToi('f'), 15);
    EXPECT_EQ(HexToi('G'), -1);
    EXPECT_EQ(HexToi('/'), -1);
    EXPECT_EQ(HexToi(static_cast<char>(0xB0)), -1);
    const char letters[] = "CPcpmM";
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(IndiceMsgProtocol(static_cast<unsigned char>(letters[i])), i);
    EXPECT_EQ(IndiceMsgProtocol('Z'), -1);
    // 0x143 has 'C' as its low byte, so a -1 here shows the whole int is looked up and not just
    // its low byte.
    EXPECT_EQ(IndiceMsgProtocol(0x143), -1);
}

TEST(Parser, Cases)
{
    // Each case is fed to a fresh parser. The values are the three digits read as hex: "3A7" is
    // 3·256 + 10·16 + 7 = 935. A new '@' restarts the frame, so 200 '@' then one frame still give
    // one record. A fourth digit where the CR belongs drops the frame, and the parser is ready for
    // the next '@'.
    const struct {
        const char *name;
        std::string bytes;
        std::vector<Rec> want;
    } cases[] = {
        {"plain", InstrumentFrame('C', "3A7"), {{0x43, 935}}},
        {"lower-case digits", InstrumentFrame('p', "0ff"), {{0x70, 255}}},
        {"largest value", InstrumentFrame('M', "FFF"), {{0x4D, 4095}}},
        {"every code",
         InstrumentFrame('C', "001") + InstrumentFrame('P', "002") + InstrumentFrame('c', "003") +
             InstrumentFrame('p', "004") + InstrumentFrame('m', "005") +
             InstrumentFrame('M', "006"),
         {{'C', 1}, {'P', 2}, {'c', 3}, {'p', 4}, {'m', 5}, {'M', 6}}},
        {"second @ drops the first", "@C12" + InstrumentFrame('C', "345"), {{0x43, 0x345}}},
        {"bad digit, then a good message",
         InstrumentFrame('C', "1G3") + InstrumentFrame('c', "123"),
         {{'c', 0x123}}},
        {"wrong terminator", "@C123X", {}},
        {"line feed for carriage return", "@C123\n", {}},
        {"unknown letter", InstrumentFrame('Z', "123"), {}},
        {"unknown letter, then digits and CR are not a message",
         "@Z12345" + std::string("C456\r"),
         {}},
        {"unknown letter, then a message",
         InstrumentFrame('Z', "123") + InstrumentFrame('P', "7D0"),
         {{'P', 2000}}},
        {"@ then CR", "@\r123\r", {}},
        {"noise between messages",
         "\n \x01xyz" + InstrumentFrame('m', "010") + "\r\n\t" + InstrumentFrame('M', "020"),
         {{'m', 16}, {'M', 32}}},
        {"binary bytes",
         std::string("\x00\x80\xFF@\xC3"
                     "123\r",
                     9) +
             InstrumentFrame('C', "00A"),
         {{'C', 10}}},
        {"@ storm", std::string(200, '@') + InstrumentFrame('C', "100"), {{'C', 256}}},
        {"overlong message", "@C1234\r" + InstrumentFrame('C', "002"), {{'C', 2}}},
        {"digit where the CR belongs is dropped silently",
         "@C1234" + InstrumentFrame('C', "003"),
         {{'C', 3}}},
    };
    // A fresh parser per case, so no case inherits state. No case may fill the queue, so nOverflow
    // must stay zero.
    for (const auto &c : cases) {
        Parser p;
        p.feed(c.bytes);
        EXPECT_EQ(p.drain(), c.want) << c.name;
        EXPECT_EQ(p.prot.queue.nOverflow, 0u) << c.name;
    }
}

// After "@Z" the parser stays in state 1 through "Z12345" and only drops to idle on the next
// character. This is why "@Z12345C456\r" in the Cases table gives no record: the 'C' arrives as
// that character and is swallowed.
TEST(Parser, UnknownLetterIdleFromSixthCharacter)
{
    Parser p;
    p.feed("@Z12345");
    EXPECT_EQ(p.prot.state, 1);
    p.feed("6");
    EXPECT_EQ(p.prot.state, 0);
}

// Feeding the stream in three pieces must give the same five records as one feed, which shows that
// parser state carries across feed calls. The five are C, P, p, m and M; "1G3" and 'Z' are
// dropped. The second cut steps by 5 to keep the number of runs down.
TEST(Parser, StreamSplitAtEveryPositionGivesSameRecords)
{
    const std::string stream = "xx" + InstrumentFrame('C', "3A7") + "@P" +
                               InstrumentFrame('P', "5dc") + InstrumentFrame('c', "1G3") + "\n" +
                               InstrumentFrame('p', "2EE") + InstrumentFrame('Z', "111") +
                               InstrumentFrame('m', "000") + InstrumentFrame('M', "fff");
    Parser whole;
    whole.feed(stream);
    const std::vector<Rec> want = whole.drain();
    ASSERT_EQ(want.size(), 5u);
    for (std::size_t cut = 0; cut <= stream.size(); cut++) {
        for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 5) {
            Parser p;
            p.feed(stream.substr(0, cut));
            p.feed(stream.substr(cut, cut2 - cut));
            p.feed(stream.substr(cut2));
            ASSERT_EQ(p.drain(), want) << "cuts at " << cut << " and " << cut2;
        }
    }
}

// 33 frames go into 32 slots. The 33rd is refused, counted once in nOverflow, and the parser is
// back to idle. Values 0 to 31 stay in place. After one pop, a new 'P' frame fits, so the drain
// gives 'C' 1 to 31 and then 'P' 0x777.
TEST(Parser, FullQueueDropsTheNewMessageAndKeepsTheOld)
{
    Parser p;
    for (int i = 0; i < 33; i++) {
        char hex[4];
        // "%03X" gives three upper-case hex digits, e.g. 31 becomes "01F"; the buffer holds those
        // three characters and the terminator.
        snprintf(hex, sizeof hex, "%03X", i);
        p.feed(InstrumentFrame('C', hex));
    }
    EXPECT_EQ(InUseCount(&p.prot.queue), 32u);
    EXPECT_EQ(p.prot.queue.nOverflow, 1u);
    EXPECT_EQ(p.prot.state, 0);
    DATA_MSGPROT first = *static_cast<DATA_MSGPROT *>(QueueReadPtr(&p.prot.queue));
    EXPECT_EQ(first.value, 0u);
    PopQueue(&p.prot.queue);
    p.feed(InstrumentFrame('P', "777"));
    const std::vector<Rec> got = p.drain();
    ASSERT_EQ(got.size(), 32u);
    for (uint32_t i = 0; i < 31; i++)
        EXPECT_EQ(got[i], (Rec{'C', i + 1}));
    EXPECT_EQ(got[31], (Rec{'P', 0x777}));
    EXPECT_EQ(p.prot.queue.nOverflow, 1u);
}

// Each round feeds a good 'C' frame, an unknown-letter frame with one digit, and a lone '@'. 32
// 'C' records fit and the other 500 − 32 = 468 are refused. Counted refusals rise by one more for
// each of the 469 rounds from the 32nd on.
TEST(Parser, HundredsOfMessagesWithoutReaderStayInsideTheQueue)
{
    Parser p;
    for (int i = 0; i < 500; i++)
        p.feed(InstrumentFrame('C', "123") + InstrumentFrame('Z', "1") + "@");
    EXPECT_EQ(InUseCount(&p.prot.queue), 32u);
    // From the 32nd round on the unknown letter finds the queue full too.
    EXPECT_EQ(p.prot.queue.nOverflow, 468u + 469u);
    EXPECT_EQ(p.drain().size(), 32u);
}

// ======================================================================
// Serial driver against a real pty: the master side plays the instrument.
// ======================================================================

class Driver : public PtyLink {
protected:
    // Closes the driver block first, then resets the allocator hook that one test replaces, then
    // lets the base class remove the trace and resolver and thaw the clock.
    void TearDown() override
    {
        KDRW32Serial_Close(handle.devData);
        KDRSetBlockAlloc(nullptr);
        PtyLink::TearDown();
    }
    // Device address 7; port 1 is mapped by the fixture to the pty slave as "COM1".
    uint16_t Setup(uint8_t port = 1) { return KDRSetupDevInteface_Serial(&handle, 7, port); }
    // The driver's block; stays null when block allocation fails.
    KDRW32SerialData *Block() { return static_cast<KDRW32SerialData *>(handle.devData); }
    // The port's file descriptor, used for tcgetattr and for FIONREAD counts of waiting bytes.
    int Fd() { return Block()->hComm.fd; }
    // The instrument sends bytes and the test waits until they are at the port.
    void Send(const std::string &bytes) { ASSERT_TRUE(Publish(Fd(), bytes)); }
    // The buffer is sized to max, and only the first n records the driver reports are used.
    std::vector<Rec> Collect(int max = 40)
    {
        std::vector<DATA_MSGPROT> out(static_cast<std::size_t>(max));
        int n = KDRW32Serial_Receive(handle.devData, max, out.data());
        std::vector<Rec> recs;
        for (int i = 0; i < n; i++)
            recs.push_back({out[i].code, out[i].value});
        return recs;
    }

    // Zero-initialized; Setup fills it. Tests that close the block themselves null devData, so
    // TearDown then closes a null block, which CallsOnAClosedPort shows is accepted.
    tagKDRDeviceHandle handle{};
};

// Checks four things. The handle gets type 3 and the four driver entry points. The block gets
// 19200 baud, parity 0, stop bits 0 and an empty 32-slot queue of 20-byte records. The terminal is
// raw 8-bit with no flow control, no canonical mode, no echo and INPCK on. The read time-out is
// 100 ms plus 10 ms per byte.
TEST_F(Driver, SetupOpensTheRawLineAndFillsTheHandle)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    EXPECT_EQ(handle.devAddr, 7);
    EXPECT_EQ(handle.devType, 3);
    EXPECT_EQ(handle.pfnSendReceive, KDRW32Serial_SendReceive);
    EXPECT_EQ(handle.pfnReadData, KDRW32Serial_ReadData);
    EXPECT_EQ(handle.pfnReceive, KDRW32Serial_Receive);
    EXPECT_EQ(handle.pfnClose, KDRW32Serial_Close);
    KDRW32SerialData *b = Block();
    EXPECT_EQ(b->portNum, 1);
    EXPECT_EQ(b->protocol, 0);
    EXPECT_EQ(b->baudRate, 19200u);
    EXPECT_EQ(b->parity, 0);
    EXPECT_EQ(b->stopBits, 0);
    EXPECT_TRUE(CodaVuota(&b->prot.queue));
    EXPECT_EQ(b->prot.queue.nElem, 32u);
    EXPECT_EQ(b->prot.queue.elemSize, 20u);
    termios t{};
    ASSERT_EQ(tcgetattr(Fd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & (CSTOPB | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP | ICRNL));
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(b->hComm.readConstMs, 100u);
    EXPECT_EQ(b->hComm.readPerByteMs, 10u);
}

// Each case fails with KDR_INVALID_SERIAL_PORT yet still leaves an allocated block that records
// the port number and has no open port. The block is closed and devData nulled before the next
// case. Port 200 has no map entry, so the resolver declines and the driver's own path rule
// applies.
TEST_F(Driver, PortThatCannotBeOpenedFailsAndLeavesNoPortOpen)
{
    char file[] = "/tmp/devlink-notatty-XXXXXX";
    int tmp = mkstemp(file);
    ASSERT_GE(tmp, 0);
    close(tmp);
    const struct {
        const char *name;
        uint8_t port;
        std::string path;
    } cases[] = {
        {"absent device", 2, "/dev/devlink-no-such-tty"},
        {"not a terminal", 3, file},
        {"default rule to an absent port", 200, ""},
    };
    for (const auto &c : cases) {
        // An empty path means the port is left unmapped.
        if (!c.path.empty())
            PortPaths()["COM" + std::to_string(c.port)] = c.path;
        // Only the failure code is compared, so all three causes give the same
        // KDR_INVALID_SERIAL_PORT.
        EXPECT_EQ(Setup(c.port), KDR_INVALID_SERIAL_PORT) << c.name;
        ASSERT_NE(Block(), nullptr) << c.name;
        EXPECT_FALSE(KDRPortIsOpen(&Block()->hComm)) << c.name;
        EXPECT_EQ(Block()->portNum, c.port) << c.name;
        KDRW32Serial_Close(handle.devData);
        handle.devData = nullptr;
    }
    unlink(file);
}

TEST_F(Driver, PortHeldByAnotherProgramIsBusy)
{
    // Another descriptor on the slave takes an exclusive, non-blocking flock, which makes Setup
    // report the port as busy.
    int holder = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Setup(), KDR_INVALID_SERIAL_PORT);
    EXPECT_FALSE(KDRPortIsOpen(&Block()->hComm));
    KDRW32Serial_Close(handle.devData);
    handle.devData = nullptr;
    close(holder);
    // Once released, the port opens and our lock keeps others out.
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// With an allocator that returns null, Setup fails without a block and no port operation is
// logged. The slave can still be locked afterwards, so nothing opened it.
TEST_F(Driver, AllocationFailureNeverTouchesThePort)
{
    KDRSetBlockAlloc([](size_t) -> void * { return nullptr; });
    EXPECT_EQ(Setup(), KDR_INVALID_SERIAL_PORT);
    EXPECT_EQ(handle.devData, nullptr);
    EXPECT_TRUE(PortLog().empty());
    int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// SetConfig returns 1 when the rate is applied. Rates up to 19200 keep stop bits 0, while 57600
// and 115200 give 2 with CSTOPB set. The refused 57599 still stores baudRate and stop bits 0, but
// the terminal keeps B115200 from the case before, so the order of the cases matters.
TEST_F(Driver, StopBitsFollowTheRate)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    const struct {
        uint32_t rate;
        int applied;
        uint8_t stopBits;
        speed_t speed;
    } cases[] = {
        {1200, 1, 0, B1200},
        {9600, 1, 0, B9600},
        {19200, 1, 0, B19200},
        {57600, 1, 2, B57600},
        {115200, 1, 2, B115200},
        {57599, 0, 0, B115200}, // no such rate here: refused, the port keeps its last one
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KDRW32Serial_SetConfig(Block(), c.rate, 0), c.applied) << c.rate;
        EXPECT_EQ(Block()->baudRate, c.rate);
        EXPECT_EQ(Block()->stopBits, c.stopBits) << c.rate;
        termios t{};
        ASSERT_EQ(tcgetattr(Fd(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate;
        if (c.applied) {
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2) << c.rate;
        }
    }
}

// SetLine applies parity and stop bits exactly as given, not derived from the rate: 115200 here
// keeps stop bits 0, unlike SetConfig. The values are stored both in the block and in hComm.
// Parity is checked in the SETLINE trace event.
TEST_F(Driver, LineGivenWholeKeepsItsParityAndStopBits)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    const struct {
        uint32_t rate;
        uint8_t parity, stopBits;
    } cases[] = {{9600, 1, 2}, {115200, 2, 0}, {19200, 0, 2}};
    for (const auto &c : cases) {
        // Cleared per case so exactly one SETLINE event belongs to this call.
        PortLog().clear();
        ASSERT_EQ(KDRW32Serial_SetLine(Block(), c.rate, c.parity, c.stopBits), 1) << c.rate;
        EXPECT_EQ(Block()->parity, c.parity);
        EXPECT_EQ(Block()->stopBits, c.stopBits);
        // What a device that comes back is given again.
        EXPECT_EQ(Block()->hComm.parity, c.parity);
        EXPECT_EQ(Block()->hComm.stopBits, c.stopBits);
        // A pty drops parity bits from its settings: see it through the seam.
        ASSERT_EQ(Events(KDR_OP_SETLINE).size(), 1u);
        EXPECT_EQ(Events(KDR_OP_SETLINE)[0].parity, c.parity);
        termios t{};
        ASSERT_EQ(tcgetattr(Fd(), &t), 0);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2) << c.rate;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
}

// ReadData takes the waiting bytes in reads of at most 40: 100 bytes give reads of 40, 40 and 20,
// and nothing waiting gives no read at all. The stream is whole 6-byte 'c' frames padded with
// '\n', which the parser ignores; 100 bytes are 16 frames plus 4 newlines.
TEST_F(Driver, WaitingBytesAreReadInChunksOfFortyAndParsed)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    const struct {
        int bytes;
        std::vector<uint32_t> reads;
    } cases[] = {{100, {40, 40, 20}}, {80, {40, 40}}, {6, {6}}, {0, {}}};
    // Runs on across cases, so each case expects only its own new values.
    uint32_t value = 0;
    for (const auto &c : cases) {
        std::string stream;
        std::vector<Rec> want;
        while (static_cast<int>(stream.size()) + 6 <= c.bytes) {
            stream += InstrumentFrame('c', ++value);
            want.push_back({'c', value});
        }
        stream.append(static_cast<std::size_t>(c.bytes) - stream.size(), '\n');
        if (!stream.empty())
            Send(stream);
        // Cleared after Send, so only the reads made by ReadData are counted.
        PortLog().clear();
        EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR) << c.bytes;
        EXPECT_EQ(Sizes(KDR_OP_READ), c.reads) << c.bytes;
        EXPECT_EQ(Collect(), want) << c.bytes;
    }
}

// "@C1" leaves the parser in the middle of a frame. The next ReadData completes it as 0x123, since
// parser state lives in the block between calls.
TEST_F(Driver, MessageSplitAcrossTwoReadsIsCompleted)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    Send("@C1");
    EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    EXPECT_TRUE(Collect().empty());
    Send("23\r");
    EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    EXPECT_EQ(Collect(), (std::vector<Rec>{{'C', 0x123}}));
}

// A reader that is late must not cost messages the port still holds: the
// driver takes only what the receive queue has room for and leaves the rest
// waiting at the port for the next call.
TEST_F(Driver, LateReaderLosesNothingThePortStillHolds)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    std::string stream;
    // 45 frames of 6 bytes, 270 bytes in all, with 'C' for even values and 'P' for odd ones.
    for (int i = 0; i < 45; i++) {
        stream += InstrumentFrame(i % 2 ? 'P' : 'C', i);
    }
    Send(stream);

    EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    EXPECT_EQ(InUseCount(&Block()->prot.queue), 31u); // 187 bytes: 31 messages and an '@'
    // With one slot free, one byte a call until the 32nd message is in.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    // The five single-byte reads supply the letter, three digits and CR that follow the '@'
    // already taken.
    EXPECT_EQ(InUseCount(&Block()->prot.queue), 32u);
    PortLog().clear();
    // With the queue full, ReadData still succeeds but makes no read, leaving 270 − 192 = 78 bytes
    // at the port.
    EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    EXPECT_TRUE(Sizes(KDR_OP_READ).empty());
    int waiting = 0;
    ioctl(Fd(), FIONREAD, &waiting);
    EXPECT_EQ(waiting, 270 - 32 * 6);

    std::vector<Rec> got = Collect(20);
    // Stops once a read leaves the queue empty or ReadData fails. All 45 records must come out in
    // order with no overflow.
    while (KDRW32Serial_ReadData(Block()) == KDR_NO_ERROR && InUseCount(&Block()->prot.queue) > 0) {
        const std::vector<Rec> more = Collect(20);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 45u);
    for (uint32_t i = 0; i < 45; i++)
        EXPECT_EQ(got[i], (Rec{uint32_t(i % 2 ? 'P' : 'C'), i}));
    EXPECT_EQ(Block()->prot.queue.nOverflow, 0u);
}

// Frames go straight into the block's parser. The decimal strings "100" to "124" are read as hex,
// so value 0x119 is the twentieth. Receive copies the 20 oldest, and a max of 0 copies none. Three
// more frames then make 8, starting at 0x120.
TEST_F(Driver, ReceiveCopiesAtMostMaxOldestFirst)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    for (int i = 0; i < 25; i++)
        for (unsigned char ch : InstrumentFrame('P', std::to_string(100 + i).c_str()))
            ProducerMsgProtocol(&Block()->prot, ch);
    DATA_MSGPROT out[20];
    EXPECT_EQ(KDRW32Serial_Receive(Block(), 20, out), 20);
    EXPECT_EQ(out[0].value, 0x100u);
    EXPECT_EQ(out[19].value, 0x119u);
    EXPECT_EQ(InUseCount(&Block()->prot.queue), 5u);
    EXPECT_EQ(KDRW32Serial_Receive(Block(), 0, out), 0);
    for (unsigned char ch :
         InstrumentFrame('p', "001") + InstrumentFrame('p', "002") + InstrumentFrame('p', "003"))
        ProducerMsgProtocol(&Block()->prot, ch);
    const std::vector<Rec> rest = Collect(20);
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest[0], (Rec{'P', 0x120}));
    EXPECT_EQ(rest[7], (Rec{'p', 3}));
}

// When the first word's high byte is 0x40, it goes out as '@' and its low byte, so 0x4043 gives
// "@C"; 0x1234 gives the bytes 0x12 0x34. Each later word is three upper-case hex digits of its
// low 12 bits, and a CR ends the frame. A count of 0 still sends the first word.
TEST_F(Driver, CommandFramesSeenByTheInstrument)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    const struct {
        const char *name;
        std::vector<uint16_t> words;
        uint8_t count;
        std::string bytes;
    } cases[] = {
        {"command and value", {0x4043, 0x123}, 2, "@C123\r"},
        {"top four bits are lost", {0x4043, 0xF123}, 2, "@C123\r"},
        {"upper-case digits", {0x4050, 0xabc}, 2, "@PABC\r"},
        {"single word", {0x1234}, 1, "\x12\x34\r"},
        {"count 0 still sends the first word", {0x4041}, 0, "@A\r"},
        {"three words", {0x4070, 0x001, 0xFFF}, 3, "@p001FFF\r"},
    };
    for (const auto &c : cases) {
        // A receive count of 0 and a null buffer: no reply is asked for.
        EXPECT_EQ(KDRW32Serial_SendReceive(Block(), c.count, c.words.data(), 0, nullptr),
                  KDR_NO_ERROR);
        EXPECT_EQ(pty.read(c.bytes.size(), 2000), c.bytes) << c.name;
    }
    // The largest count a caller can pass fits the frame buffer.
    std::vector<uint16_t> many(255, 0x0A5);
    EXPECT_EQ(KDRW32Serial_SendReceive(Block(), 255, many.data(), 0, nullptr), KDR_NO_ERROR);
    // 255 words give 2 bytes for the first word, 254 × 3 digits and the CR: 2 + 762 + 1 = 765.
    const std::string got = pty.read(2 + 3 * 254 + 1, 2000);
    ASSERT_EQ(got.size(), 765u);
    EXPECT_EQ(got.substr(0, 5), std::string("\x00\xA5"
                                            "0A5",
                                            5));
    EXPECT_EQ(got.back(), '\r');
}

// A frame left waiting at the port is gone after a send, so the next ReadData finds nothing to
// parse.
TEST_F(Driver, SendDiscardsUnreadInput)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    Send(InstrumentFrame('C', "111"));
    const uint16_t words[2] = {0x4043, 0x222};
    EXPECT_EQ(KDRW32Serial_SendReceive(Block(), 2, words, 0, nullptr), KDR_NO_ERROR);
    EXPECT_EQ(KDRW32Serial_ReadData(Block()), KDR_NO_ERROR);
    EXPECT_TRUE(Collect().empty());
}

// With protocol 2 the first byte is written alone with parity 3 and the other 5 with parity 4,
// each write drained, and the block keeps parity 4. Protocol 0 sets parity back to 0, and the
// frame goes out in one write.
TEST_F(Driver, MarkSpaceModeSendsFirstByteWithMarkParity)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    KDRW32Serial_SetProtocol(Block(), 2);
    EXPECT_EQ(Block()->protocol, 2);
    PortLog().clear();
    const uint16_t words[2] = {0x4043, 0x123};
    EXPECT_EQ(KDRW32Serial_SendReceive(Block(), 2, words, 0, nullptr), KDR_NO_ERROR);
    EXPECT_EQ(pty.read(6, 2000), "@C123\r");
    const std::vector<PortEvent> writes = Events(KDR_OP_WRITE);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size, 1u);
    EXPECT_EQ(writes[0].parity, 3);
    EXPECT_EQ(writes[1].size, 5u);
    EXPECT_EQ(writes[1].parity, 4);
    EXPECT_EQ(Events(KDR_OP_DRAIN).size(), 2u);
    EXPECT_EQ(Block()->parity, 4);
    KDRW32Serial_SetProtocol(Block(), 0);
    EXPECT_EQ(Block()->parity, 0);
    PortLog().clear();
    EXPECT_EQ(KDRW32Serial_SendReceive(Block(), 2, words, 0, nullptr), KDR_NO_ERROR);
    EXPECT_EQ(pty.read(6, 2000), "@C123\r");
    ASSERT_EQ(Events(KDR_OP_WRITE).size(), 1u);
    EXPECT_EQ(Events(KDR_OP_WRITE)[0].parity, 0);
}

// WriteByte 0x5A arrives at the instrument as 'Z'. ReadByte returns one waiting byte.
TEST_F(Driver, SingleByteReadAndWrite)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    EXPECT_EQ(KDRW32Serial_WriteByte(Block(), 0x5A), KDR_NO_ERROR);
    EXPECT_EQ(pty.read(1, 2000), "Z");
    ASSERT_TRUE(pty.write("q"));
    uint8_t got = 0;
    EXPECT_EQ(KDRW32Serial_ReadByte(Block(), &got), KDR_NO_ERROR);
    EXPECT_EQ(got, 'q');
    // Nothing arrives within the read time-out: a failed read.
    EXPECT_EQ(KDRW32Serial_ReadByte(Block(), &got), KDR_COMM_PORT_READ);
}

// The block outlives its closed port. ReadData, SendReceive and FlushRecv report KDR_NOT_CONNECTED
// and SetTimeout returns 0. SetConfig returns 0 but still records 57600 and stop bits 2. The byte
// calls give the port read and write errors.
TEST_F(Driver, CallsOnAClosedPort)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    KDRPortClose(&Block()->hComm);
    KDRW32SerialData *b = Block();
    const uint16_t words[2] = {0x4043, 0x123};
    uint8_t byte = 0;
    EXPECT_EQ(KDRW32Serial_ReadData(b), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRW32Serial_SendReceive(b, 2, words, 0, nullptr), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRW32Serial_FlushRecv(b), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRW32Serial_SetTimeout(b, 50), 0);
    EXPECT_EQ(KDRW32Serial_SetConfig(b, 57600, 0), 0);
    EXPECT_EQ(b->baudRate, 57600u);
    EXPECT_EQ(b->stopBits, 2);
    EXPECT_EQ(KDRW32Serial_WriteByte(b, 1), KDR_COMM_PORT_WRITE);
    EXPECT_EQ(KDRW32Serial_ReadByte(b, &byte), KDR_COMM_PORT_READ);
    // A missing block is the same as a closed port.
    DATA_MSGPROT out[1];
    // A null block gives the same not-connected codes, Receive copies nothing, and Close returns.
    EXPECT_EQ(KDRW32Serial_ReadData(nullptr), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRW32Serial_SendReceive(nullptr, 2, words, 0, nullptr), KDR_NOT_CONNECTED);
    EXPECT_EQ(KDRW32Serial_Receive(nullptr, 1, out), 0);
    KDRW32Serial_Close(nullptr);
}

// SetTimeout returns nonzero on success and changes only the constant part; the 10 ms per byte
// stays.
TEST_F(Driver, SetTimeoutReplacesTheConstant)
{
    ASSERT_EQ(Setup(), KDR_NO_ERROR);
    EXPECT_NE(KDRW32Serial_SetTimeout(Block(), 250), 0);
    EXPECT_EQ(Block()->hComm.readConstMs, 250u);
    EXPECT_EQ(Block()->hComm.readPerByteMs, 10u);
}
