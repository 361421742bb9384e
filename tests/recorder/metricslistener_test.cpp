#include "metricslistener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace {

const int64_t T0 = 1797330300000; // 2026-12-15T10:25:00Z, a block's start

// The page's samples by name and labels.
std::map<std::string, double> Samples(const std::string &page)
{
    std::map<std::string, double> samples;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return samples;
}

Reading Made(Quantity q, ReadingFlag flag, int tenths, int64_t timeMs)
{
    Reading r;
    r.timeMs = timeMs;
    r.code = q == Quantity::Level ? 'C' : 'P';
    r.quantity = q;
    r.flag = flag;
    r.tenths = tenths;
    return r;
}

// A session and the metrics listener, fed as the recorder feeds them.
class MetricsListenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        session.setBlockListener(
            [](const SpanFigures &b, void *l) { static_cast<MetricsListener *>(l)->onBlock(b); },
            &metrics);
        MeasureOptions opts;
        opts.intervalS = 60;
        opts.rollingS = opts.venueBlockS = 60;
        opts.periods.zone = "UTC";
        std::string error;
        ASSERT_TRUE(session.start(opts, T0, &error)) << error;
        metrics.onStart(T0);
    }
    void read(const Reading &r)
    {
        session.onReading(r);
        metrics.onReading(r);
    }
    void advance(int64_t nowMs)
    {
        session.poll(nowMs);
        metrics.onAdvance(nowMs);
    }

    MeasureSession session;
    MetricsListener metrics{&session, nullptr};
};

} // namespace

// 60 s at 80.0 dB (the first interval), then 30 s at 70.0 dB, one level
// reading a second; three peaks. By hand: 90 valid seconds; energy
// 60 s * 4e-10 Pa^2 * 10^8 + 30 s * 4e-10 Pa^2 * 10^7 = 2.4 + 0.12 Pa^2 s;
// the interval's Leq 80.0; the rolling level over the last 60 s
// 10 lg((30 * 10^8 + 30 * 10^7) / 60) = 77.4036 dB.
TEST_F(MetricsListenerTest, PageOfKnownReadings)
{
    for (int s = 0; s < 90; ++s) {
        read(Made(Quantity::Level, ReadingFlag::Valid, s < 60 ? 800 : 700, T0 + s * 1000));
        advance(T0 + s * 1000);
    }
    read(Made(Quantity::Peak, ReadingFlag::Under, 700, T0 + 10500));
    read(Made(Quantity::Peak, ReadingFlag::Over, 1400, T0 + 20500));
    read(Made(Quantity::Peak, ReadingFlag::Valid, 950, T0 + 89500));
    advance(T0 + 90000);

    std::map<std::string, double> s = Samples(metrics.page());
    EXPECT_EQ(s.size(), 13u) << metrics.page();
    EXPECT_EQ(s["orvel_level_decibels"], 70.0);
    EXPECT_EQ(s["orvel_peak_decibels"], 95.0);
    EXPECT_EQ(s["orvel_interval_leq_decibels"], 80.0);
    EXPECT_NEAR(s["orvel_rolling_leq_decibels"], 10 * std::log10((30e8 + 30e7) / 60), 1e-9);
    EXPECT_EQ(s["orvel_device_up"], 1.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"level\",flag=\"ok\"}"], 90.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"level\",flag=\"under\"}"], 0.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"peak\",flag=\"ok\"}"], 1.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"peak\",flag=\"under\"}"], 1.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"peak\",flag=\"over\"}"], 1.0);
    EXPECT_EQ(s["orvel_level_valid_seconds_total"], 90.0);
    EXPECT_NEAR(s["orvel_sound_exposure_pascal_squared_seconds_total"], 2.52, 1e-12);

    // 2.5 s later with nothing read, the level no longer holds and the peak
    // is no longer current; then the device vanishes.
    advance(T0 + 92500);
    s = Samples(metrics.page());
    EXPECT_EQ(s.count("orvel_level_decibels"), 0u);
    EXPECT_EQ(s.count("orvel_peak_decibels"), 0u);
    EXPECT_EQ(s["orvel_level_valid_seconds_total"], 91.0); // the last reading's 2 s hold
    metrics.onDevice(false, T0 + 93000);
    advance(T0 + 93000);
    EXPECT_EQ(Samples(metrics.page())["orvel_device_up"], 0.0);
}

// The page shows the figures of the recorder's latest advance: readings
// since then are not on it yet.
TEST_F(MetricsListenerTest, PageAsOfTheLatestAdvance)
{
    read(Made(Quantity::Level, ReadingFlag::Valid, 800, T0 + 1000));
    advance(T0 + 1000);
    read(Made(Quantity::Level, ReadingFlag::Valid, 900, T0 + 1500));
    std::map<std::string, double> s = Samples(metrics.page());
    EXPECT_EQ(s["orvel_level_decibels"], 80.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"level\",flag=\"ok\"}"], 1.0);
    advance(T0 + 1600);
    s = Samples(metrics.page());
    EXPECT_EQ(s["orvel_level_decibels"], 90.0);
    EXPECT_EQ(s["orvel_readings_total{quantity=\"level\",flag=\"ok\"}"], 2.0);
    EXPECT_EQ(s["orvel_level_valid_seconds_total"], 0.6);
}
