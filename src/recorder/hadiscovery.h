// Home Assistant's MQTT discovery for a logger: one retained config message
// per figure, under DISCOVERY/sensor/<unique id>/config, that tells Home
// Assistant which of the logger's topics holds the figure, where in its JSON,
// in which unit and whether the logger is online. The sensors group under
// one device per topic prefix.
#ifndef HADISCOVERY_H
#define HADISCOVERY_H

#include "mqttpublisher.h"

#include <string>
#include <vector>

struct MqttCli;

struct HaDiscoveryConfig {
    std::string discoveryPrefix = "homeassistant";
    std::string unit = "dB"; // or "dBA": the two Home Assistant takes for sound pressure
    std::string topicPrefix; // the logger's, without the trailing '/'
    int rollingS = 900;      // the rolling level's window, for its name
    std::string version;     // the logger's, for the device block
};

// Where Home Assistant says "online" when it (re)starts: DISCOVERY/status.
std::string HaStatusTopic(const HaDiscoveryConfig &config);

// The prefix made into an identifier Home Assistant takes ([A-Za-z0-9_-]):
// "orvel_" + the prefix with every other byte as '_' + '_' + 8 hexadecimal
// digits of a hash of the prefix itself, so that prefixes differing only in
// the replaced bytes ("a/b", "a_b") stay apart.
std::string HaDeviceId(const std::string &topicPrefix);

// The config messages, one per figure: the level, the peak and the rolling
// level of PREFIX/level, the interval's Leq, Lmax and L90 of
// PREFIX/interval, the day's Lden of PREFIX/day.
std::vector<MqttMessage> HaDiscoveryConfigs(const HaDiscoveryConfig &config);
// The same topics with empty payloads: retained, they remove the sensors.
std::vector<MqttMessage> HaDiscoveryRemovals(const HaDiscoveryConfig &config);

// After parsing, with --ha-discovery or --ha-discovery-remove: the discovery
// prefix (the option's value, else "homeassistant") and the unit, for the
// publisher's topic prefix. False with the reason in *error for a prefix
// that is no topic.
bool HaDiscoveryFromCli(const MqttCli &cli, const std::string &topicPrefix,
                        HaDiscoveryConfig *config, std::string *error);

// Connects once, publishes the messages retained at QoS 1 and returns when
// the broker acknowledged them all; false with the reason in *error when it
// refused the connection or they were not all acknowledged within waitMs.
bool PublishRetainedOnce(const MqttConfig &config, const std::vector<MqttMessage> &messages,
                         int waitMs, std::string *error);

#endif
