/*
 * Starts a MetricsServer on a free loopback port, fetches from it with a plain HTTP client, and
 * checks the status, body and headers of each answer. Also checks the reasons listen gives for an
 * address that is already bound or that belongs to no local interface. listen comes before serve.
 * serve takes a page callback together with an opaque pointer, which it hands back to the
 * callback.
 */
#include "freeport.h"
#include "metricsserver.h"

#include <gtest/gtest.h>

#include "httpclient.h"

namespace {

// The page callback handed to serve: its pointer is the std::string given beside it, so that
// string must outlive the server.
std::string TestPage(const void *text) { return *static_cast<const std::string *>(text); }

// Turns host:port text into a MetricsAddress and fails the current test with the parser's reason.
// On failure, the default address is returned.
MetricsAddress AddressOf(const std::string &text)
{
    MetricsAddress a;
    std::string error;
    EXPECT_TRUE(ParseMetricsAddress(text, &a, &error)) << error;
    return a;
}

} // namespace

// GET /metrics has the page as Prometheus' text format; any other path is
// not found, any other method on it not allowed; on IPv4 and IPv6.
TEST(MetricsServer, OnlyGetMetrics)
{
    const std::string page = "orvel_device_up 1\n";
    for (const std::string host : {"127.0.0.1", "::1"}) {
        const int port = FreeLocalPort();
        // An IPv6 literal is bracketed so that its colons are not read as the port separator.
        const std::string text = (host == "::1" ? "[::1]" : host) + ":" + std::to_string(port);
        MetricsServer server;
        std::string error;
        ASSERT_TRUE(server.listen(AddressOf(text), &error)) << text << ": " << error;
        ASSERT_TRUE(server.serve(TestPage, &page, &error)) << error;

        // A query after the path is ignored, while a trailing slash or a different case is not
        // found. A wrong method on another path gives 404 rather than 405, so the path is judged
        // before the method.
        const struct {
            const char *method, *target;
            int status;
        } cases[] = {
            {"GET", "/metrics", 200},  {"GET", "/metrics?x=1", 200}, {"GET", "/", 404},
            {"GET", "/metrics/", 404}, {"GET", "/Metrics", 404},     {"POST", "/metrics", 405},
            {"HEAD", "/metrics", 405}, {"PUT", "/metrics", 405},     {"DELETE", "/elsewhere", 404},
        };
        for (const auto &c : cases) {
            HttpAnswer answer;
            ASSERT_TRUE(HttpRequest(host, port, c.method, c.target, &answer))
                << text << " " << c.method << " " << c.target;
            EXPECT_EQ(answer.status, c.status) << text << " " << c.method << " " << c.target;
            if (c.status == 200) {
                EXPECT_EQ(answer.body, page);
                EXPECT_NE(
                    answer.headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"),
                    std::string::npos)
                    << answer.headers;
            }
            if (c.status == 405) {
                EXPECT_NE(answer.headers.find("Allow: GET"), std::string::npos) << answer.headers;
            }
        }
    }
}

// An address another server holds, or no address of this machine, is
// refused with the reason; once the holder stops, the address is free.
TEST(MetricsServer, AddressTakenOrForeign)
{
    const MetricsAddress address = AddressOf("127.0.0.1:" + std::to_string(FreeLocalPort()));
    const std::string page;
    MetricsServer first, second;
    std::string error;
    ASSERT_TRUE(first.listen(address, &error)) << error;
    ASSERT_TRUE(first.serve(TestPage, &page, &error)) << error;
    EXPECT_FALSE(second.listen(address, &error));
    EXPECT_EQ(error, "the address is in use (another program listens on it)");
    // After stop, the same address can be bound again at once by the second server.
    first.stop();
    EXPECT_TRUE(second.listen(address, &error)) << error;

    MetricsServer foreign;
    EXPECT_FALSE(foreign.listen(AddressOf("192.0.2.1:9464"), &error)); // TEST-NET-1
    EXPECT_EQ(error, "no address of this machine");
}
