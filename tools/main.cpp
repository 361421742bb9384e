// orvel-sim: plays the sound level meter on a pseudo-terminal, so the program
// and its tests can run without an instrument. See SimUsage() for the options.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

#include "simframes.h"
#include "simoptions.h"
#include "simpacer.h"
#include "simport.h"
#include "simvalues.h"
#include "version.h"

namespace {

// The statuses printed in SimUsage(): 2 bad options, 3 link path, 4 pseudo-terminal.
enum ExitCode { ExitOk = 0, ExitUsage = 2, ExitLink = 3, ExitPty = 4 };

// Upper bound on how long a normal end waits for the reader to take the last bytes.
const double kLingerSeconds = 2.0;

// Set only by onStopSignal and read by every port wait through a pointer.
volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

// Blocks the stop signals everywhere but inside the port's waits, so a
// signal can never slip in between checking the flag and starting to wait.
void catchStopSignals(sigset_t *waitMask)
{
    sigset_t stops;
    sigemptyset(&stops);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&stops, sig);
    }
    // The old mask is saved in waitMask and the stop signals are then removed from it. ppoll
    // installs that mask only while it waits, so a pending stop signal is delivered there and
    // interrupts the wait.
    sigprocmask(SIG_BLOCK, &stops, waitMask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(waitMask, sig);
}

// Any value not listed falls out of the switch and is named "high".
const char *rangeName(SimRange r)
{
    switch (r) {
    case SimRange::Low:
        return "low";
    case SimRange::X:
        return "x";
    case SimRange::All:
        return "all";
    case SimRange::High:
        break;
    }
    return "high";
}

const char *modeName(SimMode m)
{
    return m == SimMode::Fixed ? "fixed" : m == SimMode::Ramp ? "ramp" : "ambient";
}

// Nanoseconds since the epoch; 5 s and 7 ns give 5000000007.
uint64_t clockSeed()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

struct RunResult {
    SimCounts counts;
    double seconds = 0.0;
    bool ptyFailed = false;
};

// Sends slots until a limit is reached or a stop signal arrives. Messages go
// in readings, a level message then a peak message of one range; with
// --range all each reading goes to the next range.
RunResult run(const SimOptions &opts, uint64_t seed, SimPort *port, const sigset_t *waitMask)
{
    RunResult result;
    std::vector<SimValues> values;
    // One value generator per range, seeded seed+1 to seed+3, so each range has its own
    // independent sequence.
    for (int r = 0; r < 3; ++r)
        values.emplace_back(opts, kSimRanges[r], seed + 1 + uint64_t(r));
    SimFrames frames(opts, seed ^ 0x9E3779B97F4A7C15ull);
    SimPacer pacer(opts);
    // Index into kSimRanges: High 0, Low 1, X 2. With All the loop picks the range per reading
    // instead.
    const int fixedRange = opts.range == SimRange::Low ? 1 : opts.range == SimRange::X ? 2 : 0;
    const double start = SimNow();
    // A deadline of 0 means no limit; write takes it in that form.
    const double deadline = opts.duration > 0.0 ? start + opts.duration : 0.0;
    SimReading reading{};
    bool finished = false;
    for (uint64_t i = 0;; ++i) {
        // Reaching --count is a normal end, which lets the reader drain before the link goes.
        if (opts.count != 0 && i >= opts.count) {
            finished = true;
            break;
        }
        const double due = pacer.due();
        // The next slot would fall after --duration. Sleeping out the rest still counts as a
        // normal end unless a stop signal cuts it short.
        if (opts.duration > 0.0 && due >= opts.duration) {
            finished = port->waitUntil(deadline, waitMask, &g_stop);
            break;
        }
        // waitUntil returns false only when a stop signal has arrived.
        if (!port->waitUntil(start + due, waitMask, &g_stop))
            break;
        // Slots pair up into readings, so with All slots 0 and 1 go to high, 2 and 3 to low, 4 and
        // 5 to x, and slot 6 starts over at high.
        const int r = opts.range == SimRange::All ? int((i / 2) % 3) : fixedRange;
        const bool isPeak = i % 2 == 1;
        // The peak slot reuses the reading drawn for the level slot just before it, so level and
        // peak stay consistent.
        if (!isPeak)
            reading = values[std::size_t(r)].next(due);
        SimSlot slot = isPeak ? frames.compose(kSimRanges[r].peakCode, reading.peak)
                              : frames.compose(kSimRanges[r].levelCode, reading.level);
        // -1 means the write failed, 0 means a stop signal or the deadline came mid-slot, and 1
        // means the whole slot went out.
        int written = port->write(slot.bytes, deadline, waitMask, &g_stop);
        if (written < 0)
            result.ptyFailed = true;
        if (written <= 0)
            break;
        // Only complete slots are counted and paced.
        SimCount(&result.counts, slot);
        // Fault bytes count too, so under --baud a noisy slot delays the next one by its longer
        // line time.
        pacer.advance(slot.bytes.size());
        pacer.catchUp(SimNow() - start);
    }
    result.seconds = SimNow() - start;
    // Lingering only on a normal end gives the reader the final bytes before the link is removed.
    if (finished)
        port->linger(kLingerSeconds, waitMask, &g_stop);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // --version is recognised only as the sole argument.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("orvel-sim " ORVEL_VERSION);
        return ExitOk;
    }
    SimOptions opts;
    std::string error;
    if (!ParseSimOptions(argc, argv, &opts, &error)) {
        std::fprintf(stderr, "orvel-sim: %s\n\n%s", error.c_str(), SimUsage());
        return ExitUsage;
    }
    if (opts.help) {
        std::fputs(SimUsage(), stdout);
        return ExitOk;
    }
    // The seed is printed below so a run can be repeated with --seed.
    const uint64_t seed = opts.seedGiven ? opts.seed : clockSeed();

    sigset_t waitMask;
    // Installed before the port and link exist, so from here on a stop signal is held until a
    // wait, where it sets g_stop, and cannot end the process while the link is still in place.
    catchStopSignals(&waitMask);
    // A closed output must not kill the simulator before it removes its link.
    std::signal(SIGPIPE, SIG_IGN);

    SimPort port;
    if (!port.open(&error)) {
        std::fprintf(stderr, "orvel-sim: %s\n", error.c_str());
        return ExitPty;
    }
    if (!port.publish(opts.link, &error)) {
        std::fprintf(stderr, "orvel-sim: %s\n", error.c_str());
        return ExitLink;
    }
    if (opts.baud != 0)
        std::printf("orvel-sim: port %s -> %s range=%s mode=%s seed=%llu baud=%u frame=%s\n",
                    opts.link.c_str(), port.portName().c_str(), rangeName(opts.range),
                    modeName(opts.mode), (unsigned long long)seed, opts.baud, opts.frame.c_str());
    else
        std::printf("orvel-sim: port %s -> %s range=%s mode=%s seed=%llu rate=%g\n",
                    opts.link.c_str(), port.portName().c_str(), rangeName(opts.range),
                    modeName(opts.mode), (unsigned long long)seed, opts.rate);
    // stdout may be a pipe and fully buffered; flushing lets a test script see the port line
    // before any messages flow.
    std::fflush(stdout);

    RunResult result = run(opts, seed, &port, &waitMask);

    // The link is removed before the report is printed, so once the report appears the path is
    // already gone.
    port.unpublish();
    std::printf("orvel-sim: %s\n", SimReport(result.counts, result.seconds).c_str());
    std::fflush(stdout);
    // The report is still printed on a write failure, but the exit status marks the failure.
    if (result.ptyFailed) {
        std::fprintf(stderr, "orvel-sim: writing to %s failed\n", port.portName().c_str());
        return ExitPty;
    }
    return ExitOk;
}
