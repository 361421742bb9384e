#include "mqttlistener.h"

void MqttListener::onReading(const Reading &r)
{
    latest_.timeMs = r.timeMs;
    if (r.quantity == Quantity::Level) {
        latest_.hasLevel = true;
        latest_.level = r;
    } else {
        latest_.hasPeak = true;
        latest_.peak = r;
    }
    publisher_->offerLevel(latest_, r.timeMs);
}

void MqttListener::onBlock(const SpanFigures &block) { publisher_->publishInterval(block); }
