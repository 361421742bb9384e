/*
 * Checks the Prometheus text that FormatMetricsPage builds from a MetricsSnapshot. A default
 * snapshot must give the exact whole page, and a filled one must put each figure on its own sample
 * line. The snapshot is plain data, set field by field before one call. The page comes back as one
 * string, searched for whole lines. Because the first test compares the whole text, it also proves
 * that the MQTT gauges are absent while publishing is off.
 */
#include "metricspage.h"

#include <gtest/gtest.h>

// Before any figure: every metric has its HELP and TYPE lines; the gauges
// without a value have no sample; the counters start at 0; nothing of MQTT
// without publishing.
TEST(MetricsPage, BeforeAnyReading)
{
    // The page is compared whole, so this string fixes the order of the metrics, the label order
    // of the counter (level before peak; ok, under, over) and every HELP text. Any change to the
    // page's wording must be made here too.
    EXPECT_EQ(FormatMetricsPage(MetricsSnapshot()),
              "# HELP orvel_level_decibels The latest level reading in dB, while it holds (the "
              "meter's own weighting).\n"
              "# TYPE orvel_level_decibels gauge\n"
              "# HELP orvel_peak_decibels The latest peak reading in dB, while it is current.\n"
              "# TYPE orvel_peak_decibels gauge\n"
              "# HELP orvel_interval_leq_decibels The Leq in dB of the latest closed interval.\n"
              "# TYPE orvel_interval_leq_decibels gauge\n"
              "# HELP orvel_rolling_leq_decibels The rolling Leq in dB over the rolling window "
              "(LAeq,15min by default).\n"
              "# TYPE orvel_rolling_leq_decibels gauge\n"
              "# HELP orvel_device_up 1 while the meter's port is open and its device present.\n"
              "# TYPE orvel_device_up gauge\n"
              "orvel_device_up 0\n"
              "# HELP orvel_readings_total Readings received in this run, by quantity (level, "
              "peak) and flag (ok, under, over: below or above the range).\n"
              "# TYPE orvel_readings_total counter\n"
              "orvel_readings_total{quantity=\"level\",flag=\"ok\"} 0\n"
              "orvel_readings_total{quantity=\"level\",flag=\"under\"} 0\n"
              "orvel_readings_total{quantity=\"level\",flag=\"over\"} 0\n"
              "orvel_readings_total{quantity=\"peak\",flag=\"ok\"} 0\n"
              "orvel_readings_total{quantity=\"peak\",flag=\"under\"} 0\n"
              "orvel_readings_total{quantity=\"peak\",flag=\"over\"} 0\n"
              "# HELP orvel_level_valid_seconds_total Seconds a valid level held in this run.\n"
              "# TYPE orvel_level_valid_seconds_total counter\n"
              "orvel_level_valid_seconds_total 0\n"
              "# HELP orvel_sound_exposure_pascal_squared_seconds_total Sound exposure of the "
              "valid levels in this run, sum(dt p0^2 10^(L/10)) in Pa^2 s: any window's Leq is "
              "10 lg(its increase / the valid seconds' increase / 4e-10).\n"
              "# TYPE orvel_sound_exposure_pascal_squared_seconds_total counter\n"
              "orvel_sound_exposure_pascal_squared_seconds_total 0\n");
}

// Each figure on its line: decibels as given, counters with every digit
// (the shortest text that reads back as the same number), the MQTT gauges
// when publishing.
TEST(MetricsPage, EveryFigureOnItsLine)
{
    // Each gauge has a has-flag beside its value, and the value is printed only when that flag is
    // set.
    MetricsSnapshot s;
    s.hasLevel = true;
    s.levelDb = 70.3;
    s.hasPeak = true;
    s.peakDb = 101.2;
    s.hasIntervalLeq = true;
    s.intervalLeqDb = 77.403626894942;
    s.hasRollingLeq = true;
    s.rollingLeqDb = 76.1;
    s.deviceUp = true;
    // The readings array is indexed first by quantity, then by flag, and the Valid flag prints as
    // ok. The count exceeds 2^32, so it reads back whole only if it is never narrowed to 32 bits.
    s.readings[int(Quantity::Level)][int(ReadingFlag::Valid)] = 123456789012ull;
    s.readings[int(Quantity::Peak)][int(ReadingFlag::Over)] = 2;
    // Both sums have more than the six significant digits of a stream's default precision
    // (31536000.125 has eleven), so they match only if the shortest round-trip text is printed.
    s.energy.validS = 31536000.125;
    s.energy.energyPa2s = 1261440.0000001;
    s.publishing = true;
    s.mqttConnected = true;
    s.mqttQueuedIntervals = 10080;
    const std::string page = FormatMetricsPage(s);
    // Every expected text starts and ends with a newline, so it cannot match inside a longer name
    // or a longer number.
    for (const char *line : {
             "\norvel_level_decibels 70.3\n",
             "\norvel_peak_decibels 101.2\n",
             "\norvel_interval_leq_decibels 77.403626894942\n",
             "\norvel_rolling_leq_decibels 76.1\n",
             "\norvel_device_up 1\n",
             "\norvel_readings_total{quantity=\"level\",flag=\"ok\"} 123456789012\n",
             "\norvel_readings_total{quantity=\"peak\",flag=\"over\"} 2\n",
             "\norvel_level_valid_seconds_total 31536000.125\n",
             "\norvel_sound_exposure_pascal_squared_seconds_total 1261440.0000001\n",
             "\n# TYPE orvel_mqtt_connected gauge\norvel_mqtt_connected 1\n",
             "\n# TYPE orvel_mqtt_queued_intervals gauge\norvel_mqtt_queued_intervals 10080\n",
         })
        EXPECT_NE(page.find(line), std::string::npos) << line << "\nin\n" << page;

    // While publishing stays on, a lost connection keeps its gauge line, now with the value 0.
    s.mqttConnected = false;
    EXPECT_NE(FormatMetricsPage(s).find("\norvel_mqtt_connected 0\n"), std::string::npos);
}
