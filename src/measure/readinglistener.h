// What takes the readings of a run: the session, the level history, the
// alarm, the ring of the latest readings, a publisher. The acquisition hands
// each reading to its listeners in the order they were added, and tells them
// when time passes and when the device vanishes, so every listener sees the
// same readings with the same times.
#ifndef READINGLISTENER_H
#define READINGLISTENER_H

#include <cstdint>

#include "reading.h"

class ReadingListener {
public:
    virtual ~ReadingListener() = default;
    // Every decoded reading, in arrival order (level and peak).
    virtual void onReading(const Reading &r) = 0;
    // Time passes up to nowMs (UTC): held levels run on, blocks close.
    virtual void onAdvance(int64_t /*nowMs*/) {}
    // The device vanished at nowMs: the held level ends there.
    virtual void onDeviceVanished(int64_t /*nowMs*/) {}
    // The wall clock was stepped: lastMs was the last time seen before the
    // step, nowMs the first after it. The time between never passed: what is
    // held ends at lastMs, and time goes on from nowMs.
    virtual void onClockStepped(int64_t /*lastMs*/, int64_t /*nowMs*/) {}
};

#endif
