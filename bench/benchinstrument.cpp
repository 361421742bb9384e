/*
 * Forks a child process that plays the meter on a simulated port and records when each well-formed
 * message is about to be written, in an anonymous mapping shared with the parent. Order of use:
 * InstrumentStart maps and zeroes the block, forks, and polls `ready` until the child has
 * published its link or failed. The program's side then sets `go`, and InstrumentStop sends
 * SIGTERM and reaps the child. The `ring`, `published` and `consumed` fields form a
 * single-producer ring: the child writes a slot before storing `published`, and reads `consumed`
 * to count overruns.
 */
#include "benchinstrument.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "simframes.h"
#include "simoptions.h"
#include "simpacer.h"
#include "simport.h"
#include "simvalues.h"

int64_t MonoNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds scaled to nanoseconds plus the fraction, e.g. 2 s and 500 ns give 2000000500.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// Passed wherever a wait takes a flag to stop on; nothing in this file sets it.
volatile std::sig_atomic_t g_never = 0;

// Values that change with every message of a label, always inside the
// range, so every message rewrites its label and gauge: the costly path.
class ChangingValues {
public:
    uint16_t next(const SimRangeSpec &range, bool peak)
    {
        // Tenths of the range's top, less one: a top of 130.0 gives 1299, so values run from 800
        // to 1298.
        const int top = int(range.topDb * 10.0) - 1;
        const int span = 499;
        unsigned &k = peak ? peaks_ : levels_;
        // Because 499 is prime and 7 is not a multiple of it, k*7 mod 499 visits all 499 offsets
        // before repeating, and two consecutive values of one kind always differ.
        return uint16_t(top - span + int((k++ * 7u) % unsigned(span)));
    }

private:
    unsigned levels_ = 0, peaks_ = 0;
};

SimOptions OptionsOf(const InstrumentPlan &plan)
{
    // The plan is turned into the simulator's own command line, so parsing gives the same options
    // a real run would; a baud plan gets 8N2 framing, otherwise a message rate.
    std::vector<std::string> args = {"bench", "--link", plan.link};
    if (plan.baud != 0) {
        args.insert(args.end(), {"--baud", std::to_string(plan.baud), "--frame", "8N2"});
    } else {
        args.insert(args.end(), {"--rate", std::to_string(plan.rate)});
    }
    if (plan.faults > 0.0)
        args.insert(args.end(), {"--faults", std::to_string(plan.faults)});
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    SimOptions opts;
    std::string error;
    ParseSimOptions(int(argv.size()), argv.data(), &opts, &error);
    return opts;
}

void Publish(InstrumentShared *shared, char code, uint16_t value)
{
    const uint64_t n = shared->published.load(std::memory_order_relaxed);
    // The reader is a whole ring behind, so the slot about to be written still holds an unread
    // stamp: published 16384 with consumed 0 counts one overrun.
    if (n - shared->consumed.load(std::memory_order_acquire) >= kSentRing)
        shared->overrun++;
    shared->ring[n % kSentRing] = SentMessage{uint32_t(uint8_t(code)), value, MonoNs()};
    // Stored with release after the slot, so a reader that acquires `published` sees the slot
    // complete.
    shared->published.store(n + 1, std::memory_order_release);
}

// The child: the simulator's loop, with each well-formed message published.
[[noreturn]] void Play(const InstrumentPlan &plan, InstrumentShared *shared)
{
    sigset_t mask;
    // Reads the current signal mask without changing it, so the waits below run with the same
    // mask.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    SimPort port;
    std::string error;
    if (!port.open(&error) || !port.publish(plan.link, &error)) {
        // The parent is polling for a nonzero `ready`; -1 tells it the start failed, and `_exit`
        // skips the exit handlers copied from the parent.
        shared->ready.store(-1);
        _exit(1);
    }
    shared->ready.store(1);
    // Polls every millisecond until the program's side sets `go`.
    while (!shared->go.load())
        port.waitUntil(SimNow() + 0.001, &mask, &g_never);

    const SimOptions opts = OptionsOf(plan);
    SimFrames frames(opts, 20240601);
    SimPacer pacer(opts);
    ChangingValues values;
    const double start = SimNow();
    // Ends when the pacer's schedule reaches the planned seconds or a write fails.
    for (uint64_t i = 0; pacer.due() < plan.seconds; ++i) {
        port.waitUntil(start + pacer.due(), &mask, &g_never);
        // With all ranges, messages go in pairs per range: i 0 and 1 use range 0, 2 and 3 range 1,
        // 4 and 5 range 2, and 6 is back at range 0.
        const SimRangeSpec &range = kSimRanges[plan.allRanges ? (i / 2) % 3 : 0];
        const bool peak = i % 2 == 1;
        const char code = peak ? range.peakCode : range.levelCode;
        const uint16_t value = values.next(range, peak);
        const SimSlot slot = frames.compose(code, value);
        // A negative code index marks a slot the framing made faulty. Only well-formed slots are
        // published, and before the write, so the stamp precedes the bytes.
        if (slot.codeIndex >= 0)
            Publish(shared, code, value);
        else
            shared->faulty++;
        shared->slots++;
        if (port.write(slot.bytes, 0.0, &mask, &g_never) <= 0)
            break;
        pacer.advance(slot.bytes.size());
        // Given the real elapsed time, so the pacer can account for writes that ran late.
        pacer.catchUp(SimNow() - start);
    }
    shared->done.store(1);
    // The port stays open, so the program drains it without seeing a hang-up.
    for (;;)
        port.waitUntil(SimNow() + 1.0, &mask, &g_never);
}

} // namespace

InstrumentShared *InstrumentStart(const InstrumentPlan &plan, pid_t *pid)
{
    void *mem = mmap(nullptr, sizeof(InstrumentShared), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    // Touched now, so the shared pages do not grow the program's RSS later.
    std::memset(mem, 0, sizeof(InstrumentShared));
    // Constructs the atomics in the mapping; MAP_SHARED keeps the same pages visible to both
    // processes after the fork.
    InstrumentShared *shared = new (mem) InstrumentShared();
    *pid = fork();
    if (*pid < 0)
        return nullptr;
    if (*pid == 0)
        Play(plan, shared);
    // The child sets `ready` to 1 or -1, so this loop ends either way unless the child dies first.
    while (shared->ready.load() == 0)
        usleep(1000);
    return shared->ready.load() == 1 ? shared : nullptr;
}

void InstrumentStop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
