// Console helpers of the device link.
#include "kdrconio.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Longer output is cut at the buffer, never written past it.
enum { KDR_PRINTF_SIZE = 1024 };

int KDRprintf(const char *fmt, ...)
{
    char buf[KDR_PRINTF_SIZE];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return n;
    size_t len = strlen(buf);
    fwrite(buf, 1, len, stdout);
    return (int)len;
}

int KDRkbhit(void) { return 0; }
