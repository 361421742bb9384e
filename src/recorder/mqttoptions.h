// The publisher's command-line options, for any CLI11 program:
//   --mqtt mqtt://HOST[:PORT] | mqtts://HOST[:PORT]   --mqtt-cafile FILE
//   --mqtt-topic PREFIX   --mqtt-client-id ID   --mqtt-user USER
//   --mqtt-password-file FILE
//   --ha-discovery [PREFIX]   --ha-discovery-remove [PREFIX]   --ha-unit dB|dBA
// The password comes from that file or from the environment variable
// ORVEL_MQTT_PASSWORD, never from the command line, where every user of the
// machine could read it.
#ifndef MQTTOPTIONS_H
#define MQTTOPTIONS_H

#include "mqttpublisher.h"

#include <string>

namespace CLI {
class App;
}

// The options as given.
struct MqttCli {
    std::string url, caFile, topic, clientId, user, passwordFile;
    // --ha-discovery [PREFIX], --ha-discovery-remove [PREFIX], --ha-unit UNIT
    bool haDiscovery = false, haRemove = false;
    std::string haPrefix, haUnit; // "": not given
};

// Adds the options to `app` in their own group. A broker address that is no
// mqtt:// or mqtts:// URL fails the parse, and so does any of the other
// options without --mqtt.
void AddMqttOptions(CLI::App &app, MqttCli *cli);

// After parsing, when --mqtt was given: the publisher's configuration, with
// the default topic "orvel/<host name>" and the password, filled in place.
// False with the reason in *error for a usage error (a CA file for a plain
// connection, a password file without a user, an unreadable or empty
// password file or one other users may read, a topic with wildcards or one
// whose longest topic is too long, a client identifier or user name that is
// no MQTT string). The password variable leaves the environment, used or
// not; the caller wipes the password (WipePassword) once it is handed over.
bool MqttConfigFromCli(const MqttCli &cli, MqttConfig *config, std::string *error);

#endif
