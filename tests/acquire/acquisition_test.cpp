// The acquisition's one time-stamp rule and the order in which its listeners
// hear the readings.
#include "acquisition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarm.h"
#include "levelhistory.h"
#include "measuresession.h"
#include "readingring.h"

namespace {

DATA_MSGPROT Record(char code, uint32_t value)
{
    DATA_MSGPROT r{};
    r.code = static_cast<uint32_t>(code);
    r.value = value;
    return r;
}

// Writes down what it hears as "name:event".
class Log : public ReadingListener {
public:
    Log(const char *name, std::vector<std::string> *events) : name_(name), events_(events) {}
    void onReading(const Reading &r) override
    {
        events_->push_back(name_ + ":" + r.code + std::to_string(r.tenths) + "@" +
                           std::to_string(r.timeMs));
    }
    void onAdvance(int64_t nowMs) override
    {
        events_->push_back(name_ + ":advance@" + std::to_string(nowMs));
    }
    void onDeviceVanished(int64_t nowMs) override
    {
        events_->push_back(name_ + ":vanished@" + std::to_string(nowMs));
    }

private:
    std::string name_;
    std::vector<std::string> *events_;
};

std::vector<int64_t> Stamps(const std::vector<std::string> &events)
{
    std::vector<int64_t> out;
    for (const std::string &e : events)
        out.push_back(std::stoll(e.substr(e.find('@') + 1)));
    return out;
}

struct StampCase {
    const char *name;
    int64_t startMs; // the run's start; -1: not started
    // Records in the read (-1: time passes, -2: the clock is stepped), time.
    std::vector<std::pair<int, int64_t>> reads;
    std::vector<int64_t> stamps; // of every reading, in order
};

void PrintTo(const StampCase &c, std::ostream *os) { *os << c.name; }

class AcquisitionStamps : public testing::TestWithParam<StampCase> {};

} // namespace

TEST_P(AcquisitionStamps, SpreadsEachReadOverTheTimeSinceThePreviousReadAtMost20Ms)
{
    std::vector<std::string> events;
    Log log("a", &events);
    Acquisition acq;
    acq.addListener(&log);
    if (GetParam().startMs >= 0)
        acq.start(GetParam().startMs);
    int64_t seen = GetParam().startMs;
    for (const auto &[n, at] : GetParam().reads) {
        if (n == -1) {
            acq.advance(at);
        } else if (n == -2) {
            acq.clockStepped(seen, at);
        } else {
            std::vector<DATA_MSGPROT> records(n, Record('C', 935));
            EXPECT_EQ(acq.take(records.data(), n, at), n);
        }
        seen = at;
    }
    EXPECT_EQ(Stamps(events), GetParam().stamps);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, AcquisitionStamps,
    testing::Values(
        StampCase{"OneRecordAtTheReadTime", -1, {{1, 1000}}, {1000}},
        StampCase{"FirstReadOverTheLast20Ms", -1, {{4, 1000}}, {985, 990, 995, 1000}},
        StampCase{"SinceTheRunStart", 995, {{2, 1000}}, {997, 1000}},
        StampCase{"SincePreviousEmptyRead", 0, {{0, 1000}, {2, 1005}}, {1002, 1005}},
        StampCase{"SincePreviousRead", 0, {{1, 1000}, {3, 1012}}, {1000, 1004, 1008, 1012}},
        StampCase{
            "SinceTimeLastPassed", 0, {{1, 1000}, {-1, 1010}, {2, 1012}}, {1000, 1010, 1011, 1012}},
        StampCase{"LongQuietBefore", 0, {{1, 1000}, {2, 5000}}, {1000, 4990, 5000}},
        StampCase{"FrozenClockAllAtOneTime",
                  1000,
                  {{3, 1000}, {5, 1000}},
                  {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
        // A clock stepped back: the read's records at the read's time.
        StampCase{"ClockSteppedBack", 0, {{1, 1000}, {2, 900}, {1, 905}}, {1000, 900, 900, 905}},
        // Told of the step, it spreads the next read from the new time.
        StampCase{"ClockStepTold", 0, {{1, 1000}, {-2, 900}, {2, 905}}, {1000, 902, 905}}),
    [](const testing::TestParamInfo<StampCase> &info) { return std::string(info.param.name); });

TEST(Acquisition, EveryListenerHearsEachReadingOnceInTheOrderAdded)
{
    std::vector<std::string> events;
    Log first("1", &events), second("2", &events);
    Acquisition acq;
    acq.addListener(&first);
    acq.addListener(&second);
    // A peak, a level, and a letter the instrument does not send.
    const DATA_MSGPROT records[] = {Record('P', 1400), Record('C', 935), Record('x', 1)};
    EXPECT_EQ(acq.take(records, 3, 2000), 2);
    acq.advance(2100);
    acq.deviceVanished(2200);
    acq.removeListener(&first);
    acq.advance(2300);
    EXPECT_EQ(events,
              (std::vector<std::string>{"1:P1400@1986", "2:P1400@1986", "1:C935@1993",
                                        "2:C935@1993", "1:advance@2100", "2:advance@2100",
                                        "1:vanished@2200", "2:vanished@2200", "2:advance@2300"}));
}

// The engine's listeners behind one acquisition hear the same readings with
// the same times: the ring keeps the stamps, the alarm starts where the
// level went above its limit, time passing closes the session's block, and
// a vanished device ends the held level for the session, the history and
// the alarm alike.
TEST(Acquisition, EngineListenersShareOneTimeline)
{
    const int64_t t0 = 20802LL * 86400000 + 59000; // 2026-12-15T00:00:59Z
    MeasureSession session;
    std::vector<SpanFigures> blocks;
    session.setBlockListener(
        [](const SpanFigures &f, void *user) {
            static_cast<std::vector<SpanFigures> *>(user)->push_back(f);
        },
        &blocks);
    std::string error;
    ASSERT_TRUE(session.start(MeasureOptions(), t0, &error)) << error;
    LevelHistory history;
    LimitAlarm alarm;
    AlarmSettings limit;
    limit.enabled = true;
    limit.limitDb = 85.0;
    alarm.configure(limit, t0);
    ReadingRing ring;
    Acquisition acq;
    for (ReadingListener *l :
         std::initializer_list<ReadingListener *>{&session, &history, &alarm, &ring})
        acq.addListener(l);
    acq.start(t0);

    const DATA_MSGPROT records[] = {Record('C', 900), Record('P', 1402)};
    ASSERT_EQ(acq.take(records, 2, t0 + 500), 2);
    std::vector<int64_t> stamps;
    ring.forSpan(t0, t0 + 1000, [&stamps](const Reading &r) { stamps.push_back(r.timeMs - t0); });
    EXPECT_EQ(stamps, (std::vector<int64_t>{490, 500}));
    acq.advance(t0 + 1500);
    ASSERT_EQ(blocks.size(), 1u); // closed at 00:01:00 by time passing alone
    EXPECT_DOUBLE_EQ(blocks[0].coveredS, 0.51);
    ASSERT_TRUE(alarm.active());
    EXPECT_EQ(alarm.current().startMs, t0 + 490);
    EXPECT_TRUE(session.levelHeld(t0 + 1500));

    acq.deviceVanished(t0 + 1800);
    EXPECT_FALSE(alarm.active());
    EXPECT_FALSE(session.levelHeld(t0 + 1800));
    acq.advance(t0 + 3000);
    session.stop(t0 + 3000);
    EXPECT_DOUBLE_EQ(session.runFigures().coveredS, 1.31);
    HistoryColumn column;
    history.decimate(t0, t0 + 3000, &column, 1);
    ASSERT_TRUE(column.hasLevel);
    ASSERT_TRUE(column.hasPeak);
    EXPECT_DOUBLE_EQ(column.leqDb, session.runFigures().leqDb);
    EXPECT_DOUBLE_EQ(column.peakDb, 140.2);
}
