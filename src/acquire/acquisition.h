// The one way from the device link's decoded records to readings and whoever
// listens: the window's tick, the headless recorder's batches and a replay of
// recorded files all hand their records here, so every program stamps and
// converts them by the same rule and its listeners agree.
#ifndef ACQUISITION_H
#define ACQUISITION_H

#include <cstdint>
#include <vector>

#include "kdrwser.h"
#include "readinglistener.h"

class Acquisition {
public:
    // The records of one read arrived since the read before it; they are
    // spread over at most this much of that time (a meter's burst arrives
    // within a few milliseconds; a longer quiet time is silence, not travel).
    static const int64_t SpreadMs = 20;

    // Listeners hear in the order they were added.
    void addListener(ReadingListener *listener);
    void removeListener(ReadingListener *listener);

    // The records of one read taken at readMs (UTC), in arrival order; a
    // read that found nothing is a read too (call it with count 0). They
    // arrived since the program last read or advanced: the k-th of n is
    // stamped from + (readMs - from) * k / n, where from is the later of that
    // time and readMs - SpreadMs, so the last one is at the read's time and
    // none before what the listeners have already been told (a clock set
    // back: all at the read's time). Each becomes one reading, handed to
    // every listener; returns how many readings were made (an unknown code
    // makes none).
    int take(const DATA_MSGPROT *records, int count, int64_t readMs);
    // Time passes up to nowMs for every listener; what is read later
    // arrived after it.
    void advance(int64_t nowMs);
    // The device vanished at nowMs.
    void deviceVanished(int64_t nowMs);
    // The wall clock was stepped between lastMs, the last time the program
    // saw before the step, and nowMs: every listener ends what it holds at
    // lastMs and goes on from nowMs; what is read later arrived after nowMs.
    void clockStepped(int64_t lastMs, int64_t nowMs);
    // A run starts at startMs: nothing read later arrived before it.
    void start(int64_t startMs)
    {
        hasRead_ = true;
        lastReadMs_ = startMs;
    }

private:
    std::vector<ReadingListener *> listeners_;
    bool hasRead_ = false;
    int64_t lastReadMs_ = 0;
};

#endif
