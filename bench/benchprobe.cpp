#include "benchprobe.h"

#include "benchinstrument.h"
#include "kdrwser.h"

namespace {

// A record that matches none of the next messages is one the instrument
// never sent well formed; the search stops there so it cannot eat the rest.
// Wide enough for a burst lost to a full queue (a stalled tick of a second
// at 1745 messages a second); a code's value repeats only every 2994 messages.
const uint64_t kLookAhead = 2048;

// Latencies in 10 µs bins up to 2 s; nothing is allocated while running.
const int kBinUs = 10;
const int kBins = 200000;

ProbeCounts g_counts;
int64_t g_tickStamps[64]; // written times of this tick's matched records
int g_tickCount = 0;
uint32_t g_hist[kBins];
uint64_t g_samples = 0;
int64_t g_maxNs = -1;

void Match(InstrumentShared *shared, const DATA_MSGPROT &rec)
{
    const uint64_t published = shared->published.load(std::memory_order_acquire);
    const uint64_t from = shared->consumed.load(std::memory_order_relaxed);
    for (uint64_t i = from; i < published && i - from < kLookAhead; i++) {
        const SentMessage &sent = shared->ring[i % kSentRing];
        if (sent.code == rec.code && sent.value == rec.value) {
            g_counts.matched++;
            g_counts.skipped += i - from;
            if (g_tickCount < int(sizeof g_tickStamps / sizeof g_tickStamps[0]))
                g_tickStamps[g_tickCount++] = sent.writtenNs;
            shared->consumed.store(i + 1, std::memory_order_release);
            return;
        }
    }
    g_counts.unexpected++;
}

} // namespace

void ProbeRecords(const DATA_MSGPROT *records, int count, void *user)
{
    InstrumentShared *shared = static_cast<InstrumentShared *>(user);
    g_counts.decoded += uint64_t(count > 0 ? count : 0);
    if (shared)
        for (int i = 0; i < count; i++)
            Match(shared, records[i]);
}

void ProbeTickEnd(int64_t nowNs)
{
    for (int i = 0; i < g_tickCount; i++) {
        const int64_t ns = nowNs - g_tickStamps[i];
        int bin = int(ns / 1000 / kBinUs);
        if (bin < 0)
            bin = 0;
        if (bin >= kBins)
            bin = kBins - 1;
        g_hist[bin]++;
        g_samples++;
        if (ns > g_maxNs)
            g_maxNs = ns;
    }
    g_tickCount = 0;
}

const ProbeCounts &ProbeTotals() { return g_counts; }

double ProbeLatencyUs(double q)
{
    if (g_samples == 0)
        return -1.0;
    // The smallest bin at which the share q of samples is reached; its
    // upper edge, so the figure never flatters.
    const uint64_t rank = uint64_t(q * double(g_samples - 1)) + 1;
    uint64_t seen = 0;
    for (int b = 0; b < kBins; b++) {
        seen += g_hist[b];
        if (seen >= rank)
            return double((b + 1) * kBinUs);
    }
    return double(kBins * kBinUs);
}

double ProbeLatencyMaxUs() { return g_maxNs < 0 ? -1.0 : double(g_maxNs) / 1000.0; }
