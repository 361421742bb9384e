// The recorder's loop in this process, on a pty played by a thread of the
// test: what its listeners hear, in order, also when the wall clock steps.
#include "recorder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blockclock.h"
#include "broker.h"
#include "consolereport.h"
#include "instrumentframes.h"
#include "logport.h"
#include "mqttlistener.h"
#include "mqttsubscriber.h"
#include "ptypair.h"
#include "serialio.h"
#include "utcclock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes down what it hears, the run's events and its readings; counters the
// instrument's thread can watch.
class EventLog : public RecorderListener, public ReadingListener {
public:
    void onStart(int64_t) override { events.push_back("start"); }
    void onReading(const Reading &r) override
    {
        events.push_back(std::string("reading ") + r.code + " " + std::to_string(r.tenths));
        readings++;
    }
    void onBlock(const SpanFigures &) override { events.push_back("block"); }
    void onDevice(bool present, int64_t) override
    {
        events.push_back(present ? "back" : "vanished");
        (present ? backs : vanishes)++;
    }
    void onRecordingStopped(const std::string &why) override { events.push_back("stopped " + why); }
    void onRunEnd(const SpanFigures &run) override
    {
        events.push_back("end");
        runReadings = run.readings;
    }

    std::vector<std::string> events;
    std::atomic<int> readings{0}, vanishes{0}, backs{0};
    uint64_t runReadings = 0;
};

bool waitFor(const std::atomic<int> &counter, int value)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (counter.load() < value && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return counter.load() >= value;
}

void pointLinkAt(const fs::path &link, const std::string &target)
{
    const fs::path tmp = link.string() + ".new";
    fs::create_symlink(target, tmp);
    fs::rename(tmp, link);
}

} // namespace

TEST(Recorder, ListenersHearReadingsTheDeviceBlocksAndTheRunInOrder)
{
    char tmpl[] = "/tmp/orvel-recorder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl, link = dir / "port";
    PtyPair pty, replugged;
    ASSERT_TRUE(pty.open());
    ASSERT_TRUE(replugged.open());
    pointLinkAt(link, pty.slavePath());
    LinePlan plan;
    plan.path = link.string();
    plan.rate = 115200;
    tagKDRDeviceHandle handle{};
    std::string device, error;
    ASSERT_TRUE(OpenLine(plan, &handle, &device, &error)) << error;

    Recorder recorder(&handle);
    EventLog log, second;
    for (EventLog *l : {&log, &second}) {
        recorder.addListener(l);
        recorder.addReadingListener(l);
    }
    ASSERT_TRUE(recorder.start(MeasureOptions(), &error)) << error;
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::thread instrument([&] {
        PublishReadings(pty, {{'C', 0x3A7}, {'P', 0x5DC}});
        if (waitFor(log.readings, 2))
            pty.closeMaster();
        if (waitFor(log.vanishes, 1))
            pointLinkAt(link, replugged.slavePath());
        if (waitFor(log.backs, 1))
            PublishReadings(replugged, {{'m', 0x4B0}});
        waitFor(log.readings, 3);
        (void)write(wake[1], "x", 1);
    });
    EXPECT_TRUE(recorder.run(wake[0], 30000));
    instrument.join();
    recorder.stop();
    KDRCloseDevInterface(&handle);
    KDRSetPortResolver(nullptr, nullptr);
    close(wake[0]);
    close(wake[1]);
    fs::remove_all(dir);

    std::vector<std::string> withoutBlocks;
    for (const std::string &e : log.events)
        if (e != "block")
            withoutBlocks.push_back(e);
    EXPECT_EQ(withoutBlocks,
              (std::vector<std::string>{"start", "reading C 935", "reading P 1500", "vanished",
                                        "back", "reading m 1200", "end"}));
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[log.events.size() - 2], "block"); // the one cut short by the end
    EXPECT_EQ(log.runReadings, 2u);                        // level readings
    EXPECT_EQ(second.events, log.events);
}

namespace {

const int64_t kBaseMs = 20802LL * 86400000 + 10 * 3600000; // 2026-12-15T10:00:00Z
const int64_t kHourMs = 3600000;
const int64_t kTickMs = 250; // both clocks move on so much at every look
const int kStepAt = 6;       // the look after which the wall clock steps

// The recorder's monotonic clock in these tests.
uint64_t g_monotonicMs = 0;
uint64_t TestMonotonicMs() { return g_monotonicMs; }

// Moves the clocks the recorder reads, from the recorder's own thread: every
// time it tells its listeners that time passes, both clocks move on by a
// tick, and once the wall clock also jumps by the step.
class ClockScript : public ReadingListener {
public:
    explicit ClockScript(int64_t stepMs) : stepMs_(stepMs) {}
    void onReading(const Reading &) override {}
    void onAdvance(int64_t) override
    {
        g_monotonicMs += kTickMs;
        UtcClockAdvance(kTickMs + (++advances_ == kStepAt ? stepMs_ : 0));
    }

private:
    int64_t stepMs_;
    int advances_ = 0;
};

// The blocks' bounds from the base time, and the steps the recorder told.
class BreakLog : public RecorderListener {
public:
    void onBlock(const SpanFigures &b) override
    {
        blocks.push_back({b.startMs - kBaseMs, b.endMs - kBaseMs});
    }
    void onClockStep(int64_t lastMs, int64_t nowMs, int64_t stepMs) override
    {
        steps.push_back(FormatUtcMs(lastMs) + " " + FormatUtcMs(nowMs) + " " +
                        std::to_string(stepMs));
    }

    std::vector<std::pair<int64_t, int64_t>> blocks;
    std::vector<std::string> steps;
};

// A recorder at --interval 1 on a pty whose instrument talks every 5 ms, with
// both clocks frozen (the wall clock at 10:00:00.100) and moved by a
// ClockScript; its console's standard error and its record folder are kept.
class SteppedClock : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-clock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_TRUE(pty_.open());
        LinePlan plan;
        plan.path = pty_.slavePath();
        plan.rate = 115200;
        std::string device, error;
        ASSERT_TRUE(OpenLine(plan, &handle_, &device, &error)) << error;
        recorder_ = std::make_unique<Recorder>(&handle_);
        err_ = open_memstream(&errText_, &errSize_);
        console_ = std::make_unique<ConsoleReport>(nullptr, err_, device);
        recorder_->addListener(console_.get());
        recorder_->addListener(&log_);
    }
    void TearDown() override
    {
        recorder_.reset();
        KDRCloseDevInterface(&handle_);
        UtcClockThaw();
        fclose(err_);
        free(errText_);
        fs::remove_all(dir_);
    }

    // Runs for durationMs of the monotonic clock with the wall clock stepped
    // by stepMs after the sixth look, then stops.
    void run(int64_t stepMs, uint64_t durationMs)
    {
        ClockScript script(stepMs);
        recorder_->addReadingListener(&script);
        recorder_->setMonotonicClock(TestMonotonicMs);
        UtcClockFreeze(kBaseMs + 100);
        MeasureOptions opts;
        opts.intervalS = 1;
        opts.recordDir = (dir_ / "rec").string();
        std::string error;
        ASSERT_TRUE(recorder_->start(opts, &error)) << error;
        std::atomic<bool> done{false};
        std::thread instrument([&] {
            while (!done && PublishReadings(pty_, {{'C', 0x3A7}}))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        EXPECT_TRUE(recorder_->run(-1, durationMs));
        done = true;
        instrument.join();
        recorder_->stop();
    }

    // The console's lines on standard error that speak of the clock.
    std::vector<std::string> saidOfTheClock() const
    {
        fflush(err_);
        std::istringstream text(std::string(errText_, errSize_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            if (line.find("clock") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // The readings files' rows, oldest day first, without their headers.
    std::vector<std::string> readingRows() const
    {
        std::vector<fs::path> files;
        for (const fs::directory_entry &e : fs::directory_iterator(dir_ / "rec"))
            if (e.path().filename().string().rfind("readings-", 0) == 0)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> rows;
        for (const fs::path &f : files) {
            std::ifstream in(f);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("time_utc", 0) != 0)
                    rows.push_back(line);
        }
        return rows;
    }

    fs::path dir_;
    PtyPair pty_;
    tagKDRDeviceHandle handle_{};
    std::unique_ptr<Recorder> recorder_;
    FILE *err_ = nullptr;
    char *errText_ = nullptr;
    size_t errSize_ = 0;
    std::unique_ptr<ConsoleReport> console_;
    BreakLog log_;
};

struct StepCase {
    const char *name;
    int64_t stepMs;
    std::vector<std::pair<int64_t, int64_t>> blocks; // from the base time
    std::string said;                                // the step's line; empty: none
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class ClockStep : public SteppedClock, public testing::WithParamInterface<StepCase> {};

// The blocks after a break, from its new time `t` (ms from the base): the
// cut-short first one, whole seconds, the one cut short by the end at t + 2750.
std::vector<std::pair<int64_t, int64_t>> BrokenBlocks(int64_t t)
{
    return {{100, 1000},          {1000, 1350},         {t + 1600, t + 2000},
            {t + 2000, t + 3000}, {t + 3000, t + 4000}, {t + 4000, t + 4350}};
}

} // namespace

// Four seconds of the monotonic clock, a look every quarter of a second, the
// wall clock stepped after the look at 10:00:01.350: a step of more than 2 s
// breaks the run there (the block closed at 01.350, a gap row, one line on
// standard error, blocks aligned to the new time); less is time passing.
TEST_P(ClockStep, BreaksTheRunOnlyForAStepOfMoreThanTwoSeconds)
{
    const StepCase &c = GetParam();
    run(c.stepMs, 4000);
    EXPECT_EQ(log_.blocks, c.blocks);
    if (c.said.empty()) {
        EXPECT_TRUE(log_.steps.empty());
        EXPECT_TRUE(saidOfTheClock().empty());
        return;
    }
    EXPECT_EQ(log_.steps, (std::vector<std::string>{FormatUtcMs(kBaseMs + 1350) + " " +
                                                    FormatUtcMs(kBaseMs + 1600 + c.stepMs) + " " +
                                                    std::to_string(c.stepMs)}));
    EXPECT_EQ(saidOfTheClock(), std::vector<std::string>{"orvel-log: " + c.said});

    // The readings before the break up to it, a gap row there, then the
    // readings at the new time.
    const std::string gap = FormatUtcMs(kBaseMs + 1350) + ",,,,,gap";
    const std::vector<std::string> rows = readingRows();
    const auto at = std::find(rows.begin(), rows.end(), gap);
    ASSERT_NE(at, rows.end()) << gap;
    const std::string before = FormatUtcMs(kBaseMs + 1350);
    const std::string after = FormatUtcMs(kBaseMs + 1600 + c.stepMs);
    ASSERT_GT(rows.end() - at, 2) << "no reading after the break";
    for (auto r = rows.begin(); r != rows.end(); ++r) {
        const std::string time = r->substr(0, before.size());
        if (r < at) {
            EXPECT_LE(time, before) << *r;
        } else if (r > at) {
            EXPECT_GE(time, after) << *r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockStep,
    testing::Values(
        // A board that boots on a stale clock and is set a day forward: a
        // handful of rows, not the day's 86,400 empty ones.
        StepCase{"ForwardADay", DayMs, BrokenBlocks(DayMs),
                 "the clock stepped by +86400.000 s after 2026-12-15T10:00:01.350Z; the interval "
                 "closed there, the next ones align to 2026-12-16T10:00:01.600Z"},
        StepCase{"BackAnHour", -kHourMs, BrokenBlocks(-kHourMs),
                 "the clock stepped by -3600.000 s after 2026-12-15T10:00:01.350Z; the interval "
                 "closed there, the next ones align to 2026-12-15T09:00:01.600Z"},
        StepCase{"DriftForward1900Ms",
                 1900,
                 {{100, 1000},
                  {1000, 2000},
                  {2000, 3000},
                  {3000, 4000},
                  {4000, 5000},
                  {5000, 6000},
                  {6000, 6250}},
                 ""},
        // Time stands still until the clock has caught up again.
        StepCase{"DriftBack1900Ms", -1900, {{100, 1000}, {1000, 2000}, {2000, 2450}}, ""}),
    [](const testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

// The level goes out once a second of the monotonic clock: a wall clock set
// back an hour does not silence it for the hour.
TEST_F(SteppedClock, LevelMessagesKeepTheirPaceAfterTheClockIsSetBack)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    MqttSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(broker.port(), "test/meter/level"));
    MqttPublisher publisher;
    MqttConfig config;
    config.url.host = "127.0.0.1";
    config.url.port = broker.port();
    config.topicPrefix = "test/meter";
    config.intervalS = 1;
    std::string error;
    ASSERT_TRUE(publisher.start(config, 10000, &error)) << error;
    MqttListener mqtt(&publisher, recorder_.get(), "");
    recorder_->addReadingListener(&mqtt);

    run(-kHourMs, 8000);
    // The times the level was sent at, after the step: 6.4 s of readings.
    const std::string stepped = FormatUtcMs(kBaseMs + 1600 - kHourMs);
    const auto afterStep = [&stepped](const std::vector<ReceivedMessage> &messages) {
        std::vector<std::string> times;
        const std::string key = "\"time_utc\":\"";
        for (const ReceivedMessage &m : messages) {
            const size_t at = m.payload.find(key);
            if (at == std::string::npos)
                continue;
            const std::string time = m.payload.substr(at + key.size(), stepped.size());
            if (time >= stepped && time < FormatUtcMs(kBaseMs))
                times.push_back(time);
        }
        return times;
    };
    EXPECT_TRUE(subscriber.waitFor(
        [&](const std::vector<ReceivedMessage> &m) { return afterStep(m).size() >= 5; }, 10000));
    publisher.stop(1000);
    const std::vector<std::string> times = afterStep(subscriber.messages());
    EXPECT_GE(times.size(), 5u);
    EXPECT_LE(times.size(), 7u);
}
