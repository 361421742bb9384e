/*
 * Passes recorder events to the MQTT publisher. Each reading updates one running record of the
 * latest level and peak, together with the session's rolling and budget figures, and offers it
 * with the recorder's monotonic time. Intervals, hours and days are published as they close.
 */
#include "mqttlistener.h"

void MqttListener::onStart(int64_t startMs)
{
    // An outbox is set up only when there is a record folder, and it is given that folder and the
    // run's start.
    if (!recordDir_.empty())
        publisher_->useOutbox(recordDir_, startMs);
}

void MqttListener::onRecordingStopped(const std::string &) { publisher_->endOutbox(); }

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
    const MeasureSession &session = recorder_->session();
    const RollingFigures &rolling = session.rollingFigures();
    latest_.hasRolling = rolling.hasLevel;
    latest_.rollingLeqDb = rolling.leqDb;
    const BudgetFigures budget = session.budgetFigures();
    latest_.hasAllowed = budget.hasAllowed;
    latest_.allowedDb = budget.allowedDb;
    publisher_->offerLevel(latest_, int64_t(recorder_->monotonicMs()));
}

void MqttListener::onBlock(const SpanFigures &block) { publisher_->publishInterval(block); }

void MqttListener::onHour(const HourFigures &hour) { publisher_->publishHour(hour); }

void MqttListener::onDay(const DayFigures &day) { publisher_->publishDay(day); }
