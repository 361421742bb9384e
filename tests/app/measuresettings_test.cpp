// The measurement settings: the preferences' values in and out, and a change
// told to every listener once, only when a value changes.
#include "measuresettings.h"

#include <gtest/gtest.h>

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
