/*
 * These tests check ParseMetricsAddress, which accepts a numeric IPv4 address or a bracketed IPv6
 * address, each followed by a colon and a port. On success it fills the socket address, its length
 * and the original text. Each refused form must give an error that begins with its reason. A
 * helper turns the parsed socket address back into text, so it can be compared with the input.
 */
#include "metricsaddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

// The address and port as inet_ntop and ntohs give them back.
std::string Shown(const MetricsAddress &a)
{
    // INET6_ADDRSTRLEN is large enough for either family's text.
    char host[INET6_ADDRSTRLEN] = "";
    // The family stored in ss_family decides which layout to read; IPv6 is shown in brackets, like
    // the input.
    if (a.socket.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a.socket);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        // ntohs, because the port is stored in network byte order.
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a.socket);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

} // namespace

TEST(MetricsAddress, NumericAddressWithItsPort)
{
    const struct {
        const char *text, *shown;
        socklen_t length;
    } cases[] = {
        {"127.0.0.1:9464", "127.0.0.1:9464", sizeof(sockaddr_in)},
        {"0.0.0.0:1", "0.0.0.0:1", sizeof(sockaddr_in)},
        {"192.168.1.20:65535", "192.168.1.20:65535", sizeof(sockaddr_in)},
        {"[::1]:9464", "[::1]:9464", sizeof(sockaddr_in6)},
        {"[::]:80", "[::]:80", sizeof(sockaddr_in6)},
        {"[fd00:0::12]:9464", "[fd00::12]:9464", sizeof(sockaddr_in6)},
    };
    for (const auto &c : cases) {
        MetricsAddress a;
        std::string error;
        ASSERT_TRUE(ParseMetricsAddress(c.text, &a, &error)) << c.text << ": " << error;
        EXPECT_EQ(Shown(a), c.shown);
        // The length is the size of the family's own address structure, not of the storage.
        EXPECT_EQ(a.length, c.length) << c.text;
        EXPECT_EQ(a.text, c.text);
    }
}

TEST(MetricsAddress, RefusedWithTheReason)
{
    const struct {
        const char *text, *reason;
    } cases[] = {
        {"127.0.0.1", "no port"},
        {"[::1]", "no port"},
        {"[::1]9464", "no port"},
        {"[::1:9464", "no port"},
        {"", "no port"},
        {"127.0.0.1:", "the port must be a number from 1 to 65535"},
        {"127.0.0.1:0", "the port must be a number from 1 to 65535"},
        {"127.0.0.1:65536", "the port must be a number from 1 to 65535"},
        {"127.0.0.1:+80", "the port must be a number from 1 to 65535"},
        {"127.0.0.1:0x50", "the port must be a number from 1 to 65535"},
        {"localhost:9464", "no numeric address before the port"},
        {"127.1:9464", "no numeric address before the port"},
        {":9464", "no numeric address before the port"},
        {"::1:9464", "no numeric address before the port"},
        {"[127.0.0.1]:9464", "no IPv6 address in brackets before the port"},
        {"[::1]x:9464", "no IPv6 address in brackets before the port"},
        {"[fe80::1%eth0]:9464", "no IPv6 address in brackets before the port"},
    };
    for (const auto &c : cases) {
        MetricsAddress a;
        std::string error;
        EXPECT_FALSE(ParseMetricsAddress(c.text, &a, &error)) << c.text;
        // The reason must begin the error; "127.1" and a zone suffix such as "%eth0" are refused
        // too, so only full numeric addresses pass.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.text << ": " << error;
    }
}
