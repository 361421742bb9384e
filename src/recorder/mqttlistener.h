// The recorder's publishing listener: hands each closed block and the latest
// level and peak to the MQTT publisher. Runs on the recorder's thread and
// never waits for the network.
#ifndef MQTTLISTENER_H
#define MQTTLISTENER_H

#include "mqttpublisher.h"
#include "readinglistener.h"
#include "recorder.h"

// Added to the recorder twice: for the blocks and for the readings.
class MqttListener : public RecorderListener, public ReadingListener {
public:
    explicit MqttListener(MqttPublisher *publisher) : publisher_(publisher) {}

    void onReading(const Reading &r) override;
    void onBlock(const SpanFigures &block) override;

private:
    MqttPublisher *publisher_;
    LevelSample latest_;
};

#endif
