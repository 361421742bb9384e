// The broker's address as the operator writes it: mqtt://HOST[:PORT] or
// mqtts://HOST[:PORT] (TLS). An IPv6 address goes in brackets.
#ifndef MQTTURL_H
#define MQTTURL_H

#include <string>

struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = 0; // the scheme's default (1883, 8883) when the URL names none
};

// False with the reason in *error when the text is no such URL. A user or
// password inside the URL is refused: a password never goes on a command line.
bool ParseMqttUrl(const std::string &text, MqttUrl *url, std::string *error);

#endif
