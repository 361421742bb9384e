// The real orvel-log binary publishing to a real broker while it reads a pty
// played by the test: what subscribers receive, and how it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "broker.h"
#include "childprogram.h"
#include "instrumentframes.h"
#include "mqttsubscriber.h"
#include "ptypair.h"

namespace {

namespace fs = std::filesystem;

const int kWaitMs = 30000;
const std::string kPrefix = "site/meter1";
const std::string kStatus = kPrefix + "/status";
const std::string kInterval = kPrefix + "/interval";
const std::string kLevel = kPrefix + "/level";

std::vector<std::string> Split(const std::string &line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// A flat JSON object's value under `key`, as written.
std::string Field(const std::string &json, const std::string &key)
{
    const std::string tag = "\"" + key + "\":";
    const size_t at = json.find(tag);
    if (at == std::string::npos)
        return "<missing>";
    const size_t from = at + tag.size();
    return json.substr(from, json.find_first_of(",}", from) - from);
}

class OrvelLogMqtt : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-log-mqtt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(pty.open());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::vector<std::string> args(const std::vector<std::string> &more) const
    {
        std::vector<std::string> a{"--port",
                                   pty.slavePath(),
                                   "--interval",
                                   "1",
                                   "--quiet",
                                   "--mqtt",
                                   "mqtt://127.0.0.1:" + std::to_string(broker.port()),
                                   "--mqtt-topic",
                                   kPrefix};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // Plays the instrument, a level and a peak every 100 ms, until the child
    // ends or `until` says so; returns the exit status.
    int play(ChildProgram &log, const std::function<bool()> &until = nullptr)
    {
        for (unsigned i = 0;; ++i) {
            PublishReadings(pty, {{'C', 700 + i % 50}, {'P', 900 + i % 50}});
            if (until && until())
                return -1;
            const int status = log.wait(100);
            if (status != -1)
                return status;
        }
    }

    fs::path dir;
    PtyPair pty;
    Broker broker;
    MqttSubscriber subscriber;
};

TEST_F(OrvelLogMqtt, IntervalsOfTheFileArriveBetweenOnlineAndOffline)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kPrefix + "/#"));
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          args({"--record", (dir / "rec").string(), "--duration", "3.5"}),
                          dir.string()));
    ASSERT_EQ(play(log), 0) << log.err();
    ASSERT_TRUE(subscriber.waitForCount(kStatus, 2, kWaitMs)) << log.err();
    EXPECT_EQ(subscriber.payloads(kStatus), (std::vector<std::string>{"online", "offline"}));

    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir / "rec"))
        if (e.path().filename().string().rfind("intervals-", 0) == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> rows;
    std::string header;
    for (const fs::path &f : files) {
        std::ifstream in(f);
        std::getline(in, header);
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
    }
    const std::vector<std::string> intervals = subscriber.payloads(kInterval);
    ASSERT_GE(rows.size(), 3u);
    ASSERT_EQ(intervals.size(), rows.size()) << log.err();
    const std::vector<std::string> names = Split(header);
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> values = Split(rows[r]);
        for (size_t i = 0; i < names.size(); ++i) {
            const bool time =
                names[i].size() > 4 && names[i].compare(names[i].size() - 4, 4, "_utc") == 0;
            const std::string expected = time                ? "\"" + values[i] + "\""
                                         : values[i].empty() ? "null"
                                                             : values[i];
            EXPECT_EQ(Field(intervals[r], names[i]), expected) << names[i] << " of " << rows[r];
        }
    }
    const std::vector<std::string> levels = subscriber.payloads(kLevel);
    EXPECT_GE(levels.size(), 2u);
    EXPECT_LE(levels.size(), 5u); // at most one a second over 3.5 s
    EXPECT_EQ(log.err().find("mqtt: cannot"), std::string::npos) << log.err();
}

TEST_F(OrvelLogMqtt, KilledLoggerLeavesARetainedOffline)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kStatus));
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH, args({}), dir.string()));
    play(log, [&] { return subscriber.payloads(kStatus).size() >= 1; });
    log.signal(SIGKILL);
    EXPECT_EQ(log.wait(), 128 + SIGKILL);
    ASSERT_TRUE(subscriber.waitForCount(kStatus, 2, kWaitMs));
    EXPECT_EQ(subscriber.payloads(kStatus), (std::vector<std::string>{"online", "offline"}));

    MqttSubscriber late;
    ASSERT_TRUE(late.start(broker.port(), kStatus));
    ASSERT_TRUE(late.waitForCount(kStatus, 1, kWaitMs));
    EXPECT_EQ(late.messages()[0].payload, "offline");
    EXPECT_TRUE(late.messages()[0].retained);
}

TEST_F(OrvelLogMqtt, RefusedPasswordEndsWithStatusFiveAndNeverShowsIt)
{
    ASSERT_TRUE(broker.requireLogin("meter1", "right-password"));
    ASSERT_TRUE(broker.start()) << broker.log();
    const fs::path password = dir / "password";
    std::ofstream(password) << "wrong-password\n";
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    ChildProgram log;
    ASSERT_TRUE(log.start(
        ORVEL_LOG_PATH, args({"--mqtt-user", "meter1", "--mqtt-password-file", password.string()}),
        dir.string()));
    EXPECT_EQ(log.wait(), 5);
    EXPECT_NE(log.err().find("refused the connection"), std::string::npos) << log.err();
    EXPECT_EQ(log.err().find("wrong-password"), std::string::npos) << log.err();
}

// A broker that comes back after a restart refusing the logger: the run ends
// in order (the cut-short block written) with status 5, no retries.
TEST_F(OrvelLogMqtt, BrokerRefusingDuringTheRunEndsItWithStatusFive)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kStatus));
    ChildProgram log;
    ASSERT_TRUE(
        log.start(ORVEL_LOG_PATH, args({"--record", (dir / "rec").string()}), dir.string()));
    play(log, [&] { return subscriber.payloads(kStatus).size() >= 1; });
    broker.stop();
    ASSERT_TRUE(broker.requireLogin("someone", "else"));
    ASSERT_TRUE(broker.start()) << broker.log();
    EXPECT_EQ(play(log), 5) << log.err();
    EXPECT_NE(log.err().find("refused the connection"), std::string::npos) << log.err();
}

TEST_F(OrvelLogMqtt, BrokerDownAtStartTheRecordingGoesOn)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    broker.stop();
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          args({"--record", (dir / "rec").string(), "--duration", "2.5"}),
                          dir.string()));
    EXPECT_EQ(play(log), 0) << log.err();
    EXPECT_NE(log.err().find("mqtt: cannot reach"), std::string::npos) << log.err();
    EXPECT_NE(log.err().find("closed blocks were not delivered"), std::string::npos) << log.err();
    bool found = false;
    for (const auto &e : fs::directory_iterator(dir / "rec"))
        found = found || (e.path().filename().string().rfind("readings-", 0) == 0 &&
                          fs::file_size(e.path()) > 100);
    EXPECT_TRUE(found);
}

} // namespace
