// The serial port record of the POSIX layer that serves the driver's port
// operations. This header includes no system headers, so the rest of the
// device link stays free of termios and ioctl.
#ifndef KDRPORT_H
#define KDRPORT_H

#include <stddef.h>
#include <stdint.h>

enum { KDR_PORT_PATH_SIZE = 256, KDR_LINE_ERROR_KINDS = 5 };

typedef struct KDRCOMM {
    int fd; // -1 while no port is open, and while a vanished device is awaited
    // The device went away (EIO or hang-up) while the port was open: the
    // handle stays valid for the driver, reads fail, and the same path is
    // reopened at most once a second until the device is back.
    int vanished;
    uint32_t lastReopenMs;
    char path[KDR_PORT_PATH_SIZE]; // device path the port was opened under
    // Line settings last accepted, reapplied when the device comes back.
    uint32_t rate;
    uint8_t parity;   // 0 none, 3 mark, 4 space
    uint8_t stopBits; // 0 one, 2 two
    // Read time-out: constant plus per requested byte, in milliseconds.
    uint32_t readConstMs;
    uint32_t readPerByteMs;
    // Line error counters (frame, parity, overrun, break, buffer overrun) at
    // the last query; hasCounters is 0 where the device keeps none (ptys).
    int hasCounters;
    uint32_t lastErrors[KDR_LINE_ERROR_KINDS];
} KDRCOMM;

// Resolves a port name ("COM1", "COM2", ...) to a device path. Returns 1 and
// fills path when the application names a device for that port, 0 to use the
// default rule ("COMn" is /dev/ttyS<n-1>). user is the pointer given with it.
typedef int (*KDRPortResolver)(const char *comName, char *path, size_t size, void *user);
void KDRSetPortResolver(KDRPortResolver resolver, void *user);
// The device path a port name stands for; 0 when the name denotes none.
int KDRResolvePortName(const char *comName, char *path, size_t size);

// ---------------------------------------------------------------- operations
// One per serial operation the driver needs. Results: 1 done, 0 failed.

void KDRPortInit(KDRCOMM *port);
int KDRPortIsOpen(const KDRCOMM *port);
// Opens the device for comName exclusively: it must exist, be a terminal and
// not be held by another program (flock or TIOCEXCL).
int KDRPortOpen(KDRCOMM *port, const char *comName);
void KDRPortClose(KDRCOMM *port);
// Applies raw 8-bit line settings in one step (parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space; stopBits 0 one, 2 two) and holds DTR and RTS off.
int KDRPortSetLine(KDRCOMM *port, uint32_t rate, uint8_t parity, uint8_t stopBits);
int KDRPortSetTimeouts(KDRCOMM *port, uint32_t perByteMs, uint32_t constMs);
int KDRPortPurgeRx(KDRCOMM *port);
// Line errors since the last query (*errors nonzero) and bytes waiting.
int KDRPortQuery(KDRCOMM *port, uint32_t *errors, uint32_t *waiting);
// Reads up to size bytes, waiting at most the read time-out for them.
int KDRPortRead(KDRCOMM *port, void *buf, uint32_t size, uint32_t *got);
int KDRPortWrite(KDRCOMM *port, const void *buf, uint32_t size, uint32_t *written);
// Returns once all output handed to the port has been transmitted.
int KDRPortDrain(KDRCOMM *port);

// Results of KDRPortWaitInput.
enum {
    KDR_WAIT_FAILED = -1, // no port open, or the wait itself failed
    KDR_WAIT_TIMEOUT = 0, // the time ran out
    KDR_WAIT_INPUT = 1,   // bytes wait, or the device went or came back
    KDR_WAIT_WAKE = 2,    // wakeFd is readable, or a signal arrived
};
// Sleeps until input arrives at the port, wakeFd (-1: none) becomes
// readable, or timeoutMs has passed, for a caller that waits on the port
// instead of polling it. A hang-up marks the device vanished. While it is
// vanished the wait sleeps on wakeFd alone and looks for the device at its
// turn (at most once a second, as the query does), so it never spins.
int KDRPortWaitInput(KDRCOMM *port, uint32_t timeoutMs, int wakeFd);
// 1 while the device is gone and awaited at its path.
int KDRPortVanished(const KDRCOMM *port);

// ---------------------------------------------------------------- trace
// Test seam: observes every operation on a port, with its size in bytes
// (read, write) or milliseconds (each sleep of a wait), and the parity in
// force (write) or applied (set line).
typedef enum KDRPortOp {
    KDR_OP_OPEN,
    KDR_OP_CLOSE,
    KDR_OP_SETLINE,
    KDR_OP_QUERY,
    KDR_OP_READ,
    KDR_OP_WRITE,
    KDR_OP_DRAIN,
    KDR_OP_PURGE,
    KDR_OP_WAIT,
} KDRPortOp;
typedef void (*KDRPortTrace)(KDRPortOp op, uint32_t size, uint8_t parity, void *user);
void KDRSetPortTrace(KDRPortTrace trace, void *user);

#endif
