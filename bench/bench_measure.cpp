// Readings added per second to the measurement engine: a MeasureSession
// without recording (the whole road of a decoded message: conversion, hold,
// block boundaries, silence check, and the rolling level, local periods and
// exposure it always feeds), the same with a limit and every figure that
// brings, and, below it, the level accumulator alone; then the session
// recording every message to files. Messages of
// every code with realistic values, 1 ms apart, so a 60 s block closes every
// 60,000 readings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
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
        msgs.push_back(
            DATA_MSGPROT{static_cast<uint32_t>(codes[i % 6]), 400 + (v >> 8) % 1000, {0, 0, 0}});
    }
    return msgs;
}

// A message's whole road into the session: its conversion, then the reading.
static void Feed(MeasureSession &session, const DATA_MSGPROT &m, int64_t t)
{
    Reading r;
    if (MakeReading(m, t, &r))
        session.onReading(r);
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
            Feed(session, m, ++t);
    }
    session.stop(t);
    benchmark::DoNotOptimize(session.runFigures());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_SessionReadings);

// The session with every figure it feeds switched on: a limit (time above
// it, the alarm that counts each block's events, the venue's block budget)
// beside the rolling level, the local periods of a named zone (hour and day
// rows to listeners) and the exposure it always feeds; each reading converted
// once, as the acquisition hands it to its listeners.
static void BM_EngineAllFigures(benchmark::State &state)
{
    const std::vector<DATA_MSGPROT> msgs = InstrumentMessages();
    int64_t t = 1765794360000;
    std::string error;
    MeasureSession session;
    MeasureOptions opts;
    opts.hasLimit = true;
    opts.periods.zone = "Europe/Rome";
    if (!session.start(opts, t, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int rows = 0;
    session.setHourListener([](const HourFigures &, void *n) { ++*static_cast<int *>(n); }, &rows);
    session.setDayListener([](const DayFigures &, void *n) { ++*static_cast<int *>(n); }, &rows);
    for (auto _ : state) {
        for (const DATA_MSGPROT &m : msgs)
            Feed(session, m, ++t);
    }
    session.stop(t);
    benchmark::DoNotOptimize(session.runFigures());
    benchmark::DoNotOptimize(session.budgetFigures());
    benchmark::DoNotOptimize(session.runExposure());
    benchmark::DoNotOptimize(rows);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_EngineAllFigures);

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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_LevelStatsAdd);

// Each message a row (one write) in a folder under /tmp, synced once a second
// of message time: the recording's cost per message.
static void BM_SessionRecording(benchmark::State &state)
{
    const std::vector<DATA_MSGPROT> msgs = InstrumentMessages();
    char dir[] = "/tmp/bench-measure-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot create a folder under /tmp");
        return;
    }
    MeasureSession session;
    MeasureOptions opts;
    opts.recordDir = dir;
    std::string error;
    int64_t t = 1765794360000;
    if (!session.start(opts, t, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        for (const DATA_MSGPROT &m : msgs) {
            Feed(session, m, ++t);
            session.poll(t);
        }
    }
    session.stop(t);
    if (!session.recordError().empty())
        state.SkipWithError(session.recordError().c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msgs.size()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SessionRecording)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
