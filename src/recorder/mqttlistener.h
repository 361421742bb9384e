// The recorder's publishing listener: hands each closed block, each ended
// local hour and day, and the latest level and peak with the session's
// rolling and allowed levels to the MQTT publisher. Runs on the recorder's
// thread and never waits for the network.
#ifndef MQTTLISTENER_H
#define MQTTLISTENER_H

#include "mqttpublisher.h"
#include "readinglistener.h"
#include "recorder.h"

// Added to the recorder twice: for the blocks and for the readings.
class MqttListener : public RecorderListener, public ReadingListener {
public:
    // recorder: the one whose session hears each reading before this one;
    // its monotonic clock paces the level messages.
    MqttListener(MqttPublisher *publisher, const Recorder *recorder)
        : publisher_(publisher), recorder_(recorder)
    {
    }

    void onReading(const Reading &r) override;
    void onBlock(const SpanFigures &block) override;
    void onHour(const HourFigures &hour) override;
    void onDay(const DayFigures &day) override;

private:
    MqttPublisher *publisher_;
    const Recorder *recorder_;
    LevelSample latest_;
};

#endif
