// The device link's one millisecond clock, the blocking wait and the tick
// difference. Every millisecond reading of the program comes from
// KDRTickMs(): a monotonic clock truncated to 32 bits, so elapsed times are
// unsigned 32-bit differences that survive the wrap.
#ifndef KDRUTIL_H
#define KDRUTIL_H

#include <stdint.h>

uint32_t KDRTickMs(void);
void HostDelay(unsigned ms);
unsigned delta_msec(unsigned t);

// Test clock: freeze KDRTickMs() at a value and move it by hand, so the
// 999 ms and 2000 ms rules are tested without sleeping. While frozen, each
// pause inside HostDelay advances the clock by 1 ms, so waits still end.
void KDRClockFreeze(uint32_t ms);
void KDRClockAdvance(uint32_t ms);
void KDRClockThaw(void);

#endif
