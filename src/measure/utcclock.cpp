/*
 * Serves UTC ms from the realtime clock, or a frozen value that the other three functions set.
 */
#include "utcclock.h"

#include <time.h>

namespace {
bool g_frozen = false;
int64_t g_frozenMs = 0;
} // namespace

int64_t UtcNowMs()
{
    if (g_frozen)
        return g_frozenMs;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds are truncated, so 999999999 ns adds 999 ms, not 1000.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void UtcClockFreeze(int64_t ms)
{
    g_frozen = true;
    g_frozenMs = ms;
}

void UtcClockAdvance(int64_t ms)
{
    if (g_frozen)
        g_frozenMs += ms;
}

void UtcClockThaw() { g_frozen = false; }
