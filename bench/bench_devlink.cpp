// Parser plus queue drain over a realistic instrument stream: level and peak
// messages of every range with some line noise, drained 20 records at a time
// as the window does. Reports bytes per second; nothing is allocated per
// message.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include "kdrwser.h"

static std::string InstrumentStream()
{
    static const char codes[] = "CPcpmM";
    std::string s;
    unsigned v = 750;
    for (int i = 0; i < 4096; i++) {
        char msg[8];
        v = (v * 1103515245u + 12345u) & 0xFFF;
        snprintf(msg, sizeof msg, "@%c%03X\r", codes[i % 6], v);
        s += msg;
        if (i % 97 == 0)
            s.append("\n\x00\xFF@C1G3\r", 9); // noise and a damaged message
    }
    return s;
}

static void BM_ParseAndDrain(benchmark::State &state)
{
    const std::string stream = InstrumentStream();
    DATA_PROT prot{};
    IniQueue(&prot.queue, prot.msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT));
    DATA_MSGPROT out[20];
    uint64_t records = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stream.size(); i++) {
            ProducerMsgProtocol(&prot, static_cast<unsigned char>(stream[i]));
            if (InUseCount(&prot.queue) >= 20) {
                for (int n = 0; n < 20; n++) {
                    out[n] = *static_cast<const DATA_MSGPROT *>(QueueReadPtr(&prot.queue));
                    PopQueue(&prot.queue);
                }
                records += 20;
            }
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
    state.counters["records"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["overflow"] = prot.queue.nOverflow;
}
BENCHMARK(BM_ParseAndDrain);

BENCHMARK_MAIN();
