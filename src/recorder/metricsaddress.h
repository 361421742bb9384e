// Where orvel-log serves its metrics (--metrics HOST:PORT): a numeric IPv4
// address or an IPv6 address in brackets, and a port. Only numeric addresses,
// so the endpoint listens on exactly the address given (a host name may stand
// for several, or for none at start), and only the address given.
#ifndef METRICSADDRESS_H
#define METRICSADDRESS_H

#include <string>
#include <sys/socket.h>

struct MetricsAddress {
    sockaddr_storage socket{};
    socklen_t length = 0;
    std::string text; // as given, for messages
};

// "127.0.0.1:9464", "[::1]:9464", "0.0.0.0:9464" (every IPv4 address); port
// 1 to 65535. False with the reason in *error otherwise.
bool ParseMetricsAddress(const std::string &text, MetricsAddress *out, std::string *error);

#endif
