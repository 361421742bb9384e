// The serial port record of the POSIX layer that serves the driver's port
// operations. This header includes no system headers, so the rest of the
// device link stays free of termios and ioctl.
#ifndef KDRPORT_H
#define KDRPORT_H

#include <stddef.h>
#include <stdint.h>

typedef struct KDRCOMM {
    int fd; // -1 while no port is open
    // The remaining members are the POSIX layer's own (time-outs, last line
    // error counters, ...); see kdrport.c++ for their use.
} KDRCOMM;

// Resolves a port name ("COM1", "COM2", ...) to a device path. Returns 1 and
// fills path when the application names a device for that port, 0 to use the
// default rule ("COMn" is /dev/ttyS<n-1>).
typedef int (*KDRPortResolver)(const char *comName, char *path, size_t size);
void KDRSetPortResolver(KDRPortResolver resolver);

#endif
