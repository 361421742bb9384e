// A loopback port for a server a test starts (broker, HTTP endpoint, prometheus).
#ifndef FREEPORT_H
#define FREEPORT_H

// A port on 127.0.0.1 that nothing listens on just now; 0 when none was found.
int FreeLocalPort();

#endif
