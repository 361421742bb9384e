/*
 * Parses a --metrics HOST:PORT value into a socket address ready for bind, and keeps the text for
 * messages. The port is taken after the last colon and the host is read by inet_pton, so only
 * numeric addresses pass.
 */
#include "metricsaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

const char kForm[] = "HOST:PORT with a numeric IPv4 address or an IPv6 address in brackets, "
                     "such as 127.0.0.1:9464 or [::1]:9464";

bool parsePort(const std::string &text, uint16_t *port)
{
    // At most five digits keeps stol in range. Leading zeros pass, so "09464" is port 9464, while
    // "0" fails the range check.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long n = std::stol(text);
    if (n < 1 || n > 65535)
        return false;
    *port = uint16_t(n);
    return true;
}

} // namespace

bool ParseMetricsAddress(const std::string &text, MetricsAddress *out, std::string *error)
{
    // The port follows the last colon; an IPv6 address's own colons are in
    // its brackets.
    const bool bracketed = !text.empty() && text.front() == '[';
    // Without brackets, close is 0, so the test below fails only when there is no colon at all.
    // For "[::1]" the last colon lies inside the brackets (2 < 4), which is reported as no port.
    const std::size_t close = bracketed ? text.find(']') : 0;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || close == std::string::npos || colon < close) {
        *error = "no port: " + std::string(kForm);
        return false;
    }
    uint16_t port = 0;
    if (!parsePort(text.substr(colon + 1), &port)) {
        *error = "the port must be a number from 1 to 65535";
        return false;
    }
    MetricsAddress a;
    a.text = text;
    if (bracketed) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a.socket);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const std::string host = text.substr(1, close - 1);
        // The closing bracket must come right before the port's colon, so "[::1]x:9464" fails.
        if (close + 1 != colon || inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) {
            *error = "no IPv6 address in brackets before the port: " + std::string(kForm);
            return false;
        }
        a.length = sizeof(sockaddr_in6);
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&a.socket);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &v4->sin_addr) != 1) {
            *error = "no numeric address before the port: " + std::string(kForm);
            return false;
        }
        a.length = sizeof(sockaddr_in);
    }
    *out = a;
    return true;
}
