#include <gtest/gtest.h>

#include "mqtturl.h"

namespace {

struct UrlCase {
    const char *name;
    const char *text;
    bool ok;
    bool tls;
    const char *host;
    int port;
};

void PrintTo(const UrlCase &c, std::ostream *os) { *os << c.text; }

class MqttUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(MqttUrlTest, Parses)
{
    const UrlCase &c = GetParam();
    MqttUrl url;
    std::string error;
    ASSERT_EQ(ParseMqttUrl(c.text, &url, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find("no broker address"), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MqttUrlTest,
    testing::Values(UrlCase{"Plain", "mqtt://broker.example", true, false, "broker.example", 1883},
                    UrlCase{"PlainPort", "mqtt://10.0.0.5:1884", true, false, "10.0.0.5", 1884},
                    UrlCase{"TlsDefault", "mqtts://broker", true, true, "broker", 8883},
                    UrlCase{"TrailingSlash", "mqtts://broker:9000/", true, true, "broker", 9000},
                    UrlCase{"Ipv6", "mqtt://[::1]:1883", true, false, "::1", 1883},
                    UrlCase{"Ipv6NoPort", "mqtts://[fe80::1]", true, true, "fe80::1", 8883},
                    UrlCase{"OtherScheme", "http://broker", false, false, "", 0},
                    UrlCase{"NoScheme", "broker:1883", false, false, "", 0},
                    UrlCase{"NoHost", "mqtt://", false, false, "", 0},
                    UrlCase{"PortZero", "mqtt://broker:0", false, false, "", 0},
                    UrlCase{"PortTooBig", "mqtt://broker:65536", false, false, "", 0},
                    UrlCase{"PortNotNumber", "mqtt://broker:abc", false, false, "", 0},
                    UrlCase{"EmptyPort", "mqtt://broker:", false, false, "", 0},
                    UrlCase{"Password", "mqtt://user:secret@broker", false, false, "", 0},
                    UrlCase{"Path", "mqtt://broker/topic", false, false, "", 0},
                    UrlCase{"BadHost", "mqtt://bro ker", false, false, "", 0},
                    UrlCase{"UnclosedBracket", "mqtt://[::1", false, false, "", 0}),
    [](const testing::TestParamInfo<UrlCase> &info) { return info.param.name; });

TEST(MqttUrl, RefusesAPasswordWithoutRepeatingIt)
{
    MqttUrl url;
    std::string error;
    ASSERT_FALSE(ParseMqttUrl("mqtt://user:secret@broker", &url, &error));
    EXPECT_NE(error.find("--mqtt-user"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

} // namespace
