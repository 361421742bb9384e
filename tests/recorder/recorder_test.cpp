// The recorder's loop in this process, on a pty played by a thread of the
// test: what its listeners hear, in order.
#include "recorder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "instrumentframes.h"
#include "logport.h"
#include "ptypair.h"
#include "serialio.h"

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
