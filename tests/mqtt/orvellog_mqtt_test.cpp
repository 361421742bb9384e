// The real orvel-log binary publishing to a real broker while it reads a pty
// played by the test: what subscribers receive, and how it ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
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
const std::string kHour = kPrefix + "/hour";
const std::string kDay = kPrefix + "/day";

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

// The header and the rows of every file of a kind in the folder, oldest
// day first.
std::vector<std::string> ReadRows(const fs::path &dir, const std::string &kind, std::string *header)
{
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(kind + "-", 0) == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> rows;
    for (const fs::path &f : files) {
        std::ifstream in(f);
        std::getline(in, *header);
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
    }
    return rows;
}

// Each message is its file's row under the header's names: times, the date
// and the zone as strings, an empty field null.
void ExpectMessagesAreRows(const std::vector<std::string> &messages, const std::string &header,
                           const std::vector<std::string> &rows)
{
    ASSERT_EQ(messages.size(), rows.size()) << header;
    const std::vector<std::string> names = Split(header);
    const auto isText = [](const std::string &name) {
        const auto endsWith = [&name](const std::string &tail) {
            return name.size() > tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        return endsWith("_utc") || endsWith("_local") || name == "date" || name == "timezone";
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> values = Split(rows[r]);
        ASSERT_EQ(values.size(), names.size()) << rows[r];
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string expected = isText(names[i])    ? "\"" + values[i] + "\""
                                         : values[i].empty() ? "null"
                                                             : values[i];
            EXPECT_EQ(Field(messages[r], names[i]), expected) << names[i] << " of " << rows[r];
        }
    }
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
        return argsFor(pty.slavePath(), broker.port(), more);
    }
    // The arguments of a run on another port or with another broker's port.
    std::vector<std::string> argsFor(const std::string &port, int brokerPort,
                                     const std::vector<std::string> &more) const
    {
        std::vector<std::string> a{"--port",
                                   port,
                                   "--interval",
                                   "1",
                                   "--quiet",
                                   "--mqtt",
                                   "mqtt://127.0.0.1:" + std::to_string(brokerPort),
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

    std::string header;
    const std::vector<std::string> rows = ReadRows(dir / "rec", "intervals", &header);
    ASSERT_GE(rows.size(), 3u);
    ExpectMessagesAreRows(subscriber.payloads(kInterval), header, rows);
    const std::vector<std::string> levels = subscriber.payloads(kLevel);
    EXPECT_GE(levels.size(), 2u);
    EXPECT_LE(levels.size(), 5u); // at most one a second over 3.5 s
    EXPECT_EQ(log.err().find("mqtt: cannot"), std::string::npos) << log.err();
}

// Every figure, end to end: with a limit of 85 dB, a rolling window (and
// venue block) of 2 s and intervals of 1 s, the meter reads 90 dB for 1.5 s
// of the test's clock, then 70 dB until the run ends after 5 s. Standard output and the
// files carry the rolling level and the time above the limit, the alarm
// is an events row, the level messages carry the rolling and the allowed
// levels, and the run ends with its cut-short hour and day in the files
// and on the broker, and the exposure line.
TEST_F(OrvelLogMqtt, EveryFigureReachesTheFilesAndTheBroker)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kPrefix + "/#"));
    const fs::path rec = dir / "rec";
    ChildProgram log;
    ASSERT_TRUE(log.start(
        ORVEL_LOG_PATH,
        {"--port", pty.slavePath(), "--interval", "1", "--rolling", "2", "--limit", "85",
         "--timezone", "Europe/Rome", "--record", rec.string(), "--duration", "5", "--mqtt",
         "mqtt://127.0.0.1:" + std::to_string(broker.port()), "--mqtt-topic", kPrefix},
        dir.string()));
    ASSERT_TRUE(log.waitForError("orvel-log: reading")) << log.err();
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int status = -1;
    while (status == -1) {
        PublishReadings(pty, {{'C', std::chrono::steady_clock::now() < quiet ? 900u : 700u}});
        status = log.wait(100);
    }
    ASSERT_EQ(status, 0) << log.err();
    ASSERT_TRUE(subscriber.waitForCount(kStatus, 2, kWaitMs)) << log.err();

    // Standard output: the intervals file's rows, then the run's.
    std::string header;
    const std::vector<std::string> intervals = ReadRows(rec, "intervals", &header);
    std::istringstream out(log.out());
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, header);
    std::vector<std::string> printed;
    while (std::getline(out, line))
        printed.push_back(line);
    ASSERT_EQ(printed.size(), intervals.size() + 1) << log.out();
    EXPECT_TRUE(std::equal(intervals.begin(), intervals.end(), printed.begin()));
    const std::vector<std::string> names = Split(header);
    const auto column = [&names](const std::string &row, const char *name) {
        const size_t i = std::find(names.begin(), names.end(), name) - names.begin();
        const std::vector<std::string> values = Split(row);
        return i < values.size() ? values[i] : "<missing>";
    };
    bool loudRolling = false;
    for (const std::string &row : intervals) {
        EXPECT_NE(column(row, "above_s"), "") << row;
        const std::string rolling = column(row, "rolling_leq_db");
        loudRolling = loudRolling || (!rolling.empty() && std::stod(rolling) > 85.0);
    }
    EXPECT_TRUE(loudRolling) << log.out();
    const std::string &run = printed.back();
    EXPECT_EQ(column(run, "events"), "1") << run;
    EXPECT_GT(std::stod(column(run, "above_s")), 1.0) << run;
    EXPECT_LT(std::stod(column(run, "above_s")), 2.5) << run;
    EXPECT_EQ(column(run, "rolling_leq_db"), "70.0") << run; // the last 2 s at 70 dB

    // The alarm's row, as the window writes it.
    std::string eventsHeader;
    const std::vector<std::string> events = ReadRows(rec, "events", &eventsHeader);
    EXPECT_EQ(eventsHeader, "start_utc,end_utc,duration_s,lmax_db,leq_db,limit_db");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Split(events[0])[3], "90.0");
    EXPECT_EQ(Split(events[0])[5], "85.0");

    // The cut-short hour and day, in local time, in the files and on the broker.
    std::string hourHeader, dayHeader;
    const std::vector<std::string> hours = ReadRows(rec, "hours", &hourHeader);
    const std::vector<std::string> days = ReadRows(rec, "periods", &dayHeader);
    ASSERT_FALSE(hours.empty());
    ASSERT_FALSE(days.empty());
    const std::string offset = Split(hours.back())[0].substr(23);
    EXPECT_TRUE(offset == "+01:00" || offset == "+02:00") << hours.back();
    EXPECT_EQ(Split(days.back())[1], "Europe/Rome");
    ASSERT_TRUE(subscriber.waitForCount(kDay, days.size(), kWaitMs));
    ExpectMessagesAreRows(subscriber.payloads(kHour), hourHeader, hours);
    ExpectMessagesAreRows(subscriber.payloads(kDay), dayHeader, days);
    ExpectMessagesAreRows(subscriber.payloads(kInterval), header, intervals);

    // The level messages: the rolling level, and the level the rest of the
    // venue's block may hold (the first one's block was silent before the run).
    bool rolling = false, allowed = false;
    for (const std::string &level : subscriber.payloads(kLevel)) {
        const std::string r = Field(level, "rolling_leq_db"), a = Field(level, "allowed_db");
        EXPECT_NE(r, "<missing>") << level;
        EXPECT_NE(a, "<missing>") << level;
        rolling = rolling || r != "null";
        allowed = allowed || a != "null";
    }
    EXPECT_TRUE(rolling);
    EXPECT_TRUE(allowed);

    // The exposure, every figure with a value: the 90 dB held for some 1.5
    // of the 5 s make the OSHA dose projected to 8 h some 30 %.
    const size_t at = log.err().find("orvel-log: lex8h_db=");
    ASSERT_NE(at, std::string::npos) << log.err();
    const std::string exposure = log.err().substr(at);
    EXPECT_EQ(exposure.find("= "), std::string::npos) << exposure;
    const size_t projected = exposure.find("projected_dose_osha_pct=");
    ASSERT_NE(projected, std::string::npos) << exposure;
    const double oshaPct = std::stod(exposure.substr(projected + 24));
    EXPECT_GT(oshaPct, 15.0) << exposure;
    EXPECT_LT(oshaPct, 60.0) << exposure;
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

// Every way a run ends, the port or the folder refused at start included,
// leaves a retained "offline" in place of an earlier run's "online"; a run
// that never started never says "online".
TEST_F(OrvelLogMqtt, EveryEndLeavesARetainedOffline)
{
    ASSERT_TRUE(broker.start()) << broker.log();
    std::ofstream(dir / "file") << "a file, not a folder";
    const struct {
        const char *what;
        std::string port;
        std::vector<std::string> more;
        int status;
        std::vector<std::string> statuses; // seen by a subscriber from before the run
    } cases[] = {
        {"port that does not exist", "/dev/orvel-no-such-tty", {}, 3, {"online", "offline"}},
        {"record folder under a file",
         pty.slavePath(),
         {"--record", (dir / "file" / "rec").string()},
         4,
         {"online", "offline"}},
        {"duration reached",
         pty.slavePath(),
         {"--duration", "1"},
         0,
         {"online", "online", "offline"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            RunTool({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-t",
                     kStatus, "-m", "online", "-r", "-q", "1"})); // an earlier run's
        MqttSubscriber live;
        ASSERT_TRUE(live.start(broker.port(), kStatus));
        ASSERT_TRUE(live.waitForCount(kStatus, 1, kWaitMs));
        ChildProgram log;
        ASSERT_TRUE(
            log.start(ORVEL_LOG_PATH, argsFor(c.port, broker.port(), c.more), dir.string()));
        EXPECT_EQ(play(log), c.status) << log.err();
        live.waitForCount(kStatus, c.statuses.size(), kWaitMs);
        EXPECT_EQ(live.payloads(kStatus), c.statuses) << log.err();

        MqttSubscriber late;
        ASSERT_TRUE(late.start(broker.port(), kStatus));
        ASSERT_TRUE(late.waitForCount(kStatus, 1, kWaitMs));
        EXPECT_EQ(late.messages()[0].payload, "offline");
        EXPECT_TRUE(late.messages()[0].retained);
    }
}

// The peak resident memory of a running process (VmHWM), in kB; 0 when
// unknown.
long PeakRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The start_utc of each message, in arrival order.
std::vector<std::string> Starts(const std::vector<std::string> &payloads)
{
    std::vector<std::string> starts;
    for (const std::string &p : payloads)
        starts.push_back(Field(p, "start_utc"));
    return starts;
}

// Each start once, where it first came.
std::vector<std::string> FirstOfEach(const std::vector<std::string> &starts)
{
    std::vector<std::string> first;
    for (const std::string &s : starts)
        if (std::find(first.begin(), first.end(), s) == first.end())
            first.push_back(s);
    return first;
}

// A broker away while a run is killed and the next one starts: the intervals
// files are the outbox, so a subscriber with a kept session receives every
// interval of both runs once the broker is back, in order, the cut-short
// last one included, without keeping them in memory.
TEST_F(OrvelLogMqtt, KilledDuringAnOutageEveryIntervalArrivesAfterTheRestart)
{
    const size_t rss12MbKb = 12 * 1024;
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(subscriber.start(broker.port(), kInterval, {"outbox-subscriber", ""}));
    broker.stop();
    const fs::path rec = dir / "rec";
    std::string header;
    const auto rowsAtLeast = [&](size_t n) {
        return
            [&, n] { return fs::exists(rec) && ReadRows(rec, "intervals", &header).size() >= n; };
    };
    std::vector<long> peakKb;

    ChildProgram first;
    ASSERT_TRUE(first.start(ORVEL_LOG_PATH, args({"--record", rec.string()}), dir.string()));
    ASSERT_EQ(play(first, rowsAtLeast(15)), -1) << first.err();
    peakKb.push_back(PeakRssKb(first.pid()));
    first.signal(SIGKILL);
    ASSERT_EQ(first.wait(), 128 + SIGKILL);

    ChildProgram second;
    ASSERT_TRUE(second.start(ORVEL_LOG_PATH, args({"--record", rec.string()}), dir.string()));
    ASSERT_EQ(play(second, rowsAtLeast(30)), -1) << second.err();
    ASSERT_TRUE(broker.start()) << broker.log();
    // Until the subscriber has as many intervals as the files; the broker may
    // be tried again only 16 s after it is back.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kWaitMs);
    const auto caughtUp = [&] {
        return FirstOfEach(Starts(subscriber.payloads(kInterval))).size() >=
                   ReadRows(rec, "intervals", &header).size() ||
               std::chrono::steady_clock::now() > giveUp;
    };
    ASSERT_EQ(play(second, caughtUp), -1) << second.err();
    peakKb.push_back(PeakRssKb(second.pid()));
    second.signal(SIGTERM);
    ASSERT_EQ(second.wait(), 0) << second.err();

    std::vector<std::string> expected;
    for (const std::string &row : ReadRows(rec, "intervals", &header))
        expected.push_back("\"" + Split(row)[0] + "\"");
    ASSERT_GE(expected.size(), 31u);
    ASSERT_TRUE(subscriber.waitFor(
        [&](const std::vector<ReceivedMessage> &all) {
            return FirstOfEach(Starts(PayloadsOn(all, kInterval))).size() >= expected.size();
        },
        kWaitMs))
        << second.err();
    const std::vector<std::string> received = Starts(subscriber.payloads(kInterval));
    EXPECT_EQ(FirstOfEach(received), expected) << second.err();
    EXPECT_LE(received.size() - expected.size(), 10u);
    // Delivered in order: only a resent one comes after a newer one.
    for (size_t i = 1; i < received.size(); ++i)
        if (received[i] < received[i - 1])
            EXPECT_NE(std::find(received.begin(), received.begin() + i, received[i]),
                      received.begin() + i)
                << received[i];
    std::cout << "peak RSS of orvel-log: " << peakKb[0] << " kB (killed run), " << peakKb[1]
              << " kB (run that caught up)\n";
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's own memory is counted too
    for (long kb : peakKb) {
        EXPECT_GT(kb, 0);
        EXPECT_LE(size_t(kb), rss12MbKb);
    }
#endif
}

// A TCP port on 127.0.0.1 whose listener never accepts and whose queue is
// full: the kernel drops every further connection request, as the address of
// a broker behind a link that drops packets does.
class SilentPort {
public:
    SilentPort()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // Connections that complete fill the queue; the first that does not
        // shows the port silent.
        for (int i = 0; i < 16 && !silent_; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            silent_ = errno == EINPROGRESS && poll(&p, 1, 300) == 0;
        }
    }
    ~SilentPort()
    {
        for (int fd : fillers_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
    }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    int port() const { return port_; }
    bool silent() const { return silent_; }

private:
    int listener_ = -1;
    int port_ = 0;
    bool silent_ = false;
    std::vector<int> fillers_;
};

// Every readings file ends with a whole line.
void ExpectWholeFiles(const fs::path &rec)
{
    int files = 0;
    for (const auto &e : fs::directory_iterator(rec)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << e.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

// A stop signal ends the run in order (files closed whole, status 0) within
// a few seconds whatever the broker does; a second signal ends it at once.
TEST_F(OrvelLogMqtt, StopSignalEndsTheRunWhateverTheBrokerDoes)
{
    const struct {
        const char *what;
        bool silentAddress; // else a broker that stops answering during the run
        int signals;
        int withinMs; // from the last signal to the end, with a generous margin
    } cases[] = {
        {"address that drops packets", true, 1, 8000},
        {"broker that stops answering, then a second signal", false, 2, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SilentPort silent;
        ASSERT_TRUE(silent.silent());
        if (!c.silentAddress) {
            ASSERT_TRUE(broker.start()) << broker.log();
            ASSERT_TRUE(subscriber.start(broker.port(), kStatus));
        }
        const fs::path rec = dir / c.what;
        ChildProgram log;
        ASSERT_TRUE(
            log.start(ORVEL_LOG_PATH,
                      argsFor(pty.slavePath(), c.silentAddress ? silent.port() : broker.port(),
                              {"--record", rec.string()}),
                      dir.string()));
        int rounds = 0;
        ASSERT_EQ(play(log,
                       [&] {
                           return log.err().find("orvel-log: reading") != std::string::npos &&
                                  ++rounds > 15;
                       }),
                  -1)
            << log.err();
        if (!c.silentAddress) {
            ASSERT_EQ(subscriber.payloads(kStatus), std::vector<std::string>{"online"});
            broker.freeze(true);
            rounds = 0;
            play(log, [&] { return ++rounds > 12; }); // a block the broker never acknowledges
        }
        int status = -1;
        for (int i = 0; i < c.signals && status == -1; ++i) {
            if (i > 0)
                status = log.wait(200);
            if (status == -1)
                log.signal(SIGTERM);
        }
        if (status == -1)
            status = log.wait(c.withinMs);
        EXPECT_EQ(status, 0) << log.err();
        ExpectWholeFiles(rec);
        broker.stop();
        subscriber.stop();
    }
}

} // namespace
