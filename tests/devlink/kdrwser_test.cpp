#include "kdrwser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Rec {
    uint32_t code, value;
    bool operator==(const Rec &o) const { return code == o.code && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    return os << "{0x" << std::hex << r.code << ", " << std::dec << r.value << "}";
}

// A parser as the device block holds it: zero-filled, queue of 32 records.
struct Parser {
    Parser() { IniQueue(&prot.queue, prot.msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT)); }
    void feed(const std::string &bytes)
    {
        for (unsigned char ch : bytes)
            ProducerMsgProtocol(&prot, ch);
    }
    std::vector<Rec> drain()
    {
        std::vector<Rec> out;
        while (const DATA_MSGPROT *m = static_cast<const DATA_MSGPROT *>(QueueReadPtr(&prot.queue))) {
            EXPECT_EQ(m->extra[0] | m->extra[1] | m->extra[2], 0u);
            out.push_back({m->code, m->value});
            PopQueue(&prot.queue);
        }
        return out;
    }
    DATA_PROT prot{};
};

std::string msg(char code, const char *hex) { return std::string("@") + code + hex + "\r"; }

} // namespace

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
    EXPECT_EQ(IndiceMsgProtocol(0x143), -1);
}

TEST(Parser, Cases)
{
    const struct {
        const char *name;
        std::string bytes;
        std::vector<Rec> want;
    } cases[] = {
        {"plain", msg('C', "3A7"), {{0x43, 935}}},
        {"lower-case digits", msg('p', "0ff"), {{0x70, 255}}},
        {"largest value", msg('M', "FFF"), {{0x4D, 4095}}},
        {"every code", msg('C', "001") + msg('P', "002") + msg('c', "003") + msg('p', "004") +
                           msg('m', "005") + msg('M', "006"),
         {{'C', 1}, {'P', 2}, {'c', 3}, {'p', 4}, {'m', 5}, {'M', 6}}},
        {"second @ drops the first", "@C12" + msg('C', "345"), {{0x43, 0x345}}},
        {"bad digit, then a good message", msg('C', "1G3") + msg('c', "123"), {{'c', 0x123}}},
        {"wrong terminator", "@C123X", {}},
        {"line feed for carriage return", "@C123\n", {}},
        {"unknown letter", msg('Z', "123"), {}},
        {"unknown letter, then digits and CR are not a message", "@Z12345" + std::string("C456\r"), {}},
        {"unknown letter, then a message", msg('Z', "123") + msg('P', "7D0"), {{'P', 2000}}},
        {"@ then CR", "@\r123\r", {}},
        {"noise between messages", "\n \x01xyz" + msg('m', "010") + "\r\n\t" + msg('M', "020"),
         {{'m', 16}, {'M', 32}}},
        {"binary bytes", std::string("\x00\x80\xFF@\xC3" "123\r", 9) + msg('C', "00A"), {{'C', 10}}},
        {"@ storm", std::string(200, '@') + msg('C', "100"), {{'C', 256}}},
        {"overlong message", "@C1234\r" + msg('C', "002"), {{'C', 2}}},
        {"digit where the CR belongs is dropped silently", "@C1234" + msg('C', "003"), {{'C', 3}}},
    };
    for (const auto &c : cases) {
        Parser p;
        p.feed(c.bytes);
        EXPECT_EQ(p.drain(), c.want) << c.name;
        EXPECT_EQ(p.prot.queue.nOverflow, 0u) << c.name;
    }
}

TEST(Parser, UnknownLetterIdleFromSixthCharacter)
{
    Parser p;
    p.feed("@Z12345");
    EXPECT_EQ(p.prot.state, 1);
    p.feed("6");
    EXPECT_EQ(p.prot.state, 0);
}

TEST(Parser, StreamSplitAtEveryPositionGivesSameRecords)
{
    const std::string stream = "xx" + msg('C', "3A7") + "@P" + msg('P', "5dc") + msg('c', "1G3") + "\n" +
                               msg('p', "2EE") + msg('Z', "111") + msg('m', "000") + msg('M', "fff");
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

TEST(Parser, FullQueueDropsTheNewMessageAndKeepsTheOld)
{
    Parser p;
    for (int i = 0; i < 33; i++) {
        char hex[4];
        snprintf(hex, sizeof hex, "%03X", i);
        p.feed(msg('C', hex));
    }
    EXPECT_EQ(InUseCount(&p.prot.queue), 32u);
    EXPECT_EQ(p.prot.queue.nOverflow, 1u);
    EXPECT_EQ(p.prot.state, 0);
    DATA_MSGPROT first = *static_cast<DATA_MSGPROT *>(QueueReadPtr(&p.prot.queue));
    EXPECT_EQ(first.value, 0u);
    PopQueue(&p.prot.queue);
    p.feed(msg('P', "777"));
    const std::vector<Rec> got = p.drain();
    ASSERT_EQ(got.size(), 32u);
    for (uint32_t i = 0; i < 31; i++)
        EXPECT_EQ(got[i], (Rec{'C', i + 1}));
    EXPECT_EQ(got[31], (Rec{'P', 0x777}));
    EXPECT_EQ(p.prot.queue.nOverflow, 1u);
}

TEST(Parser, HundredsOfMessagesWithoutReaderStayInsideTheQueue)
{
    Parser p;
    for (int i = 0; i < 500; i++)
        p.feed(msg('C', "123") + msg('Z', "1") + "@");
    EXPECT_EQ(InUseCount(&p.prot.queue), 32u);
    // From the 32nd round on the unknown letter finds the queue full too.
    EXPECT_EQ(p.prot.queue.nOverflow, 468u + 469u);
    EXPECT_EQ(p.drain().size(), 32u);
}
