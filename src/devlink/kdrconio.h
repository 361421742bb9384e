// Console helpers of the device link.
#ifndef KDRCONIO_H
#define KDRCONIO_H

// printf to standard output through a bounded buffer; longer text is cut.
int KDRprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// No keyboard is polled: always 0.
int KDRkbhit(void);

#endif
