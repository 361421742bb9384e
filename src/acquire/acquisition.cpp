/*
 * Turns each read's records into stamped readings and forwards readings, time advances, device
 * loss and clock steps to the listeners in the order they were added. `lastReadMs_` is the latest
 * time the listeners have been told, and `take` stamps new records no earlier than it.
 */
#include "acquisition.h"

#include <algorithm>

void Acquisition::addListener(ReadingListener *listener) { listeners_.push_back(listener); }

void Acquisition::removeListener(ReadingListener *listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

int Acquisition::take(const DATA_MSGPROT *records, int count, int64_t readMs)
{
    int64_t from = readMs - SpreadMs;
    // Read at 1000 with 990 last told and two records: `from` becomes 990, giving stamps 995 and
    // 1000. If the clock went back and 2000 was last told, `from` becomes 1000 and all stamps are
    // 1000.
    if (hasRead_ && lastReadMs_ > from)
        from = std::min(lastReadMs_, readMs);
    hasRead_ = true;
    // `max` keeps a clock set back from lowering the time already told.
    lastReadMs_ = std::max(lastReadMs_, readMs);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        Reading r;
        if (!MakeReading(records[i], from + (readMs - from) * (i + 1) / count, &r))
            continue;
        made++;
        for (ReadingListener *l : listeners_)
            l->onReading(r);
    }
    return made;
}

void Acquisition::advance(int64_t nowMs)
{
    // Moves the told time forward only, except on the first call, which sets it outright.
    if (!hasRead_ || nowMs > lastReadMs_)
        lastReadMs_ = nowMs;
    hasRead_ = true;
    for (ReadingListener *l : listeners_)
        l->onAdvance(nowMs);
}

void Acquisition::deviceVanished(int64_t nowMs)
{
    for (ReadingListener *l : listeners_)
        l->onDeviceVanished(nowMs);
}

void Acquisition::clockStepped(int64_t lastMs, int64_t nowMs)
{
    hasRead_ = true;
    // Set outright, even when the clock went back: later reads are stamped from the new time.
    lastReadMs_ = nowMs;
    for (ReadingListener *l : listeners_)
        l->onClockStepped(lastMs, nowMs);
}
