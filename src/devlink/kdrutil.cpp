// The one millisecond clock of the program, the blocking wait and the tick
// difference.
#include "kdrutil.h"

#include "platform/kdrclock.h"

// While this is set, KDRTickMs returns frozenMs instead of reading the monotonic clock.
static bool clockFrozen = false;
static uint32_t frozenMs = 0;

uint32_t KDRTickMs(void)
{
    if (clockFrozen)
        return frozenMs;
    return (uint32_t)KDRMonotonicMs();
}

void HostDelay(unsigned ms)
{
    const uint32_t start = KDRTickMs();
    // The loop ends only after more than ms have passed, so HostDelay(1) waits between 1 and 2 ms.
    // While frozen, each pass adds 1 ms, so the wait ends after ms + 1 passes.
    while ((uint32_t)(KDRTickMs() - start) <= ms) {
        if (clockFrozen)
            frozenMs++;
        else
            KDRPause();
    }
}

// Unsigned subtraction survives the wrap: t = 0xFFFFFFF0 with a tick of 0x10 gives 32.
unsigned delta_msec(unsigned t) { return (uint32_t)(KDRTickMs() - t); }

void KDRClockFreeze(uint32_t ms)
{
    clockFrozen = true;
    frozenMs = ms;
}

void KDRClockAdvance(uint32_t ms) { frozenMs += ms; }

void KDRClockThaw(void) { clockFrozen = false; }
