// POSIX clock for the device link: CLOCK_MONOTONIC, so waits and elapsed
// times are immune to changes of the time of day.
#include "platform/kdrclock.h"

#include <time.h>

uint64_t KDRMonotonicMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void KDRPause(void)
{
    struct timespec ts = {0, 200000};
    nanosleep(&ts, nullptr);
}
