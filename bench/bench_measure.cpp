// Readings added per second to the measurement engine: a MeasureSession
// without recording (the whole road of a decoded message: conversion, hold,
// block boundaries, silence check) and, below it, the level accumulator
// alone. Messages of every code with realistic values, 1 ms apart, so a
// 60 s block closes every 60,000 readings.
#include <benchmark/benchmark.h>

#include <vector>

#include "levelstats.h"
#include "measuresession.h"

static std::vector<DATA_MSGPROT> InstrumentMessages()
{
    static const char codes[] = "CPcpmM";
    std::vector<DATA_MSGPROT> msgs;
    unsigned v = 750;
    for (int i = 0; i < 4096; i++) {
        v = v * 1103515245u + 12345u;
        msgs.push_back(DATA_MSGPROT{static_cast<uint32_t>(codes[i % 6]), 400 + (v >> 8) % 1000, {0, 0, 0}});
    }
    return msgs;
}

static void BM_SessionReadings(benchmark::State &state)
{
    const std::vector<DATA_MSGPROT> msgs = InstrumentMessages();
    MeasureSession session;
    std::string error;
    int64_t t = 1765794360000; // a UTC time on a block boundary
    session.start(MeasureOptions(), t, &error);
    for (auto _ : state) {
        for (const DATA_MSGPROT &m : msgs)
            session.onMessage(m, ++t);
    }
    session.stop(t);
    benchmark::DoNotOptimize(session.runFigures());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_SessionReadings);

static void BM_LevelStatsAdd(benchmark::State &state)
{
    const std::vector<DATA_MSGPROT> msgs = InstrumentMessages();
    LevelStats stats;
    for (auto _ : state) {
        for (const DATA_MSGPROT &m : msgs) {
            stats.countReading(false, false);
            stats.addLevel(static_cast<int>(m.value), 1);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(stats.figures(0, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_LevelStatsAdd);

BENCHMARK_MAIN();
