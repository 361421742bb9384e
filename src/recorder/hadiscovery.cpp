/*
 * Builds and sends retained MQTT discovery configs that declare one sound-pressure sensor per
 * kSensors entry, each reading a JSON field of an existing state topic. HaDiscoveryFromCli fills
 * the config and checks every config topic it would yield using libmosquitto. HaDiscoveryConfigs
 * and HaDiscoveryRemovals build the messages, and the removals carry empty payloads.
 * PublishRetainedOnce connects once, publishes the messages at QoS 1 retained, and waits for every
 * acknowledgement, a refusal, an error or a deadline.
 */
#include "hadiscovery.h"

#include "mqttoptions.h"
#include "mqttpayload.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One sensor: where its figure is, and what it is called.
struct HaSensor {
    const char *key; // the unique id's and the config topic's last part
    const char *name;
    MqttTopic topic;
    const char *field; // the figure's name in the topic's JSON
    bool windowInName; // the rolling window's length follows the name
};

const HaSensor kSensors[] = {
    {"level", "Level", MqttTopic::Level, "level_db", false},
    {"peak", "Peak", MqttTopic::Level, "peak_db", false},
    {"rolling_leq", "Rolling Leq", MqttTopic::Level, "rolling_leq_db", true},
    {"interval_leq", "Interval Leq", MqttTopic::Interval, "leq_db", false},
    {"interval_lmax", "Interval Lmax", MqttTopic::Interval, "lmax_db", false},
    {"interval_l90", "Interval L90", MqttTopic::Interval, "l90_db", false},
    {"day_lden", "Day Lden", MqttTopic::Day, "lden_db", false},
};

bool IsIdCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// FNV-1a: short, stable across builds and machines.
uint32_t Fnv1a(const std::string &text)
{
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// "15 min" for whole minutes, else "90 s".
std::string WindowText(int seconds)
{
    return seconds % 60 == 0 ? std::to_string(seconds / 60) + " min"
                             : std::to_string(seconds) + " s";
}

std::string ConfigTopic(const HaDiscoveryConfig &config, const HaSensor &sensor)
{
    // The object id joins the device id and the sensor key, e.g.
    // <discoveryPrefix>/sensor/orvel_<prefix>_<hash>_level/config.
    return config.discoveryPrefix + "/sensor/" + HaDeviceId(config.topicPrefix) + "_" + sensor.key +
           "/config";
}

void AppendMember(std::string *json, const char *name, const std::string &value)
{
    // The first member follows the opening brace with no comma. This needs json to be non-empty,
    // and every caller passes a string that already begins with "{".
    if (json->back() != '{')
        *json += ',';
    AppendJsonString(json, name);
    *json += ':';
    AppendJsonString(json, value);
}

std::string ConfigJson(const HaDiscoveryConfig &config, const HaSensor &sensor)
{
    const std::string deviceId = HaDeviceId(config.topicPrefix);
    std::string json = "{";
    AppendMember(&json, "name",
                 sensor.windowInName ? std::string(sensor.name) + " " + WindowText(config.rollingS)
                                     : sensor.name);
    AppendMember(&json, "unique_id", deviceId + "_" + sensor.key);
    AppendMember(&json, "state_topic", MqttTopicName(config.topicPrefix, sensor.topic));
    AppendMember(&json, "value_template", std::string("{{ value_json.") + sensor.field + " }}");
    AppendMember(&json, "device_class", "sound_pressure");
    AppendMember(&json, "unit_of_measurement", config.unit);
    AppendMember(&json, "state_class", "measurement");
    AppendMember(&json, "availability_topic", MqttTopicName(config.topicPrefix, MqttTopic::Status));
    AppendMember(&json, "payload_available", "online");
    AppendMember(&json, "payload_not_available", "offline");
    // The intervals and days are sent at QoS 1: so they are subscribed.
    json += sensor.topic == MqttTopic::Level ? ",\"qos\":0" : ",\"qos\":1";
    json += ",\"suggested_display_precision\":1";
    // The device object is opened by hand; its first AppendMember follows ']' and so gets a comma.
    json += ",\"device\":{\"identifiers\":[";
    AppendJsonString(&json, deviceId);
    json += ']';
    AppendMember(&json, "name", "orvel " + config.topicPrefix);
    AppendMember(&json, "model", "orvel-log");
    AppendMember(&json, "sw_version", config.version);
    json += "}}";
    return json;
}

} // namespace

std::string HaStatusTopic(const HaDiscoveryConfig &config)
{
    return config.discoveryPrefix + "/status";
}

std::string HaDeviceId(const std::string &topicPrefix)
{
    // Characters outside the id set become '_', so prefixes such as "a/b" and "a.b" look alike
    // here; the appended hash of the unchanged prefix still tells them apart unless the hashes
    // collide.
    std::string id = "orvel_";
    for (char c : topicPrefix)
        id += IsIdCharacter(c) ? c : '_';
    // Ten bytes hold the underscore, eight hex digits and the terminator.
    char hash[10];
    std::snprintf(hash, sizeof hash, "_%08x", Fnv1a(topicPrefix));
    return id + hash;
}

std::vector<MqttMessage> HaDiscoveryConfigs(const HaDiscoveryConfig &config)
{
    std::vector<MqttMessage> messages;
    for (const HaSensor &sensor : kSensors)
        messages.push_back({ConfigTopic(config, sensor), ConfigJson(config, sensor)});
    return messages;
}

std::vector<MqttMessage> HaDiscoveryRemovals(const HaDiscoveryConfig &config)
{
    std::vector<MqttMessage> messages;
    for (const HaSensor &sensor : kSensors)
        messages.push_back({ConfigTopic(config, sensor), std::string()});
    return messages;
}

bool HaDiscoveryFromCli(const MqttCli &cli, const std::string &topicPrefix,
                        HaDiscoveryConfig *config, std::string *error)
{
    HaDiscoveryConfig &c = *config;
    c.topicPrefix = topicPrefix;
    if (!cli.haUnit.empty())
        c.unit = cli.haUnit;
    if (!cli.haPrefix.empty())
        c.discoveryPrefix = cli.haPrefix;
    // Trailing slashes are trimmed, so "x/" and "x" give the same topics. A prefix made only of
    // slashes becomes empty and is rejected.
    while (!c.discoveryPrefix.empty() && c.discoveryPrefix.back() == '/')
        c.discoveryPrefix.pop_back();
    bool valid = !c.discoveryPrefix.empty();
    // Validation goes through the removals because they carry the same topics as the configs
    // without building any JSON.
    for (const MqttMessage &m : HaDiscoveryRemovals(c))
        valid = valid && mosquitto_pub_topic_check(m.topic.c_str()) == MOSQ_ERR_SUCCESS &&
                mosquitto_validate_utf8(m.topic.c_str(), int(m.topic.size())) == MOSQ_ERR_SUCCESS;
    if (!valid)
        *error = "'" + cli.haPrefix +
                 "' is no discovery prefix (no '+' or '#', not empty, the topics under it at most "
                 "65535 bytes)";
    return valid;
}

namespace {

struct OnceState {
    int expected = 0, acknowledged = 0;
    // Stays -1 until OnOnceConnect stores a nonzero connect code, which ends the wait loop.
    int refusal = -1; // the CONNACK code of a refused connection
    const std::vector<MqttMessage> *messages = nullptr;
};

void OnOnceConnect(struct mosquitto *mosq, void *user, int rc)
{
    OnceState *s = static_cast<OnceState *>(user);
    if (rc != 0) {
        s->refusal = rc;
        return;
    }
    // Messages are queued only after the broker accepts the connection, each at QoS 1 and
    // retained.
    for (const MqttMessage &m : *s->messages)
        mosquitto_publish(mosq, nullptr, m.topic.c_str(), int(m.payload.size()), m.payload.data(),
                          1, true);
}

void OnOncePublish(struct mosquitto *, void *user, int)
{
    // Counts one acknowledged message; the wait ends when this reaches expected.
    ++static_cast<OnceState *>(user)->acknowledged;
}

} // namespace

bool PublishRetainedOnce(const MqttConfig &config, const std::vector<MqttMessage> &messages,
                         int waitMs, std::string *error)
{
    mosquitto_lib_init();
    OnceState state;
    state.expected = int(messages.size());
    state.messages = &messages;
    // An empty client id lets libmosquitto pick one, with a clean session.
    struct mosquitto *mosq =
        mosquitto_new(config.clientId.empty() ? nullptr : config.clientId.c_str(), true, &state);
    // Without a client, MOSQ_ERR_NOMEM skips the connect and the loop, and rc then carries the
    // failure.
    int rc = mosq ? SetUpMqttClient(mosq, config) : MOSQ_ERR_NOMEM;
    if (rc == MOSQ_ERR_SUCCESS) {
        mosquitto_connect_callback_set(mosq, OnOnceConnect);
        mosquitto_publish_callback_set(mosq, OnOncePublish);
        // Asynchronous, so that an address that drops packets is given up at the deadline.
        rc = mosquitto_connect_async(mosq, config.url.host.c_str(), config.url.port, 30);
    }
    // The deadline uses steady_clock, so a wall-clock step cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Each pass blocks up to 100 ms, so the wait can pass the deadline by about that much.
    while (rc == MOSQ_ERR_SUCCESS && state.refusal < 0 && state.acknowledged < state.expected &&
           std::chrono::steady_clock::now() < deadline)
        rc = mosquitto_loop(mosq, 100, 1);
    // An empty message list counts as done without waiting, whatever rc holds.
    const bool done = state.acknowledged >= state.expected;
    if (done) {
        mosquitto_disconnect(mosq);
        mosquitto_loop(mosq, 100, 1); // sends the DISCONNECT
    } else if (state.refusal >= 0) {
        *error = "the broker refused the connection: " +
                 std::string(mosquitto_connack_string(state.refusal));
    } else if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("cannot reach the broker: ") +
                 (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    } else {
        *error =
            "the broker did not take the messages within " + std::to_string(waitMs / 1000) + " s";
    }
    // Only a null mosq from a failed mosquitto_new skips destruction; every other path, done or
    // not, destroys it.
    if (mosq)
        mosquitto_destroy(mosq);
    // Pairs with mosquitto_lib_init above, so each call leaves the library as it found it.
    mosquitto_lib_cleanup();
    return done;
}
