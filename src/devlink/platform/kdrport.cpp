// POSIX serial layer of the device link. It exists so that the driver keeps
// the port operations it was designed around (open exclusively, set the line
// in one step, query errors and waiting bytes, read with a time-out, write,
// drain) while only this file knows termios, ioctl and poll.
#include "platform/kdrport.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "kdrutil.h"
#include "platform/kdrclock.h"

// TryReopen and UntilReopenMs share the reopen interval. The stall time is how long each single
// wait for write room may last, not a limit on the whole write.
enum {
    REOPEN_INTERVAL_MS = 1000, // a vanished device is looked for at most once a second
    WRITE_STALL_MS = 1000,     // a write that makes no progress this long fails
};

// The resolver is consulted before the default COMn mapping, and its user pointer is passed back
// to it unchanged.
static KDRPortResolver portResolver = nullptr;
static void *portResolverUser = nullptr;
// Every port operation calls the trace hook before checking its arguments, so calls on a closed or
// absent port are reported too.
static KDRPortTrace portTrace = nullptr;
static void *portTraceUser = nullptr;

void KDRSetPortResolver(KDRPortResolver resolver, void *user)
{
    portResolver = resolver;
    portResolverUser = user;
}

void KDRSetPortTrace(KDRPortTrace trace, void *user)
{
    portTrace = trace;
    portTraceUser = user;
}

static void Trace(KDRPortOp op, uint32_t size, uint8_t parity)
{
    if (portTrace)
        portTrace(op, size, parity, portTraceUser);
}

// Ptys and some USB adapters have no modem lines and no error counters.
static bool Unsupported(int err) { return err == ENOTTY || err == EINVAL; }

// The device behind the descriptor is gone (unplugged, pty master closed).
static bool Gone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// When a resolver is set and returns nonzero, its path is taken as is, and an empty path counts as
// failure. A resolver that returns 0 falls back to the default mapping, which turns "COM1" into
// "/dev/ttyS0" and "COM12" into "/dev/ttyS11". A truncated path also fails.
int KDRResolvePortName(const char *comName, char *path, size_t size)
{
    if (!comName || !path || size == 0)
        return 0;
    if (portResolver && portResolver(comName, path, size, portResolverUser))
        return path[0] != '\0';
    // Requiring a digit right after "COM" rejects a sign or space that strtoul would accept. The
    // end check rejects trailing text such as "COM1x", and n < 1 rejects "COM0".
    if (strncmp(comName, "COM", 3) != 0 || comName[3] < '0' || comName[3] > '9')
        return 0;
    char *end;
    unsigned long n = strtoul(comName + 3, &end, 10);
    if (*end != '\0' || n < 1)
        return 0;
    int len = snprintf(path, size, "/dev/ttyS%lu", n - 1);
    return len > 0 && (size_t)len < size;
}

// ---------------------------------------------------------------- helpers

static speed_t SpeedOf(uint32_t rate)
{
    // Only these exact rates are accepted; any other rate maps to B0, which makes ApplyLine fail.
    static const struct {
        uint32_t rate;
        speed_t speed;
    } speeds[] = {
        {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const auto &s : speeds)
        if (s.rate == rate)
            return s.speed;
    return B0;
}

// Reads the line error counters; 0 when the device keeps none.
static int ReadCounters(int fd, uint32_t counts[KDR_LINE_ERROR_KINDS], int *has)
{
    // A device without counters gives has = 0 and still succeeds. Any other ioctl error returns 0,
    // which makes callers give up the descriptor.
    struct serial_icounter_struct ic;
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) {
        *has = 0;
        return Unsupported(errno);
    }
    *has = 1;
    // This order fixes the bits of KDRPortQuery's error mask: frame 0, parity 1, overrun 2, break
    // 3, buffer overrun 4.
    const int values[KDR_LINE_ERROR_KINDS] = {ic.frame, ic.parity, ic.overrun, ic.brk,
                                              ic.buf_overrun};
    for (int i = 0; i < KDR_LINE_ERROR_KINDS; i++)
        counts[i] = (uint32_t)values[i];
    return 1;
}

// One tcsetattr of a raw 8-bit line, then DTR and RTS held off.
static bool ApplyLine(int fd, uint32_t rate, uint8_t parity, uint8_t stopBits)
{
    speed_t speed = SpeedOf(rate);
    struct termios t;
    if (speed == B0 || tcgetattr(fd, &t) != 0)
        return false;
    t.c_iflag = INPCK; // check parity; no IGNPAR/PARMRK, no flow control, no stripping
    t.c_oflag = 0;
    t.c_lflag = 0;
    // CLOCAL ignores the modem lines, so a missing carrier does not hold up the port; CREAD
    // enables the receiver.
    t.c_cflag = CS8 | CREAD | CLOCAL;
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    // Parity codes are 1 odd and 2 even. With CMSPAR the parity bit is fixed: 3 sets it to 1
    // (mark) and 4 sets it to 0 (space). Code 0 or any other value leaves parity off.
    if (parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        t.c_cflag |= PARENB;
    else if (parity == 3)
        t.c_cflag |= PARENB | CMSPAR | PARODD;
    else if (parity == 4)
        t.c_cflag |= PARENB | CMSPAR;
    memset(t.c_cc, 0, sizeof t.c_cc);
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: no data is EAGAIN, so 0 bytes means hang-up
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return false;
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    // Both lines are cleared in one call. ENOTTY or EINVAL from a pty still counts as success.
    int lines = TIOCM_DTR | TIOCM_RTS;
    return ioctl(fd, TIOCMBIC, &lines) == 0 || Unsupported(errno);
}

// Opens a device path exclusively; -1 when it is absent, no terminal, or
// held by another program.
static int OpenExclusive(const char *path)
{
    // O_NONBLOCK keeps open and read from waiting, O_NOCTTY keeps the port from becoming the
    // controlling terminal, and O_CLOEXEC keeps it out of child programs.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // isatty rejects non-terminals, and the non-blocking flock refuses a path that another holder
    // has locked. TIOCEXCL makes further opens fail for unprivileged programs, but is skipped
    // where unsupported.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        (ioctl(fd, TIOCEXCL) != 0 && !Unsupported(errno))) {
        close(fd);
        return -1;
    }
    return fd;
}

static void CloseFd(int fd)
{
    // Exclusive mode is dropped before closing; the result of that ioctl is ignored.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

// The descriptor is closed without TIOCNXCL because the device is gone. Setting vanished keeps
// KDRPortIsOpen true, so the driver goes on treating the port as open. The time stamp starts the
// one second wait before the first reopen attempt.
static void MarkVanished(KDRCOMM *port)
{
    close(port->fd);
    port->fd = -1;
    port->vanished = 1;
    port->lastReopenMs = KDRTickMs();
}

// Looks for a vanished device at its path, at most once a second, and takes
// it back with the same lock and line settings.
static void TryReopen(KDRCOMM *port)
{
    // With lastReopenMs at 5000, a call at 5600 returns at once and the next attempt happens at
    // 6000 or later. The stamp is renewed before trying, so a failed attempt also waits a full
    // second.
    if ((uint32_t)(KDRTickMs() - port->lastReopenMs) < REOPEN_INTERVAL_MS)
        return;
    port->lastReopenMs = KDRTickMs();
    Trace(KDR_OP_OPEN, 0, port->parity);
    int fd = OpenExclusive(port->path);
    if (fd < 0)
        return;
    // The rate, parity and stop bits applied are the last ones stored, including any
    // KDRPortSetLine kept while the device was gone. Fresh counters become the baseline, so errors
    // from before the loss are not reported.
    if (!ApplyLine(fd, port->rate, port->parity, port->stopBits) ||
        !ReadCounters(fd, port->lastErrors, &port->hasCounters)) {
        CloseFd(fd);
        return;
    }
    port->fd = fd;
    port->vanished = 0;
}

// The descriptor is usable: open and the device present.
static bool Live(const KDRCOMM *port) { return port && port->fd >= 0; }

// ---------------------------------------------------------------- operations

void KDRPortInit(KDRCOMM *port)
{
    // fd is set to -1 because 0 is a valid descriptor. Everything else starts zeroed: not
    // vanished, no counters, no path and no line settings.
    memset(port, 0, sizeof *port);
    port->fd = -1;
}

// A vanished port still counts as open; Live is what tells whether a usable descriptor exists.
int KDRPortIsOpen(const KDRCOMM *port) { return port && (port->fd >= 0 || port->vanished); }

// The call refuses a port that is already open or vanished. It sets no line settings, so the
// caller must follow it with KDRPortSetLine. The counters read here are the baseline for the first
// KDRPortQuery.
int KDRPortOpen(KDRCOMM *port, const char *comName)
{
    Trace(KDR_OP_OPEN, 0, 0);
    if (!port || !comName || KDRPortIsOpen(port))
        return 0;
    char path[KDR_PORT_PATH_SIZE];
    if (!KDRResolvePortName(comName, path, sizeof path))
        return 0;
    int fd = OpenExclusive(path);
    if (fd < 0)
        return 0;
    if (!ReadCounters(fd, port->lastErrors, &port->hasCounters)) {
        CloseFd(fd);
        return 0;
    }
    // The resolved path is kept so that TryReopen can look for the same device.
    memcpy(port->path, path, sizeof path);
    port->fd = fd;
    port->vanished = 0;
    return 1;
}

// Clearing vanished ends any reopen attempts. A vanished port has no descriptor left to close.
void KDRPortClose(KDRCOMM *port)
{
    Trace(KDR_OP_CLOSE, 0, 0);
    if (!port)
        return;
    if (port->fd >= 0)
        CloseFd(port->fd);
    port->fd = -1;
    port->vanished = 0;
}

// While the device is gone, the settings are only stored, for TryReopen to apply, and the call
// reports 0. On a live port they are stored only if applied, so a failed ApplyLine keeps the
// previous settings.
int KDRPortSetLine(KDRCOMM *port, uint32_t rate, uint8_t parity, uint8_t stopBits)
{
    Trace(KDR_OP_SETLINE, 0, parity);
    if (!KDRPortIsOpen(port))
        return 0;
    if (port->vanished) {
        // Kept for the device's return; nothing was applied now.
        port->rate = rate;
        port->parity = parity;
        port->stopBits = stopBits;
        return 0;
    }
    if (!ApplyLine(port->fd, rate, parity, stopBits))
        return 0;
    port->rate = rate;
    port->parity = parity;
    port->stopBits = stopBits;
    return 1;
}

// The values are only stored, and KDRPortRead turns them into its time limit. This also works
// while the device is vanished.
int KDRPortSetTimeouts(KDRCOMM *port, uint32_t perByteMs, uint32_t constMs)
{
    if (!KDRPortIsOpen(port))
        return 0;
    port->readPerByteMs = perByteMs;
    port->readConstMs = constMs;
    return 1;
}

// Discards received bytes not yet read. A lost device is marked vanished.
int KDRPortPurgeRx(KDRCOMM *port)
{
    Trace(KDR_OP_PURGE, 0, 0);
    if (!Live(port))
        return 0;
    if (tcflush(port->fd, TCIFLUSH) == 0)
        return 1;
    if (Gone(errno))
        MarkVanished(port);
    return 0;
}

// Both outputs are zeroed first. For a vanished port each query makes a reopen attempt, so regular
// polling is what brings a returned device back.
int KDRPortQuery(KDRCOMM *port, uint32_t *errors, uint32_t *waiting)
{
    Trace(KDR_OP_QUERY, 0, 0);
    *errors = 0;
    *waiting = 0;
    if (port && port->vanished)
        TryReopen(port);
    if (!Live(port))
        return 0;
    int n = 0;
    if (ioctl(port->fd, FIONREAD, &n) != 0) {
        if (Gone(errno))
            MarkVanished(port);
        return 0;
    }
    if (port->hasCounters) {
        uint32_t now[KDR_LINE_ERROR_KINDS];
        int has;
        if (!ReadCounters(port->fd, now, &has))
            return 0;
        // A bit is set when its counter changed since the last query. For example, the overrun
        // count going from 3 to 4 sets bit 2, giving 4. The baseline then moves on, so each change
        // is reported once.
        for (int i = 0; i < KDR_LINE_ERROR_KINDS; i++)
            if (now[i] != port->lastErrors[i])
                *errors |= 1u << i;
        memcpy(port->lastErrors, now, sizeof now);
    }
    *waiting = n > 0 ? (uint32_t)n : 0;
    return 1;
}

int KDRPortRead(KDRCOMM *port, void *buf, uint32_t size, uint32_t *got)
{
    Trace(KDR_OP_READ, size, 0);
    *got = 0;
    if (!Live(port))
        return 0;
    // The driver's 10 ms per byte and 100 ms constant give 500 ms for a 40-byte request. The
    // 64-bit product cannot overflow.
    const uint64_t limit = (uint64_t)port->readPerByteMs * size + port->readConstMs;
    // The raw monotonic clock is used here, so a frozen test clock cannot stretch or end this
    // wait.
    const uint64_t start = KDRMonotonicMs();
    unsigned char *p = (unsigned char *)buf;
    while (*got < size) {
        ssize_t r = read(port->fd, p + *got, size - *got);
        if (r > 0) {
            *got += (uint32_t)r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // With VMIN 1 and O_NONBLOCK, a zero return means hang-up and EAGAIN means no data yet.
        if (r == 0 || errno != EAGAIN) {
            if (r == 0 || Gone(errno))
                MarkVanished(port);
            return 0;
        }
        const uint64_t spent = KDRMonotonicMs() - start;
        // Running out of time ends the read with success and a short *got, so callers must compare
        // the count.
        if (spent >= limit)
            break;
        struct pollfd pfd = {port->fd, POLLIN, 0};
        if (poll(&pfd, 1, (int)(limit - spent)) < 0 && errno != EINTR)
            return 0;
    }
    return 1;
}

int KDRPortWrite(KDRCOMM *port, const void *buf, uint32_t size, uint32_t *written)
{
    // Tracing the current parity shows which parity each write went out with.
    Trace(KDR_OP_WRITE, size, port ? port->parity : 0);
    *written = 0;
    if (!Live(port))
        return 0;
    const unsigned char *p = (const unsigned char *)buf;
    while (*written < size) {
        ssize_t r = write(port->fd, p + *written, size - *written);
        if (r > 0) {
            *written += (uint32_t)r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            if (Gone(errno))
                MarkVanished(port);
            return 0;
        }
        struct pollfd pfd = {port->fd, POLLOUT, 0};
        int ready = poll(&pfd, 1, WRITE_STALL_MS);
        // A one second stall returns 1 with *written short, so callers must compare written with
        // size.
        if (ready == 0)
            break; // no progress: a short write
        if (ready < 0 && errno != EINTR)
            return 0;
    }
    return 1;
}

int KDRPortDrain(KDRCOMM *port)
{
    Trace(KDR_OP_DRAIN, 0, 0);
    if (!Live(port))
        return 0;
    // tcdrain blocks until all written output has left the port. A lost device is marked vanished.
    while (tcdrain(port->fd) != 0) {
        if (errno == EINTR)
            continue;
        if (Gone(errno))
            MarkVanished(port);
        return 0;
    }
    return 1;
}

int KDRPortVanished(const KDRCOMM *port) { return port && port->vanished; }

// Milliseconds until a vanished device's next turn to be looked for.
static uint32_t UntilReopenMs(const KDRCOMM *port)
{
    // With 300 ms since the last attempt, the result is 700; 1000 or more gives 0.
    const uint32_t since = (uint32_t)(KDRTickMs() - port->lastReopenMs);
    return since >= REOPEN_INTERVAL_MS ? 0 : REOPEN_INTERVAL_MS - since;
}

// The result is KDR_WAIT_INPUT, KDR_WAIT_WAKE, KDR_WAIT_TIMEOUT or KDR_WAIT_FAILED. A successful
// reopen is reported as input, so the caller goes on to query and read.
int KDRPortWaitInput(KDRCOMM *port, uint32_t timeoutMs, int wakeFd)
{
    if (!KDRPortIsOpen(port))
        return KDR_WAIT_FAILED;
    const uint64_t start = KDRMonotonicMs();
    for (;;) {
        const uint64_t spent = KDRMonotonicMs() - start;
        const uint32_t left = spent >= timeoutMs ? 0 : (uint32_t)(timeoutMs - spent);
        uint32_t sleepMs = left;
        if (port->vanished) {
            TryReopen(port);
            if (!port->vanished)
                return KDR_WAIT_INPUT;
            // The sleep is cut short at the next reopen turn. For example, 2500 ms left with a
            // turn due in 400 ms sleeps 400 ms, then loops to try again.
            const uint32_t untilTurn = UntilReopenMs(port);
            if (untilTurn < sleepMs)
                sleepMs = untilTurn;
        }
        struct pollfd pfds[2];
        nfds_t n = 0;
        // While the device is gone only wakeFd is polled, and with no wakeFd poll simply sleeps.
        const int portAt = port->vanished ? -1 : (int)n;
        if (portAt >= 0)
            pfds[n++] = {port->fd, POLLIN, 0};
        const int wakeAt = wakeFd >= 0 ? (int)n : -1;
        if (wakeAt >= 0)
            pfds[n++] = {wakeFd, POLLIN, 0};
        Trace(KDR_OP_WAIT, sleepMs, 0);
        const int ready = poll(pfds, n, (int)sleepMs);
        // A signal ends the wait as a wake.
        if (ready < 0)
            return errno == EINTR ? KDR_WAIT_WAKE : KDR_WAIT_FAILED;
        // The wake descriptor is checked first, so it wins over input arriving at the same time.
        if (wakeAt >= 0 && pfds[wakeAt].revents)
            return KDR_WAIT_WAKE;
        // This case is returned as input so that the caller's next query takes the reopen path.
        if (portAt >= 0 && (pfds[portAt].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            MarkVanished(port); // a pty whose other side closed reports this forever
            return KDR_WAIT_INPUT;
        }
        if (portAt >= 0 && (pfds[portAt].revents & POLLIN))
            return KDR_WAIT_INPUT;
        // When the sleep was not shortened for a reopen turn, the full remaining time has passed,
        // so this is a time-out. Otherwise the loop goes round for the next reopen attempt.
        if (sleepMs == left)
            return KDR_WAIT_TIMEOUT;
    }
}
