#include "mqtturl.h"

#include <cctype>

namespace {

bool ParsePort(const std::string &digits, int *port)
{
    // Five digits at most keeps value below 100000, so the loop cannot overflow an int before the
    // range check.
    if (digits.empty() || digits.size() > 5)
        return false;
    int value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    // Leading zeros pass: "00080" has five digits and gives 80. "65536" also has five digits, but
    // it is refused here, as is "0".
    if (value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

// The address is repeated in the message unless it may hold a password.
bool Fail(std::string *error, const std::string &text, const char *why)
{
    const std::string shown =
        text.find('@') == std::string::npos ? "'" + text + "'" : "the address";
    *error = shown + " is no broker address (" + why +
             "); expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    // Returning false lets each check in ParseMqttUrl end with return Fail(...).
    return false;
}

} // namespace

bool ParseMqttUrl(const std::string &text, MqttUrl *url, std::string *error)
{
    // Filled locally and copied out at the end, so *url is untouched on any failure.
    MqttUrl parsed;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        parsed.tls = true;
        rest = text.substr(8);
    } else {
        return Fail(error, text, "the scheme must be mqtt or mqtts");
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find('@') != std::string::npos)
        return Fail(error, text, "no user or password in the address: use --mqtt-user");
    if (rest.find_first_of("/?#") != std::string::npos)
        return Fail(error, text, "no path");

    std::string portText;
    bool hasPort = false;
    // Example: "[::1]:8883" gives host "::1", after ":8883" and port text "8883". Without a port,
    // after is empty and the default applies.
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return Fail(error, text, "unclosed bracket");
        // "[]" yields an empty host, which the no-host check below refuses.
        parsed.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return Fail(error, text, "text after the address");
            portText = after.substr(1);
            hasPort = true;
        }
        if (parsed.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return Fail(error, text, "bad IPv6 address");
    } else {
        // Example: "broker:1884" gives host "broker" and port 1884. "a:b:c" gives port text "b:c",
        // which ParsePort refuses for its non-digits.
        const std::size_t colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        }
        for (char c : parsed.host) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
                return Fail(error, text, "bad host name");
        }
    }
    if (parsed.host.empty())
        return Fail(error, text, "no host");
    if (hasPort) {
        if (!ParsePort(portText, &parsed.port))
            return Fail(error, text, "the port must be 1 to 65535");
    } else {
        // 1883 for mqtt and 8883 for mqtts when no port was written.
        parsed.port = parsed.tls ? 8883 : 1883;
    }
    *url = parsed;
    return true;
}
