// The publisher against real mosquitto brokers: what subscribers receive,
// through outages, a bridge, TLS and logins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "broker.h"
#include "figures.h"
#include "mqttoutbox.h"
#include "mqttpublisher.h"
#include "mqttsubscriber.h"
#include "periodlevels.h"
#include "recording.h"
#include "utcclock.h"

namespace {

const int kWaitMs = 60000; // generous: reconnecting backs off to seconds
// Passed to start() as the longest it may wait while connecting.
const int kStartWaitMs = 10000;
const int64_t kT0 = 1797330360000; // 2026-12-15T10:26:00.000Z
const char kPrefix[] = "test/meter";
// Every topic is the prefix followed by a fixed suffix for its kind of message.
const std::string kStatus = std::string(kPrefix) + "/status";
const std::string kInterval = std::string(kPrefix) + "/interval";
const std::string kLevel = std::string(kPrefix) + "/level";
const std::string kHour = std::string(kPrefix) + "/hour";
const std::string kDay = std::string(kPrefix) + "/day";

SpanFigures Block(int i)
{
    // Block i is a one-second block starting i seconds after kT0, with each level at 60 dB plus i
    // tenths, so its start_utc alone tells blocks apart.
    SpanFigures f;
    f.startMs = kT0 + i * 1000;
    f.endMs = f.startMs + 1000;
    f.durationS = 1.0;
    f.coveredS = 1.0;
    f.coveragePct = 100.0;
    f.hasLevel = true;
    f.leqDb = f.lmaxDb = f.lminDb = f.l10Db = f.l50Db = f.l90Db = 60.0 + i * 0.1;
    f.leDb = f.leqDb;
    f.readings = 10;
    return f;
}

// A flat JSON object's value under `key`, as written.
std::string Field(const std::string &json, const std::string &key)
{
    // The value runs from after the key's colon to the next comma or closing brace. Strings keep
    // their quotes, so on {"a":1,"b":"x"} key b yields "x" in quotes, and a missing key yields "".
    // Values that hold commas would be cut short.
    const std::string tag = "\"" + key + "\":";
    const size_t at = json.find(tag);
    if (at == std::string::npos)
        return "";
    const size_t from = at + tag.size();
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// The blocks' start times in arrival order, each once, as a subscriber
// de-duplicates them.
std::vector<std::string> DistinctStarts(const std::vector<std::string> &payloads)
{
    std::vector<std::string> starts;
    for (const std::string &p : payloads) {
        const std::string s = Field(p, "start_utc");
        // A start is kept only at its first arrival, so a block resent later neither repeats nor
        // moves.
        if (std::find(starts.begin(), starts.end(), s) == starts.end())
            starts.push_back(s);
    }
    return starts;
}

std::vector<std::string> ExpectedStarts(std::initializer_list<int> blocks)
{
    std::vector<std::string> starts;
    for (int i : blocks)
        starts.push_back("\"" + FormatUtcMs(Block(i).startMs) + "\"");
    return starts;
}

// Lines of `text` holding both parts.
size_t CountLines(const std::string &text, const std::string &a, const std::string &b)
{
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    return n;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done is checked before the deadline, so a condition met at the last poll still counts.
    // Polling happens every 10 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> ExpectedTimes(std::initializer_list<int> offsetsMs)
{
    std::vector<std::string> times;
    for (int ms : offsetsMs)
        times.push_back("\"" + FormatUtcMs(kT0 + ms) + "\"");
    return times;
}

class PublisherTest : public testing::Test {
protected:
    // Routes everything the publisher says into lines, where said and allSaid search it.
    void SetUp() override { publisher.setMessageSink(&PublisherTest::Collect, this); }

    MqttConfig config(const Broker &b) const
    {
        MqttConfig c;
        c.url.host = "127.0.0.1";
        c.url.port = b.port();
        c.topicPrefix = kPrefix;
        // intervalS is the block length the queue sizes itself by. At 86400 the queue holds 7
        // blocks, as a later test shows.
        c.intervalS = 1;
        return c;
    }

    void startPublisher(const MqttConfig &c)
    {
        std::string error;
        // start returns true even when the broker is down, as BrokerDownAtStartBlocksWaitForIt
        // relies on. It fails only on fatal faults such as a refused login or a rejected
        // certificate.
        ASSERT_TRUE(publisher.start(c, kStartWaitMs, &error)) << error;
    }

    // A broker that is down, and a subscriber whose session it keeps, so
    // what reaches the broker once it is up again is delivered.
    void stopBrokerKeepingSubscriber(Broker &b)
    {
        ASSERT_TRUE(b.start()) << b.log();
        ASSERT_TRUE(
            subscriber.start(b.port(), std::string(kPrefix) + "/#", {"test-subscriber", ""}));
        b.stop();
    }

    bool said(const std::string &part) const
    {
        // Collect can run while a test reads, so readers take the same mutex that Collect takes.
        std::lock_guard<std::mutex> lock(saidMutex);
        for (const std::string &line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string allSaid() const
    {
        std::lock_guard<std::mutex> lock(saidMutex);
        std::string text;
        for (const std::string &line : lines)
            text += line + "\n";
        return text;
    }

    // A static function with a void pointer fits the sink's plain callback form. The pointer is
    // the fixture registered in SetUp.
    static void Collect(const std::string &text, void *self)
    {
        PublisherTest *t = static_cast<PublisherTest *>(self);
        std::lock_guard<std::mutex> lock(t->saidMutex);
        t->lines.push_back(text);
    }

    Broker broker;
    MqttSubscriber subscriber;
    MqttPublisher publisher;
    // The mutex is mutable so the const readers can lock it.
    mutable std::mutex saidMutex;
    std::vector<std::string> lines;
};

TEST_F(PublisherTest, IntervalsArriveWithTheirFiguresBetweenOnlineAndOffline)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), std::string(kPrefix) + "/#"));
    startPublisher(config(broker));
    // With the broker already up, start returns connected.
    EXPECT_TRUE(publisher.connected());
    for (int i = 0; i < 3; ++i)
        publisher.publishInterval(Block(i));
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 3, kWaitMs));
    publisher.stop(kWaitMs);
    // Two statuses are expected: "online" at connection and "offline" sent by stop.
    ASSERT_TRUE(subscriber.waitForCount(kStatus, 2, kWaitMs));

    const std::vector<std::string> intervals = subscriber.payloads(kInterval);
    ASSERT_EQ(intervals.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(intervals[i], IntervalJson(Block(i)));
    EXPECT_EQ(subscriber.payloads(kStatus), (std::vector<std::string>{"online", "offline"}));
    // Once stop returns, every queued block has been delivered.
    EXPECT_EQ(publisher.queuedBlocks(), 0u);

    // The status is retained: a later subscriber reads "offline" at once.
    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker.port(), kStatus));
    ASSERT_TRUE(late.waitForCount(kStatus, 1, kWaitMs));
    EXPECT_EQ(late.messages()[0].payload, "offline");
    EXPECT_TRUE(late.messages()[0].retained);
}

TEST_F(PublisherTest, LevelIsSentAtMostOnceASecond)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kLevel));
    startPublisher(config(broker));
    LevelSample s;
    s.hasLevel = true;
    for (int i = 0; i < 60; ++i) { // 20 a second for 3 s
        s.timeMs = kT0 + i * 50;
        s.level.tenths = 600 + i;
        publisher.offerLevel(s, s.timeMs);
    }
    // Sixty samples 50 ms apart span 3 s. Only the first sample of each second is sent: i = 0 at 0
    // ms (600 tenths), i = 20 at 1000 ms (620), and i = 40 at 2000 ms (640). The ones between are
    // dropped, not delayed.
    ASSERT_TRUE(subscriber.waitForCount(kLevel, 3, kWaitMs));
    publisher.stop(kWaitMs);

    std::vector<std::string> times, levels;
    for (const std::string &p : subscriber.payloads(kLevel)) {
        times.push_back(Field(p, "time_utc"));
        levels.push_back(Field(p, "level_db"));
    }
    EXPECT_EQ(times, ExpectedTimes({0, 1000, 2000}));
    EXPECT_EQ(levels, (std::vector<std::string>{"60.0", "62.0", "64.0"}));
}

TEST_F(PublisherTest, BrokerDownForTenSecondsEveryBlockArrivesInOrder)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(
        subscriber.start(broker.port(), std::string(kPrefix) + "/#", {"test-subscriber", ""}));
    startPublisher(config(broker));
    int next = 0;
    for (; next < 3; ++next)
        publisher.publishInterval(Block(next));
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 3, kWaitMs));
    // Every acknowledgement is in before the broker goes, so the publisher has
    // no reason to send any block twice.
    ASSERT_TRUE(WaitUntil([&] { return publisher.queuedBlocks() == 0; }, kWaitMs));

    // Stopping the broker drops the connection, and the blocks that follow must wait in the queue.
    broker.stop();
    // One block a second while the broker is away.
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < back) {
        publisher.publishInterval(Block(next++));
        // Sleeps to the next second or to the deadline, whichever comes first, so the loop ends on
        // time.
        std::this_thread::sleep_until(
            std::min(back, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    }
    EXPECT_FALSE(publisher.connected());
    // Blocks published during the outage are still held.
    EXPECT_GT(publisher.queuedBlocks(), 0u);
    ASSERT_TRUE(broker.start()) << broker.log();
    // Two more blocks after the restart check that new blocks come after the backlog rather than
    // before it.
    for (int i = 0; i < 2; ++i)
        publisher.publishInterval(Block(next++));

    std::vector<std::string> expected;
    for (int i = 0; i < next; ++i)
        expected.push_back("\"" + FormatUtcMs(Block(i).startMs) + "\"");
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<ReceivedMessage> &all) {
            // The wait counts distinct starts, because repeated deliveries would let a plain
            // message count finish before every block has arrived.
            return DistinctStarts(PayloadsOn(all, kInterval)).size() >= expected.size();
        },
        kWaitMs))
        << allSaid() << broker.log();
    // The subscriber may see a block twice (the broker resends to it what it
    // had not yet seen acknowledged when it stopped); the broker itself
    // received each block from the publisher once.
    EXPECT_EQ(DistinctStarts(subscriber.payloads(kInterval)), expected);
    // Counts broker-log lines recording a publish on the interval topic from a client whose id
    // begins "auto-". That is the publisher, not the named subscriber. One line per block shows
    // that no block was sent to the broker twice.
    EXPECT_EQ(CountLines(broker.log(), "Received PUBLISH from auto-", "'" + kInterval + "'"),
              expected.size());
    EXPECT_TRUE(said("lost the connection")) << allSaid();
    EXPECT_TRUE(said("connected to")) << allSaid();
    publisher.stop(kWaitMs);
    EXPECT_EQ(publisher.queuedBlocks(), 0u);
}

TEST_F(PublisherTest, BrokerDownAtStartBlocksWaitForIt)
{
    stopBrokerKeepingSubscriber(broker);
    startPublisher(config(broker));
    // Start succeeded with the broker down, and the publisher reports itself as not connected.
    EXPECT_FALSE(publisher.connected());
    EXPECT_TRUE(said("cannot reach")) << allSaid();
    for (int i = 0; i < 3; ++i)
        publisher.publishInterval(Block(i));
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 3, kWaitMs)) << allSaid();
    EXPECT_EQ(DistinctStarts(subscriber.payloads(kInterval)), ExpectedStarts({0, 1, 2}));
}

// Hours and days wait in the blocks' queue while the broker is away and
// arrive on their topics, in order with the blocks.
TEST_F(PublisherTest, HoursAndDaysWaitWithTheBlocks)
{
    stopBrokerKeepingSubscriber(broker);
    startPublisher(config(broker));
    HourFigures hour;
    hour.startMs = kT0;
    hour.localStart = "2026-12-15T11:26:00.000+01:00";
    hour.span.validS = 3.0;
    DayFigures day;
    day.date = "2026-12-15";
    day.zone = "Europe/Rome";
    publisher.publishInterval(Block(0));
    publisher.publishHour(hour);
    publisher.publishInterval(Block(1));
    publisher.publishDay(day);
    // Hours and days count in queuedBlocks alongside intervals: two intervals, one hour and one
    // day make 4.
    EXPECT_EQ(publisher.queuedBlocks(), 4u);
    ASSERT_TRUE(broker.start()) << broker.log();
    // The day was queued last, so its arrival means everything before it has arrived.
    ASSERT_TRUE(subscriber.waitForCount(kDay, 1, kWaitMs)) << allSaid();
    publisher.stop(kWaitMs);
    std::vector<std::string> topics;
    // Status messages are skipped and consecutive repeats collapsed, so a resent message does not
    // add its topic twice.
    for (const ReceivedMessage &m : subscriber.messages())
        if (m.topic != kStatus && (topics.empty() || m.topic != topics.back()))
            topics.push_back(m.topic);
    EXPECT_EQ(topics, (std::vector<std::string>{kInterval, kHour, kInterval, kDay}));
    EXPECT_EQ(subscriber.payloads(kHour), std::vector<std::string>{HourJson(hour)});
    EXPECT_EQ(subscriber.payloads(kDay), std::vector<std::string>{DayJson(day)});
    EXPECT_EQ(publisher.queuedBlocks(), 0u);
}

TEST_F(PublisherTest, QueueHoldsSevenDaysOfBlocksAndDropsTheOldestUnsent)
{
    stopBrokerKeepingSubscriber(broker);
    MqttConfig c = config(broker);
    c.intervalS = 86400; // 7 blocks in the queue, 3 of them with libmosquitto
    startPublisher(c);
    for (int i = 0; i < 10; ++i)
        publisher.publishInterval(Block(i));
    // Blocks 0 to 2 are already handed to the library and cannot be dropped. Blocks 7 to 9 push
    // out 3, 4 and 5, the oldest unsent ones, which leaves 7 queued and 3 dropped.
    EXPECT_EQ(publisher.queuedBlocks(), 7u);
    EXPECT_EQ(publisher.droppedBlocks(), 3u);
    EXPECT_TRUE(said("oldest unsent blocks are being dropped")) << allSaid();
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 7, kWaitMs)) << allSaid();
    EXPECT_EQ(DistinctStarts(subscriber.payloads(kInterval)),
              ExpectedStarts({0, 1, 2, 6, 7, 8, 9}));
    EXPECT_TRUE(said("3 of the oldest blocks were dropped")) << allSaid();
}

// Without an outbox the queue also keeps to 4 MB: at 1-s intervals that
// bound comes long before seven days of blocks.
TEST_F(PublisherTest, QueueWithoutAnOutboxKeepsToFourMegabytes)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    broker.stop();
    startPublisher(config(broker));
    const size_t bound = 4 * 1024 * 1024;
    int pushed = 0;
    // The loop stops after 100 drops, with seven days of one-second blocks as a cap.
    while (publisher.droppedBlocks() < 100 && pushed < 7 * 86400) {
        publisher.publishInterval(Block(pushed++));
        // The bound is checked after every push, not only at the end.
        ASSERT_LE(publisher.queuedBytes(), bound);
    }
    // More than 90 % of the bound in use shows the queue fills up close to 4 MB before it drops
    // anything.
    EXPECT_GT(publisher.queuedBytes(), bound * 9 / 10);
    EXPECT_EQ(publisher.queuedBlocks() + publisher.droppedBlocks(), size_t(pushed));
    // Stopping short of seven days of blocks shows the byte bound was reached first.
    EXPECT_LT(pushed, 7 * 86400);
    // The warning is given once and names 4 MB, although at least 100 blocks were dropped.
    EXPECT_EQ(CountLines(allSaid(), "oldest unsent blocks are being dropped", "4 MB"), 1u)
        << allSaid();
}

// A 7-day outage at 1-s intervals, recorded to the intervals files with the
// recorder's clock: the blocks wait in the files, not in memory, and the
// outbox reads all of them back, in order, holding a chunk at a time.
TEST_F(PublisherTest, SevenDayOutageWithAnOutboxHoldsUnderAMegabyte)
{
    char tmpl[] = "/tmp/orvel-outbox-week-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const size_t megabyte = 1024 * 1024;
    const int blocks = 7 * 86400;
    ASSERT_TRUE(broker.start()) << broker.log();
    broker.stop();
    startPublisher(config(broker));
    // The frozen clock makes each block start exactly 1000 ms after the one before and lets a week
    // pass at once. It is thawed before the checks.
    UtcClockFreeze(kT0);
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.open(dir, UtcNowMs(), &error)) << error;
    // The outbox uses the recording's folder and the same run start, so the publisher can leave
    // queued blocks in the intervals files instead of keeping them in memory.
    ASSERT_TRUE(publisher.useOutbox(dir, UtcNowMs()));
    size_t held = 0;
    for (int i = 0; i < blocks; ++i) {
        SpanFigures block = Block(i % 100);
        block.startMs = UtcNowMs();
        UtcClockAdvance(1000);
        block.endMs = UtcNowMs();
        ASSERT_TRUE(recording.writeInterval(block));
        publisher.publishInterval(block);
        // The peak of the publisher's in-memory bytes over the whole week is what must stay under
        // a megabyte.
        held = std::max(held, publisher.queuedBytes());
    }
    recording.close();
    UtcClockThaw();
    EXPECT_LT(held, megabyte);

    MqttOutbox outbox; // the next run's, from the mark of the run's start
    ASSERT_TRUE(outbox.open(dir, kPrefix, kT0 + 1000LL * blocks, &error)) << error;
    // Nothing was delivered, so the mark is still the one set at the run's start, kT0 − 1 ms, even
    // though this run opens a week later.
    EXPECT_EQ(outbox.mark(), FormatUtcMs(kT0 - 1));
    std::string after = outbox.mark();
    int read = 0;
    size_t chunkBytes = 0;
    for (std::vector<MqttOutbox::Row> rows;; rows.clear()) {
        ASSERT_TRUE(outbox.readAfter(after, 20, &rows, &error)) << error;
        size_t bytes = 0;
        for (const MqttOutbox::Row &row : rows) {
            // Each key must be the next second in order, so no row is skipped, repeated or out of
            // order across the week's daily files.
            ASSERT_EQ(row.key, FormatUtcMs(kT0 + 1000LL * read++));
            // Capacity counts the bytes the strings actually allocate, not just their lengths.
            bytes += row.key.capacity() + row.json.capacity();
        }
        chunkBytes = std::max(chunkBytes, bytes);
        // The size is measured before the check, so the loop ends at the first empty chunk after
        // every row has been counted.
        if (rows.empty())
            break;
        after = rows.back().key;
    }
    EXPECT_EQ(read, blocks);
    EXPECT_LT(chunkBytes, megabyte);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST_F(PublisherTest, BridgedSiteBrokerForwardsToTheCentralOne)
{
    Broker central;
    ASSERT_TRUE(central.start()) << central.log();
    // The site broker is set to forward the prefix's topics before it starts.
    broker.bridgeTo(central, std::string(kPrefix) + "/#");
    ASSERT_TRUE(broker.start()) << broker.log();
    // The subscriber listens only on the central broker, so any arrival there has passed through
    // the bridge.
    ASSERT_TRUE(subscriber.start(central.port(), std::string(kPrefix) + "/#"));
    startPublisher(config(broker));
    for (int i = 0; i < 3; ++i)
        publisher.publishInterval(Block(i));
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 3, kWaitMs)) << broker.log();
    EXPECT_EQ(DistinctStarts(subscriber.payloads(kInterval)), ExpectedStarts({0, 1, 2}));
    EXPECT_EQ(subscriber.payloads(kInterval)[0], IntervalJson(Block(0)));
}

class TlsPublisherTest : public PublisherTest {
protected:
    void SetUp() override
    {
        PublisherTest::SetUp();
        // Two certificate sets are made in the broker's folder, and the broker serves the "right"
        // one.
        ASSERT_TRUE(right.make(broker.dir(), "right"));
        ASSERT_TRUE(wrong.make(broker.dir(), "wrong"));
        broker.useTls(right);
        ASSERT_TRUE(broker.start()) << broker.log();
    }
    MqttConfig tlsConfig(const std::string &caFile) const
    {
        MqttConfig c = config(broker);
        c.url.tls = true;
        c.caFile = caFile;
        return c;
    }
    TestCertificates right, wrong;
};

TEST_F(TlsPublisherTest, RightCaConnects)
{
    // The subscriber trusts the right CA, so it connects over TLS as well.
    ASSERT_TRUE(subscriber.start(broker.port(), kInterval, {"", right.caFile}));
    startPublisher(tlsConfig(right.caFile));
    publisher.publishInterval(Block(0));
    ASSERT_TRUE(subscriber.waitForCount(kInterval, 1, kWaitMs)) << allSaid();
}

TEST_F(TlsPublisherTest, WrongCaIsAFatalCertificateFault)
{
    std::string error;
    // A CA that does not match makes start fail at once instead of retrying, and the fault is
    // marked fatal.
    EXPECT_FALSE(publisher.start(tlsConfig(wrong.caFile), kStartWaitMs, &error));
    EXPECT_TRUE(publisher.fatal());
    EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
}

class LoginPublisherTest : public PublisherTest {
protected:
    void SetUp() override
    {
        PublisherTest::SetUp();
        // The login is set up before the broker starts, so the broker requires it from its first
        // connection.
        ASSERT_TRUE(broker.requireLogin("logger", "right-password"));
        ASSERT_TRUE(broker.start()) << broker.log();
    }
    MqttConfig loginConfig(const std::string &password) const
    {
        MqttConfig c = config(broker);
        c.user = "logger";
        c.password = password;
        return c;
    }
};

TEST_F(LoginPublisherTest, RightPasswordIsAccepted)
{
    startPublisher(loginConfig("right-password"));
    EXPECT_TRUE(publisher.connected());
    EXPECT_FALSE(publisher.fatal());
}

TEST_F(LoginPublisherTest, WrongPasswordIsAFatalRefusalNeverShown)
{
    std::string error;
    EXPECT_FALSE(publisher.start(loginConfig("wrong-password"), kStartWaitMs, &error));
    EXPECT_TRUE(publisher.fatal());
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    // fatalReason returns the same text that start reported.
    EXPECT_EQ(publisher.fatalReason(), error);
    // No line the publisher said contains the word "password", so neither the password nor a hint
    // of it is shown.
    EXPECT_EQ(allSaid().find("password"), std::string::npos) << allSaid();
    publisher.publishInterval(Block(0)); // a refused publisher queues nothing
    EXPECT_EQ(publisher.queuedBlocks(), 0u);
}

// A publisher in a child process killed with SIGKILL: the broker publishes
// its last will, the retained "offline".
TEST_F(PublisherTest, KilledPublisherLeavesOfflineAsItsLastWill)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kStatus));
    const MqttConfig c = config(broker);
    // The publisher runs in a child process so it can be killed without running any cleanup.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MqttPublisher p;
        std::string error;
        // _exit leaves without running the atexit handlers or stdio flushes copied from the test
        // process.
        if (!p.start(c, kStartWaitMs, &error))
            _exit(1);
        // The child stays connected until it is killed.
        for (;;)
            pause();
    }
    // The result is asserted only after kill and waitpid, so a failed wait still kills and reaps
    // the child.
    const bool online = subscriber.waitForCount(kStatus, 1, kWaitMs);
    // SIGKILL gives the publisher no chance to send "offline", so that message can only come from
    // the broker publishing the will.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(online);
    ASSERT_TRUE(subscriber.waitForCount(kStatus, 2, kWaitMs));
    EXPECT_EQ(subscriber.payloads(kStatus), (std::vector<std::string>{"online", "offline"}));

    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker.port(), kStatus));
    ASSERT_TRUE(late.waitForCount(kStatus, 1, kWaitMs));
    // A new subscriber gets "offline" at once as a retained message, which shows the will was
    // published with the retain flag.
    EXPECT_EQ(late.messages()[0].payload, "offline");
    EXPECT_TRUE(late.messages()[0].retained);
}

} // namespace
