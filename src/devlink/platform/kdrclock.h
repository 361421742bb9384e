// The operating system's monotonic clock and a short pause, for kdrutil's
// one millisecond clock. No system headers here.
#ifndef KDRCLOCK_H
#define KDRCLOCK_H

#include <stdint.h>

// Milliseconds of the monotonic clock (not the time of day, which can jump).
uint64_t KDRMonotonicMs(void);
// Yields the processor for well under a millisecond.
void KDRPause(void);

#endif
