// What the Measurement page adds to each reading and to each paint: the
// level history and the alarm fed every decoded reading (1 ms apart, every
// code, the alarm on the level with its limit crossed often), and the
// decimation of a 60-minute span to a plot 1,200 columns wide.
#include <benchmark/benchmark.h>

#include <vector>

#include "alarm.h"
#include "levelhistory.h"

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

static void NoteEnded(const AlarmEvent &, void *count) { ++*static_cast<int64_t *>(count); }

static void BM_HistoryAndAlarmReadings(benchmark::State &state)
{
    const std::vector<DATA_MSGPROT> msgs = InstrumentMessages();
    static LevelHistory history;
    LimitAlarm alarm;
    int64_t ended = 0;
    alarm.setEndedListener(NoteEnded, &ended);
    int64_t t = 1765794360000;
    AlarmSettings settings;
    settings.enabled = true;
    settings.limitDb = 90.0;
    settings.minDurationS = 0;
    alarm.configure(settings, t);
    for (auto _ : state) {
        for (const DATA_MSGPROT &m : msgs) {
            Reading r;
            MakeReading(m, ++t, &r);
            history.onReading(r);
            alarm.onReading(r);
        }
    }
    benchmark::DoNotOptimize(ended);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(msgs.size()));
}
BENCHMARK(BM_HistoryAndAlarmReadings);

static void BM_DecimateAnHour(benchmark::State &state)
{
    static LevelHistory history;
    const int64_t t0 = 1765794360000;
    for (int64_t ms = 0; ms < 3600000; ms += 125) {
        Reading r;
        r.timeMs = t0 + ms;
        r.tenths = 600 + int(ms / 125 % 300);
        history.onReading(r);
    }
    history.advance(t0 + 3600000);
    std::vector<HistoryColumn> columns(1200);
    for (auto _ : state) {
        history.decimate(t0, t0 + 3600000, columns.data(), int(columns.size()));
        benchmark::DoNotOptimize(columns.data());
    }
}
BENCHMARK(BM_DecimateAnHour);

BENCHMARK_MAIN();
