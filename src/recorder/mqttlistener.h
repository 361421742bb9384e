// The recorder's publishing listener: hands each closed block, each ended
// local hour and day, and the latest level and peak with the session's
// rolling and allowed levels to the MQTT publisher. With a record folder,
// its intervals files are the publisher's outbox from the run's start. Runs
// on the recorder's thread and never waits for the network.
#ifndef MQTTLISTENER_H
#define MQTTLISTENER_H

#include "mqttpublisher.h"
#include "readinglistener.h"
#include "recorder.h"

// Added to the recorder twice: for the blocks and for the readings.
class MqttListener : public RecorderListener, public ReadingListener {
public:
    // recorder: the one whose session hears each reading before this one;
    // its monotonic clock paces the level messages. recordDir: its record
    // folder, empty when it records no files.
    MqttListener(MqttPublisher *publisher, const Recorder *recorder,
                 const std::string &recordDir)
        : publisher_(publisher), recorder_(recorder), recordDir_(recordDir)
    {
    }

    void onStart(int64_t startMs) override;
    void onRecordingStopped(const std::string &why) override;
    void onReading(const Reading &r) override;
    void onBlock(const SpanFigures &block) override;
    void onHour(const HourFigures &hour) override;
    void onDay(const DayFigures &day) override;

private:
    MqttPublisher *publisher_;
    const Recorder *recorder_;
    std::string recordDir_;
    LevelSample latest_;
};

#endif
