// The measurement settings: the preferences' values in and out, and a change
// told to every listener once, only when a value changes.
#include "measuresettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "setup.h"

namespace {

using Change = MeasureSettings::Change;

TEST(MeasureSettings, LoadsAndStoresThePreferences)
{
    prefs_t in;
    in.record_enabled = true;
    in.record_folder = "/var/rec";
    in.record_interval = 900;
    in.alarm_enabled = true;
    in.alarm_limit = 92.5;
    in.alarm_source = ALARM_SOURCE_LEQ;
    in.alarm_hysteresis = 2.5;
    in.alarm_min_duration = 7;
    MeasureSettings settings;
    settings.LoadFrom(in);
    EXPECT_EQ(settings.Alarm().source, AlarmSource::IntervalLeq);
    prefs_t out;
    settings.StoreTo(out);
    EXPECT_TRUE(out.record_enabled);
    EXPECT_EQ(out.record_folder, "/var/rec");
    EXPECT_EQ(out.record_interval, 900);
    EXPECT_TRUE(out.alarm_enabled);
    EXPECT_EQ(out.alarm_limit, 92.5);
    EXPECT_EQ(out.alarm_source, ALARM_SOURCE_LEQ);
    EXPECT_EQ(out.alarm_hysteresis, 2.5);
    EXPECT_EQ(out.alarm_min_duration, 7);
}

// The run's options: the enabled alarm's limit and source, the figures'
// settings; a change of the figures is told once.
TEST(MeasureSettings, OptionsOfARun)
{
    prefs_t in;
    in.record_interval = 900;
    in.alarm_enabled = true;
    in.alarm_limit = 100.0;
    in.alarm_source = ALARM_SOURCE_ROLLING;
    in.figures_rolling = 600;
    in.figures_periods[0] = 6;
    in.figures_timezone = "Europe/Rome";
    in.figures_osha_threshold = 90.0;
    MeasureSettings settings;
    std::vector<Change> heard;
    settings.AddListener([&](Change c) { heard.push_back(c); });
    settings.LoadFrom(in);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Change::Figures), 1);
    const MeasureOptions opts = settings.Options();
    EXPECT_EQ(opts.intervalS, 900);
    EXPECT_TRUE(opts.hasLimit);
    EXPECT_EQ(opts.limitDb, 100.0);
    EXPECT_EQ(opts.alarmSource, AlarmSource::RollingLeq);
    EXPECT_EQ(opts.rollingS, 600);
    EXPECT_EQ(opts.venueBlockS, 600);
    EXPECT_EQ(opts.periods.dayStartH, 6);
    EXPECT_EQ(opts.periods.zone, "Europe/Rome");
    EXPECT_EQ(opts.exposure.oshaThresholdDb, 90.0);
    EXPECT_TRUE(opts.recordDir.empty());
    prefs_t out;
    settings.StoreTo(out);
    EXPECT_EQ(out.alarm_source, ALARM_SOURCE_ROLLING);
    EXPECT_EQ(out.figures_rolling, 600);
    EXPECT_EQ(out.figures_periods[0], 6);
    EXPECT_EQ(out.figures_timezone, "Europe/Rome");
    EXPECT_EQ(out.figures_osha_threshold, 90.0);
}

// A listener that switches recording off in turn (as a failing start does)
// is heard by the others before the first change reaches them.
TEST(MeasureSettings, TellsEachChangeOnceInOrder)
{
    MeasureSettings settings;
    std::vector<std::string> heard;
    settings.AddListener([&](Change c) {
        heard.push_back(c == Change::Recording ? "1:recording" : "1:other");
        if (c == Change::Recording && settings.RecordEnabled())
            settings.SetRecordEnabled(false);
    });
    settings.AddListener([&](Change) {
        heard.push_back(std::string("2:") + (settings.RecordEnabled() ? "on" : "off"));
    });
    settings.LoadFrom(prefs_t()); // the defaults again: no change
    settings.SetRecordInterval(settings.RecordInterval());
    EXPECT_TRUE(heard.empty());
    settings.SetRecordEnabled(true);
    EXPECT_EQ(heard, (std::vector<std::string>{"1:recording", "1:recording", "2:off", "2:off"}));
    AlarmSettings alarm = settings.Alarm();
    alarm.hysteresisDb = 3.0;
    settings.SetAlarm(alarm);
    EXPECT_EQ(heard.back(), "2:off");
    EXPECT_EQ(heard[heard.size() - 2], "1:other");
}

} // namespace
