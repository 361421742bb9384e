// The acquisition's one time-stamp rule and the order in which its listeners
// hear the readings.
#include "acquisition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    int64_t startMs;                            // the run's start; -1: not started
    std::vector<std::pair<int, int64_t>> reads; // records in the read, read time
    std::vector<int64_t> stamps;                // of every reading, in order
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
    for (const auto &[n, at] : GetParam().reads) {
        std::vector<DATA_MSGPROT> records(n, Record('C', 935));
        EXPECT_EQ(acq.take(records.data(), n, at), n);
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
        StampCase{"LongQuietBefore", 0, {{1, 1000}, {2, 5000}}, {1000, 4990, 5000}},
        StampCase{"FrozenClockAllAtOneTime",
                  1000,
                  {{3, 1000}, {5, 1000}},
                  {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
        // A clock stepped back: the read's records at the read's time.
        StampCase{"ClockSteppedBack", 0, {{1, 1000}, {2, 900}, {1, 905}}, {1000, 900, 900, 905}}),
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
