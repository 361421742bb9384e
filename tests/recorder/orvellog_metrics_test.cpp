// The real orvel-log binary serving /metrics while it reads a pty played by
// the test, scraped by a real Prometheus server started by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "childprogram.h"
#include "freeport.h"
#include "httpclient.h"
#include "instrumentframes.h"
#include "metricspage.h"
#include "metricsserver.h"
#include "prometheusserver.h"
#include "ptypair.h"

namespace {

namespace fs = std::filesystem;

const int kWaitMs = 60000;
const char kValid[] = "orvel_level_valid_seconds_total";
const char kEnergy[] = "orvel_sound_exposure_pascal_squared_seconds_total";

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

double LeqOf(double energyPa2s, double validS)
{
    return 10 * std::log10(energyPa2s / validS / 4e-10);
}

class OrvelLogMetrics : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-log-metrics-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(pty.open());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Plays a level and a peak every 100 ms until `done` says so or the
    // deadline passes; false then.
    bool playUntil(unsigned levelTenths, const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            PublishReadings(pty, {{'C', levelTenths}, {'P', levelTenths + 100}});
            if (done())
                return true;
            if (log.wait(100) != -1)
                return false; // it ended
        }
        return false;
    }
    // Waits with the instrument silent until `done` says so.
    bool waitUntil(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            if (log.wait(200) != -1)
                return false;
        }
        return false;
    }
    // Prometheus' latest scrapes show no valid time added: no level holds.
    bool plateau()
    {
        double changes = -1, scrapes = 0;
        const std::string range = std::string(kValid) + "[4s]";
        return prometheus.query("changes(" + range + ")", &changes) && changes == 0 &&
               prometheus.query("count_over_time(" + range + ")", &scrapes) && scrapes >= 3;
    }
    bool counters(double *energy, double *valid)
    {
        return prometheus.query(kEnergy, energy) && prometheus.query(kValid, valid);
    }

    fs::path dir;
    PtyPair pty;
    ChildProgram log;
    PrometheusServer prometheus;
    std::string error_;
};

} // namespace

// The level reaches Prometheus; the Leq from two instant queries of the
// counters is the Leq of what was played between them; the query
// over the whole run, and the counters themselves, give the Leq of the
// run's interval (one interval of a day: the run's whole time) as orvel-log
// prints it; promtool passes the page.
TEST_F(OrvelLogMetrics, PrometheusScrapesTheFigures)
{
    if (FindProgram("prometheus").empty() || FindProgram("promtool").empty())
        GTEST_SKIP() << "prometheus is not installed";
    const int port = FreeLocalPort();
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          {"--port", pty.slavePath(), "--interval", "86400", "--metrics",
                           "127.0.0.1:" + std::to_string(port)},
                          dir.string()));
    ASSERT_TRUE(log.waitForError("orvel-log: reading")) << log.err();
    std::string error;
    ASSERT_TRUE(prometheus.start(port, &error)) << error;
    double value = 0;
    // A first scrape before any reading: the counters start at 0.
    ASSERT_TRUE(waitUntil([&] { return prometheus.query(kValid, &value); })) << prometheus.log();
    EXPECT_EQ(value, 0.0);

    ASSERT_TRUE(playUntil(700, [&] { return prometheus.query("orvel_level_decibels", &value); }))
        << log.err() << prometheus.log();
    EXPECT_EQ(value, 70.0);
    ASSERT_TRUE(waitUntil([&] { return plateau(); })) << prometheus.log();
    double energy1 = 0, valid1 = 0;
    ASSERT_TRUE(counters(&energy1, &valid1));
    EXPECT_GT(valid1, 0.0);

    HttpAnswer page;
    ASSERT_TRUE(HttpRequest("127.0.0.1", port, "GET", "/metrics", &page));
    std::string promtool;
    EXPECT_TRUE(PromtoolCheckMetrics(page.body, &promtool)) << promtool << page.body;

    int played = 0;
    ASSERT_TRUE(playUntil(800, [&] { return ++played == 30; }));
    ASSERT_TRUE(waitUntil([&] { return plateau(); })) << prometheus.log();
    double energy2 = 0, valid2 = 0;
    ASSERT_TRUE(counters(&energy2, &valid2));
    EXPECT_NEAR(LeqOf(energy2 - energy1, valid2 - valid1), 80.0, 0.1);
    double windowLeq = 0;
    ASSERT_TRUE(prometheus.query("10*log10(increase(" + std::string(kEnergy) +
                                     "[10m]) / increase(" + kValid + "[10m]) / 4e-10)",
                                 &windowLeq));
    EXPECT_NEAR(windowLeq, LeqOf(energy2, valid2), 1e-6);

    log.signal(SIGTERM);
    ASSERT_EQ(log.wait(), 0) << log.err();
    std::vector<std::string> rows;
    std::istringstream out(log.out());
    for (std::string line; std::getline(out, line);)
        rows.push_back(line);
    ASSERT_GE(rows.size(), 3u) << log.out(); // the header, the interval, the run
    const std::vector<std::string> header = Split(rows.front());
    const size_t leqColumn =
        size_t(std::find(header.begin(), header.end(), "leq_db") - header.begin());
    ASSERT_LT(leqColumn, header.size());
    const double runLeq = std::stod(Split(rows.back())[leqColumn]);
    EXPECT_NEAR(LeqOf(energy2, valid2), runLeq, 0.1) << log.out();
    EXPECT_NEAR(windowLeq, runLeq, 0.1) << log.out();
    if (rows.size() == 3) { // no midnight within the run: one interval, the run's
        EXPECT_EQ(Split(rows[1])[leqColumn], Split(rows[2])[leqColumn]);
    }
}

// promtool passes a page with every metric given.
TEST(MetricsPageCheck, EveryMetricPassesPromtool)
{
    if (FindProgram("promtool").empty())
        GTEST_SKIP() << "promtool is not installed";
    MetricsSnapshot s;
    s.hasLevel = s.hasPeak = s.hasIntervalLeq = s.hasRollingLeq = true;
    s.levelDb = 70.3;
    s.peakDb = 91.0;
    s.intervalLeqDb = 77.4;
    s.rollingLeqDb = 76.9;
    s.deviceUp = s.publishing = s.mqttConnected = true;
    s.readings[0][0] = 1000;
    s.energy.validS = 100.5;
    s.energy.energyPa2s = 2.52;
    s.mqttQueuedIntervals = 3;
    std::string output;
    EXPECT_TRUE(PromtoolCheckMetrics(FormatMetricsPage(s), &output)) << output;
}

// An address orvel-log cannot serve on ends the start before the port is
// opened (here a device that does not exist): a bad value with status 2,
// an address in use with status 6, each with its reason.
TEST_F(OrvelLogMetrics, AddressThatCannotServeEndsTheStart)
{
    ChildProgram bad;
    ASSERT_TRUE(bad.start(ORVEL_LOG_PATH, {"--metrics", "127.0.0.1:65536"}, dir.string()));
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_NE(bad.err().find("--metrics: the port must be a number from 1 to 65535"),
              std::string::npos)
        << bad.err();

    const std::string address = "127.0.0.1:" + std::to_string(FreeLocalPort());
    MetricsAddress taken;
    MetricsServer holder;
    ASSERT_TRUE(ParseMetricsAddress(address, &taken, &error_) && holder.listen(taken, &error_))
        << error_;
    ChildProgram busy;
    ASSERT_TRUE(busy.start(ORVEL_LOG_PATH,
                           {"--port", (dir / "no-such-device").string(), "--metrics", address},
                           dir.string()));
    EXPECT_EQ(busy.wait(), 6);
    EXPECT_EQ(busy.err(), "orvel-log: cannot serve metrics on " + address +
                              ": the address is in use (another program listens on it)\n");
}
