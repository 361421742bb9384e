// The real orvel-store binary between real mosquitto brokers, real orvel-log
// processes and a real PostgreSQL server, all started by the tests.
#include <gtest/gtest.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "broker.h"
#include "childprogram.h"
#include "figures.h"
#include "instrumentframes.h"
#include "mqttpayload.h"
#include "postgres.h"
#include "ptypair.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kWaitMs = 60000;
const double kP0Squared = 4e-10;

// A logger's stand-in: publishes given payloads at QoS 1 with its own client,
// as orvel-log does, and waits for the broker's acknowledgements.
class TestPublisher {
public:
    TestPublisher() { mosquitto_lib_init(); }
    ~TestPublisher()
    {
        if (mosq_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_stop(mosq_, false);
            mosquitto_destroy(mosq_);
        }
        mosquitto_lib_cleanup();
    }
    bool start(int port, const std::string &id)
    {
        mosq_ = mosquitto_new(id.c_str(), true, this);
        mosquitto_publish_callback_set(mosq_, [](struct mosquitto *, void *self, int) {
            TestPublisher *p = static_cast<TestPublisher *>(self);
            std::lock_guard<std::mutex> lock(p->mutex_);
            ++p->acked_;
            p->changed_.notify_all();
        });
        return mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
               mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    bool publish(const std::string &topic, const std::string &payload)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++sent_;
        }
        return mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(),
                                 1, false) == MOSQ_ERR_SUCCESS;
    }
    bool waitAcked(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return acked_ >= sent_; });
    }

private:
    struct mosquitto *mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    int sent_ = 0, acked_ = 0;
};

// An interval of one reading held for its second: its level is the Leq of
// the readings it stands for.
std::string OneReadingInterval(int64_t startMs, int tenths)
{
    SpanFigures f;
    f.startMs = startMs;
    f.endMs = startMs + 1000;
    f.durationS = f.coveredS = 1.0;
    f.coveragePct = 100.0;
    f.hasLevel = true;
    f.leqDb = f.lmaxDb = f.lminDb = f.l10Db = f.l50Db = f.l90Db = f.leDb = tenths / 10.0;
    f.readings = 1;
    f.validS = 1.0;
    f.energyPa2s = kP0Squared * std::pow(10.0, tenths / 100.0);
    return IntervalJson(f);
}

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

// The rows of every file of a kind in the folder.
std::vector<std::vector<std::string>> ReadRows(const fs::path &dir, const std::string &kind)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto &e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(kind + "-", 0) != 0)
            continue;
        std::ifstream in(e.path());
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line))
            rows.push_back(Split(line));
    }
    return rows;
}

int64_t UtcMs(const std::string &time) // "2026-12-15T10:26:00.125Z"
{
    std::tm t{};
    strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    return int64_t(timegm(&t)) * 1000 + std::stoi(time.substr(20, 3));
}

// The sum of held seconds and of held seconds times 10^(L/10) of a recording
// folder's valid levels: each level holds until the next level or gap row
// of the readings file, the last one until the run's end (its last
// interval's end).
void AddReadings(const fs::path &dir, double *seconds, double *energy)
{
    std::vector<std::pair<int64_t, double>> holds; // UTC ms, dB (NaN: no valid level)
    for (const std::vector<std::string> &r : ReadRows(dir, "readings"))
        if (r.size() == 6 && (r[2] == "level" || r[5] == "gap"))
            holds.emplace_back(UtcMs(r[0]), r[5] == "ok" ? std::stod(r[4]) : NAN);
    int64_t endMs = 0;
    for (const std::vector<std::string> &r : ReadRows(dir, "intervals"))
        endMs = std::max(endMs, UtcMs(r[1]));
    ASSERT_GE(holds.size(), 3u);
    std::sort(holds.begin(), holds.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    holds.emplace_back(endMs, NAN);
    for (size_t i = 0; i + 1 < holds.size(); ++i) {
        if (std::isnan(holds[i].second))
            continue;
        const double held = double(holds[i + 1].first - holds[i].first) / 1000;
        *seconds += held;
        *energy += held * std::pow(10.0, holds[i].second / 10.0);
    }
}

class OrvelStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PostgresServer::Available())
            GTEST_SKIP() << "PostgreSQL's server is not installed (postgresql-15)";
        char tmpl[] = "/tmp/orvel-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(pg.start()) << pg.log();
        ASSERT_TRUE(central.start()) << central.log();
        dbFile = (dir / "db").string();
        std::ofstream(dbFile) << pg.conninfo() << "\n";
        chmod(dbFile.c_str(), 0600);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Starts orvel-store on the central broker and waits for its subscription.
    void startStore(ChildProgram &store)
    {
        ASSERT_TRUE(store.start(ORVEL_STORE_PATH,
                                {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(central.port()),
                                 "--client-id", "store-test", "--db-file", dbFile},
                                dir.string()));
        ASSERT_TRUE(store.waitForError("subscribed to orvel/#", kWaitMs)) << store.err();
    }
    // Waits until `sql` gives `expected` in the database; false with the last
    // answer in *last.
    bool waitForQuery(const std::string &sql, const std::string &expected, std::string *last,
                      const std::string &database = "postgres")
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while ((*last = pg.query(sql, database)) != expected) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Locks the intervals table in a transaction of the test's, publishes an
    // interval and waits until the store's insert of it waits for the lock;
    // returns the process id of the store's database backend.
    std::string holdInsertBack(TestPublisher &logger)
    {
        std::string last;
        EXPECT_TRUE(waitForQuery("SELECT count(*) FROM schema_version", "1", &last)) << last;
        EXPECT_EQ(pg.query("BEGIN"), "");
        EXPECT_EQ(pg.query("LOCK TABLE intervals IN ACCESS EXCLUSIVE MODE"), "");
        EXPECT_TRUE(logger.start(central.port(), "meter1"));
        EXPECT_TRUE(
            logger.publish("orvel/a/meter1/interval", OneReadingInterval(1797330360000, 700)));
        EXPECT_TRUE(logger.waitAcked(kWaitMs));
        // Another database's connection: the locking transaction's view of
        // the activity would stay as it first saw it.
        const char *waiting = "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                              "'Lock' AND query LIKE 'INSERT INTO intervals%'";
        [&] { ASSERT_TRUE(waitForQuery(waiting, "1", &last, "template1")) << last; }();
        return pg.query("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                        "query LIKE 'INSERT INTO intervals%'",
                        "template1");
    }
    // Ends the backend's session, its insert undone, then the test's lock.
    void endBackend(const std::string &pid)
    {
        std::string last;
        EXPECT_EQ(pg.query("SELECT pg_terminate_backend(" + pid + ")", "template1"), "t");
        EXPECT_TRUE(waitForQuery("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid, "0",
                                 &last, "template1"))
            << last;
        EXPECT_EQ(pg.query("ROLLBACK"), "");
    }

    fs::path dir;
    std::string dbFile;
    PostgresServer pg;
    Broker central;
};

// The PUBACK leaves only after the row is committed. The test holds the
// store's insert back with a lock and ends it unfinished: with the store
// killed (SIGKILL), the next store gets the message from the broker; with
// only the database connection ended, the same store reconnects and gets it.
TEST_F(OrvelStoreTest, AKilledStoreAcknowledgedNothingUncommitted)
{
    ChildProgram first;
    startStore(first);
    TestPublisher logger;
    const std::string backend = holdInsertBack(logger);
    ASSERT_FALSE(HasFatalFailure()) << first.err();
    first.signal(SIGKILL);
    ASSERT_EQ(first.wait(), 128 + SIGKILL);
    endBackend(backend);
    EXPECT_EQ(pg.query("SELECT count(*) FROM intervals"), "0");

    ChildProgram second;
    startStore(second);
    std::string last;
    ASSERT_TRUE(waitForQuery("SELECT count(*) || ' ' || max(leq_db) FROM intervals", "1 70", &last))
        << last << second.err();
}

TEST_F(OrvelStoreTest, TheDatabaseGoingAwayLosesNothing)
{
    ChildProgram store;
    startStore(store);
    TestPublisher logger;
    const std::string backend = holdInsertBack(logger);
    ASSERT_FALSE(HasFatalFailure()) << store.err();
    endBackend(backend);
    std::string last;
    ASSERT_TRUE(waitForQuery("SELECT count(*) || ' ' || max(leq_db) FROM intervals", "1 70", &last))
        << last << store.err();
    store.signal(SIGTERM);
    EXPECT_EQ(store.wait(), 0) << store.err();
    EXPECT_NE(store.err().find("the database did not take a message"), std::string::npos)
        << store.err();
    EXPECT_NE(store.err().find("database connected again"), std::string::npos) << store.err();
}

// A message that is no row is kept aside, said once and acknowledged; the
// next one is stored.
TEST_F(OrvelStoreTest, RejectsAMalformedMessageAndGoesOn)
{
    ChildProgram store;
    startStore(store);
    TestPublisher logger;
    ASSERT_TRUE(logger.start(central.port(), "meter1"));
    ASSERT_TRUE(logger.publish("orvel/a/meter1/interval", "{\"start_utc\":"));
    ASSERT_TRUE(logger.publish("orvel/a/meter1/level", "{}")); // not kept
    ASSERT_TRUE(logger.publish("orvel/a/meter1/status", "online"));
    ASSERT_TRUE(logger.publish("orvel/a/meter1/interval", OneReadingInterval(1797330360000, 650)));
    std::string last;
    ASSERT_TRUE(waitForQuery("SELECT count(*) FROM intervals", "1", &last)) << store.err();
    EXPECT_EQ(pg.query("SELECT topic || ' ' || reason FROM rejected"),
              "orvel/a/meter1/interval no interval: the value of \"start_utc\" is no JSON scalar");
    EXPECT_EQ(pg.query("SELECT meter || ' ' || status FROM statuses"), "orvel/a/meter1 online");
    store.signal(SIGTERM);
    EXPECT_EQ(store.wait(), 0) << store.err();
    EXPECT_NE(store.err().find("rejected a message on orvel/a/meter1/interval"), std::string::npos)
        << store.err();
}

// A database it cannot reach at start is exit status 6, and the connection
// string's password appears nowhere.
TEST_F(OrvelStoreTest, SaysNoPasswordWhenTheDatabaseIsAway)
{
    std::ofstream(dbFile) << "host=" << dir.string() << "/none dbname=x password=hunter2\n";
    ChildProgram store;
    ASSERT_TRUE(store.start(
        ORVEL_STORE_PATH,
        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(central.port()), "--db-file", dbFile},
        dir.string()));
    EXPECT_EQ(store.wait(), 6) << store.err();
    EXPECT_NE(store.err().find("cannot connect to the database"), std::string::npos) << store.err();
    EXPECT_EQ(store.err().find("hunter2"), std::string::npos) << store.err();
}

// Twenty meters on a site whose broker is bridged to the central one: three
// real orvel-log processes reading ptys played by the test, and seventeen
// clients publishing orvel-log's own interval payloads (IntervalJson) a
// thousand times faster than a meter would, so the store is mid-stream when
// it is killed. The store is killed with SIGKILL, more intervals arrive
// while it is away, and it is started again. Every interval is then in the
// database exactly once, and the Leq that SQL computes over all of them is
// the Leq of the readings they came from.
TEST_F(OrvelStoreTest, TwentyLoggersThroughABridgeSurviveAKilledStore)
{
    const int kReal = 3, kReplayed = 17, kIntervalsPerHalf = 60;
    Broker site;
    site.bridgeTo(central, "orvel/#");
    ASSERT_TRUE(site.start()) << site.log();

    ChildProgram store;
    startStore(store);

    // The real loggers, played until they end.
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<std::unique_ptr<ChildProgram>> logs;
    for (int i = 0; i < kReal; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        ASSERT_TRUE(ptys.back()->open());
        logs.push_back(std::make_unique<ChildProgram>());
        const fs::path rec = dir / ("rec" + std::to_string(i));
        ASSERT_TRUE(
            logs.back()->start(ORVEL_LOG_PATH,
                               {"--port", ptys.back()->slavePath(), "--interval", "1", "--duration",
                                "8", "--quiet", "--record", rec.string(), "--timezone", "UTC",
                                "--mqtt", "mqtt://127.0.0.1:" + std::to_string(site.port()),
                                "--mqtt-topic", "orvel/site-a/real" + std::to_string(i)},
                               dir.string()));
    }
    for (auto &log : logs)
        ASSERT_TRUE(log->waitForError("orvel-log: reading")) << log->err();
    std::atomic<bool> playing{true};
    std::thread player([&] {
        for (unsigned n = 0; playing; ++n) {
            for (int i = 0; i < kReal; ++i)
                PublishReadings(*ptys[size_t(i)],
                                {{'C', 600 + (n * 37 + unsigned(i) * 11) % 300}, {'P', 950}});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // The replayed loggers: each interval one reading of a level of its own.
    std::vector<std::unique_ptr<TestPublisher>> replayers;
    for (int i = 0; i < kReplayed; ++i) {
        replayers.push_back(std::make_unique<TestPublisher>());
        ASSERT_TRUE(replayers.back()->start(site.port(), "replay" + std::to_string(i)));
    }
    const int64_t t0 = 1797330360000;
    double replayedSeconds = 0, replayedEnergy = 0;
    const auto publishHalf = [&](int half) {
        for (int k = half * kIntervalsPerHalf; k < (half + 1) * kIntervalsPerHalf; ++k)
            for (int i = 0; i < kReplayed; ++i) {
                const int tenths = 500 + (k * 53 + i * 29) % 450;
                replayedSeconds += 1;
                replayedEnergy += std::pow(10.0, tenths / 100.0);
                ASSERT_TRUE(replayers[size_t(i)]->publish(
                    "orvel/site-a/replay" + std::to_string(i) + "/interval",
                    OneReadingInterval(t0 + k * 1000, tenths)));
            }
    };
    publishHalf(0);
    std::string last;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::stoi(pg.query("SELECT count(*) FROM intervals")) < 100 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    store.signal(SIGKILL);
    ASSERT_EQ(store.wait(), 128 + SIGKILL);
    const std::string atKill = pg.query("SELECT count(*) FROM intervals");
    publishHalf(1);
    for (auto &r : replayers)
        ASSERT_TRUE(r->waitAcked(kWaitMs));

    ChildProgram again;
    startStore(again);
    for (auto &log : logs)
        EXPECT_EQ(log->wait(kWaitMs), 0) << log->err();
    playing = false;
    player.join();

    // Every interval once: the real loggers' files and the replayed ones.
    size_t expected = size_t(kReplayed * 2 * kIntervalsPerHalf);
    double seconds = 0, energy = 0;
    for (int i = 0; i < kReal; ++i) {
        const fs::path rec = dir / ("rec" + std::to_string(i));
        const auto rows = ReadRows(rec, "intervals");
        expected += rows.size();
        AddReadings(rec, &seconds, &energy);
    }
    ASSERT_TRUE(waitForQuery("SELECT count(*) FROM intervals", std::to_string(expected), &last))
        << last << " of " << expected << "\n"
        << again.err();
    std::cout << "intervals stored when the store was killed: " << atKill << " of "
              << kReplayed * kIntervalsPerHalf << " sent by then\n";
    for (int i = 0; i < kReal; ++i) {
        const std::string meter = "orvel/site-a/real" + std::to_string(i);
        std::set<std::string> starts;
        for (const auto &row : ReadRows(dir / ("rec" + std::to_string(i)), "intervals"))
            starts.insert(row[0]);
        EXPECT_EQ(pg.query("SELECT count(*) FROM intervals WHERE meter = '" + meter + "'"),
                  std::to_string(starts.size()));
        EXPECT_EQ(pg.query("SELECT count(*) FROM intervals WHERE meter = '" + meter +
                           "' AND to_char(start_utc AT TIME ZONE 'UTC', "
                           "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') NOT IN ('" +
                           [&] {
                               std::string list;
                               for (const std::string &s : starts)
                                   list += (list.empty() ? "" : "','") + s;
                               return list;
                           }() +
                           "')"),
                  "0");
        EXPECT_EQ(pg.query("SELECT string_agg(status, ',' ORDER BY changed_at) FROM statuses "
                           "WHERE meter = '" +
                           meter + "'"),
                  "online,offline");
    }
    for (int i = 0; i < kReplayed; ++i)
        EXPECT_EQ(pg.query("SELECT count(DISTINCT start_utc) FROM intervals WHERE meter = "
                           "'orvel/site-a/replay" +
                           std::to_string(i) + "'"),
                  std::to_string(2 * kIntervalsPerHalf));

    const double sqlLeq = std::stod(
        pg.query("SELECT 10 * log(sum(energy_pa2s) / sum(valid_s) / 4e-10) FROM intervals"));
    const double readingsLeq =
        10 * std::log10((replayedEnergy + energy) / (replayedSeconds + seconds));
    std::cout << "Leq over every interval: " << sqlLeq << " dB in SQL, " << readingsLeq
              << " dB from the readings\n";
    EXPECT_NEAR(sqlLeq, readingsLeq, 0.05);
    // Each real logger alone.
    for (int i = 0; i < kReal; ++i) {
        double s = 0, e = 0;
        AddReadings(dir / ("rec" + std::to_string(i)), &s, &e);
        EXPECT_NEAR(std::stod(pg.query("SELECT 10 * log(sum(energy_pa2s) / sum(valid_s) / 4e-10) "
                                       "FROM intervals WHERE meter = 'orvel/site-a/real" +
                                       std::to_string(i) + "'")),
                    10 * std::log10(e / s), 0.05);
    }
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(), 0) << again.err();
}

} // namespace
