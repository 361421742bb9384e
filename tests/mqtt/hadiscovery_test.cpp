// Home Assistant's discovery: the config messages as Home Assistant parses
// them (a real JSON parser), the options, and the real orvel-log announcing,
// announcing again and removing its sensors on a real broker.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "broker.h"
#include "childprogram.h"
#include "hadiscovery.h"
#include "instrumentframes.h"
#include "mqttoptions.h"
#include "mqttsubscriber.h"
#include "ptypair.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Ids Home Assistant accepts: the whole unique_id must be letters, digits, underscores and
// hyphens.
const std::regex kIdPattern("[A-Za-z0-9_-]+");
// The figure a value template takes from the state topic's JSON.
const std::regex kTemplatePattern(R"(\{\{ value_json\.([a-z0-9_]+) \}\})");

std::string TemplateField(const std::string &valueTemplate)
{
    std::smatch m;
    return std::regex_match(valueTemplate, m, kTemplatePattern) ? m[1].str() : "<none>";
}

// Checks one set of config messages as Home Assistant reads them; returns
// each config's state topic and the figure it takes, by unique id.
std::map<std::string, std::pair<std::string, std::string>>
ExpectConfigs(const std::vector<MqttMessage> &configs, const std::string &discoveryPrefix,
              const std::string &topicPrefix, const std::string &unit)
{
    // Keyed by unique id, so a repeated id overwrites the earlier entry and shows up as a size
    // below the number of configs.
    std::map<std::string, std::pair<std::string, std::string>> sensors;
    std::set<std::string> names;
    // Starts null. The first config's device becomes the one every later config must equal.
    json device;
    for (const MqttMessage &m : configs) {
        const json c = json::parse(m.payload); // throws, failing the test, on bad JSON
        const std::string id = c.at("unique_id");
        EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
        // The topic must be built from the discovery prefix, the component "sensor" and the unique
        // id.
        EXPECT_EQ(m.topic, discoveryPrefix + "/sensor/" + id + "/config");
        EXPECT_EQ(c.at("device_class"), "sound_pressure");
        EXPECT_EQ(c.at("unit_of_measurement"), unit);
        EXPECT_EQ(c.at("state_class"), "measurement");
        EXPECT_EQ(c.at("availability_topic"), topicPrefix + "/status");
        EXPECT_EQ(c.at("payload_available"), "online");
        EXPECT_EQ(c.at("payload_not_available"), "offline");
        names.insert(c.at("name").get<std::string>());
        // Each config must carry a complete device block.
        for (const char *key : {"identifiers", "name", "model", "sw_version"})
            EXPECT_TRUE(c.at("device").contains(key)) << key;
        if (device.is_null())
            device = c.at("device");
        EXPECT_EQ(c.at("device"), device) << "one device for all";
        // at() throws when state_topic or value_template is missing, which fails the test.
        sensors[id] = {c.at("state_topic"), TemplateField(c.at("value_template"))};
    }
    // Both counts are set sizes compared with the message count, so a single duplicate name or id
    // shows here.
    EXPECT_EQ(names.size(), configs.size()) << "a name of its own for each";
    EXPECT_EQ(sensors.size(), configs.size()) << "a unique id of its own for each";
    return sensors;
}

// One combination of topic prefix, discovery prefix and unit. The name only labels the test
// instance.
struct ConfigCase {
    const char *name;
    std::string topicPrefix, discoveryPrefix, unit;
};

// Makes gtest print the case's name in failure output instead of the struct's raw bytes.
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class HaConfigs : public testing::TestWithParam<ConfigCase> {};

// The figures of orvel's JSON under the names the intervals, periods and
// level messages use, whatever the prefixes hold.
TEST_P(HaConfigs, ParseAndTakeEachFigureFromItsTopic)
{
    const ConfigCase &c = GetParam();
    HaDiscoveryConfig config;
    config.topicPrefix = c.topicPrefix;
    config.discoveryPrefix = c.discoveryPrefix;
    config.unit = c.unit;
    // A fixed version string. Only the presence of the device's sw_version key is checked.
    config.version = "1.1";
    const auto sensors =
        ExpectConfigs(HaDiscoveryConfigs(config), c.discoveryPrefix, c.topicPrefix, c.unit);
    // Ids are dropped and the pairs of topic and figure must be exactly these seven, so a figure
    // missing or read from the wrong topic shows as a set difference.
    std::set<std::pair<std::string, std::string>> taken;
    for (const auto &s : sensors)
        taken.insert(s.second);
    const std::string p = c.topicPrefix;
    EXPECT_EQ(taken, (std::set<std::pair<std::string, std::string>>{
                         {p + "/level", "level_db"},
                         {p + "/level", "peak_db"},
                         {p + "/level", "rolling_leq_db"},
                         {p + "/interval", "leq_db"},
                         {p + "/interval", "lmax_db"},
                         {p + "/interval", "l90_db"},
                         {p + "/day", "lden_db"},
                     }));
    // The device name is "orvel " plus the topic prefix exactly as given, quotes, backslashes and
    // non-ASCII letters included.
    const json first = json::parse(HaDiscoveryConfigs(config)[0].payload);
    EXPECT_EQ(first.at("device").at("name"), "orvel " + c.topicPrefix);

    // Removals pair up with the configs index by index: the same topic with an empty payload,
    // which MQTT uses to clear a retained message.
    const std::vector<MqttMessage> removals = HaDiscoveryRemovals(config);
    ASSERT_EQ(removals.size(), sensors.size());
    for (size_t i = 0; i < removals.size(); ++i) {
        EXPECT_EQ(removals[i].topic, HaDiscoveryConfigs(config)[i].topic);
        EXPECT_EQ(removals[i].payload, "");
    }
}

// Slashes, quotes, backslashes, spaces and non-ASCII letters in the prefixes must still give
// parseable JSON and valid ids.
INSTANTIATE_TEST_SUITE_P(
    Cases, HaConfigs,
    testing::Values(ConfigCase{"Plain", "orvel/site-a/meter1", "homeassistant", "dB"},
                    ConfigCase{"WeightedUnit", "meter", "ha", "dBA"},
                    ConfigCase{"QuotesBackslashesSpaces", "site \"a\"\\b/meter 1", "homeassistant",
                               "dB"},
                    ConfigCase{"NonAscii", "Straße/Messgerät", "homeassistant", "dB"}),
    [](const testing::TestParamInfo<ConfigCase> &info) { return info.param.name; });

// A device id must match orvel_<id characters>_<eight hex digits>, be the same on every call, and
// differ for every prefix.
TEST(HaDeviceId, IsAHomeAssistantIdThatTellsPrefixesApart)
{
    // These prefixes differ only in '/', '_' or ' ', a trailing slash, or letter case. Each must
    // still get an id of its own.
    const std::vector<std::string> prefixes{"a/b", "a_b", "a b", "a/b/", "A/b"};
    std::set<std::string> ids;
    for (const std::string &p : prefixes) {
        const std::string id = HaDeviceId(p);
        EXPECT_TRUE(std::regex_match(id, std::regex("orvel_[A-Za-z0-9_-]+_[0-9a-f]{8}"))) << id;
        EXPECT_EQ(HaDeviceId(p), id) << "the same at every run";
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), prefixes.size());
}

// Parses `args` as orvel-log's publishing options and the discovery's.
std::string ParseDiscovery(std::vector<std::string> args, MqttCli *cli, HaDiscoveryConfig *config)
{
    // A fresh app for each call, so options parsed in one case cannot carry into the next.
    CLI::App app("test");
    AddMqttOptions(app, cli);
    // CLI11's vector overload of parse takes the arguments in reverse order, last one first.
    std::reverse(args.begin(), args.end());
    // Parse errors come back prefixed "parse: ", which the error cases match on. Errors from
    // building the configs come back without a prefix.
    try {
        app.parse(args);
    } catch (const CLI::ParseError &e) {
        return std::string("parse: ") + e.what();
    }
    MqttConfig mqtt;
    std::string error;
    // The MQTT config is built first because discovery takes its topic prefix from it.
    if (!MqttConfigFromCli(*cli, &mqtt, &error) ||
        !HaDiscoveryFromCli(*cli, mqtt.topicPrefix, config, &error))
        return error;
    return "";
}

// withBroker defaults to true. The last two cases clear it to show that discovery options need
// --mqtt.
struct OptionCase {
    const char *name;
    std::vector<std::string> args; // after --mqtt URL --mqtt-topic site/m1 when withBroker
    const char *result;            // "" or a part of the error
    bool discovery, remove;
    const char *prefix, *unit;
    bool withBroker = true;
};

void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class HaOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(HaOptions, Parse)
{
    const OptionCase &c = GetParam();
    std::vector<std::string> args;
    // The broker and topic options go first, so every successful case must end with topicPrefix
    // site/m1.
    if (c.withBroker)
        args = {"--mqtt", "mqtt://broker", "--mqtt-topic", "site/m1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    MqttCli cli;
    HaDiscoveryConfig config;
    const std::string result = ParseDiscovery(args, &cli, &config);
    // A non-empty expected result means an error containing it, and nothing else is checked.
    if (*c.result) {
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
        return;
    }
    ASSERT_EQ(result, "");
    EXPECT_EQ(cli.haDiscovery, c.discovery);
    EXPECT_EQ(cli.haRemove, c.remove);
    EXPECT_EQ(config.discoveryPrefix, c.prefix);
    EXPECT_EQ(config.unit, c.unit);
    EXPECT_EQ(config.topicPrefix, "site/m1");
}

// The prefix value is optional: a following option is not taken as the prefix, and a trailing
// slash is dropped ("ha/" gives "ha"). dBC is refused at parsing, and so are a unit without
// --ha-discovery and announcing together with removing. A prefix with a wildcard, or with nothing
// left once the slash goes, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HaOptions,
    testing::Values(
        OptionCase{"DefaultPrefix", {"--ha-discovery"}, "", true, false, "homeassistant", "dB"},
        OptionCase{"GivenPrefix", {"--ha-discovery", "ha/"}, "", true, false, "ha", "dB"},
        OptionCase{"PrefixBeforeAnotherOption",
                   {"--ha-discovery", "--ha-unit", "dBA"},
                   "",
                   true,
                   false,
                   "homeassistant",
                   "dBA"},
        OptionCase{"Remove", {"--ha-discovery-remove"}, "", false, true, "homeassistant", "dB"},
        OptionCase{
            "RemoveUnderPrefix", {"--ha-discovery-remove", "ha"}, "", false, true, "ha", "dB"},
        OptionCase{"OtherUnit", {"--ha-discovery", "--ha-unit", "dBC"}, "parse: ", 0, 0, "", ""},
        OptionCase{"UnitWithoutDiscovery", {"--ha-unit", "dBA"}, "parse: ", 0, 0, "", ""},
        OptionCase{"AnnounceAndRemove",
                   {"--ha-discovery", "--ha-discovery-remove"},
                   "parse: ",
                   0,
                   0,
                   "",
                   ""},
        OptionCase{
            "WildcardPrefix", {"--ha-discovery", "ha/#"}, "no discovery prefix", 0, 0, "", ""},
        OptionCase{"EmptyPrefix", {"--ha-discovery", "/"}, "no discovery prefix", 0, 0, "", ""},
        OptionCase{"WithoutBroker", {"--ha-discovery"}, "parse: ", 0, 0, "", "", false},
        OptionCase{
            "RemoveWithoutBroker", {"--ha-discovery-remove"}, "parse: ", 0, 0, "", "", false}),
    [](const testing::TestParamInfo<OptionCase> &info) { return info.param.name; });

// The real logger on a real broker.
const int kWaitMs = 30000;
// The logger's topic prefix. Under the default discovery prefix, its configs fall under kConfigs's
// wildcard.
const std::string kPrefix = "site/meter1";
const std::string kConfigs = "homeassistant/sensor/+/config";

// Matches homeassistant/sensor/<id>/config. The length test keeps compare from being given a start
// position past the end of a short topic.
bool IsConfigTopic(const std::string &topic)
{
    return topic.rfind("homeassistant/sensor/", 0) == 0 && topic.size() > std::strlen("/config") &&
           topic.compare(topic.size() - std::strlen("/config"), std::string::npos, "/config") == 0;
}

// Keeps config messages in arrival order, which the tests rely on to pair the first and second
// announcements.
std::vector<MqttMessage> ConfigsIn(const std::vector<ReceivedMessage> &messages)
{
    std::vector<MqttMessage> configs;
    for (const ReceivedMessage &m : messages)
        if (IsConfigTopic(m.topic))
            configs.push_back({m.topic, m.payload});
    return configs;
}

size_t CountConfigs(const std::vector<ReceivedMessage> &messages)
{
    return ConfigsIn(messages).size();
}

// Each test gets a temporary working folder, a pty standing in for the instrument's serial port,
// and a running broker. The folder is removed afterwards, with errors ignored.
class OrvelLogHaDiscovery : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so tmpl then holds the created folder's path.
        char tmpl[] = "/tmp/orvel-log-ha-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(pty.open());
        ASSERT_TRUE(broker.start()) << broker.log();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(broker.port()); }

    bool startLogger(ChildProgram &log, const std::vector<std::string> &more)
    {
        // Every run uses 1 s intervals, quiet output, the test broker and --ha-discovery. Tests
        // append a duration, rolling window or unit after these.
        std::vector<std::string> args{"--port",  pty.slavePath(), "--interval", "1",
                                      "--quiet", "--mqtt",        url(),        "--mqtt-topic",
                                      kPrefix,   "--ha-discovery"};
        args.insert(args.end(), more.begin(), more.end());
        return log.start(ORVEL_LOG_PATH, args, dir.string());
    }

    // Plays the instrument, a level and a peak (in range) every 100 ms, until the
    // logger ends or `until` holds; the exit status, or -1.
    int play(ChildProgram &log, const std::function<bool()> &until = nullptr)
    {
        // The raw values cycle through 50 steps. until is checked before the 100 ms wait, so once
        // it holds, play returns -1 without waiting on the logger.
        for (unsigned i = 0;; ++i) {
            PublishReadings(pty, {{'C', 700 + i % 50}, {'P', 1400 + i % 50}});
            if (until && until())
                return -1;
            const int status = log.wait(100);
            if (status != -1)
                return status;
        }
    }

    // Publishes at QoS 1 and returns once the broker has taken it.
    bool publish(const std::string &topic, const std::string &payload)
    {
        // Runs mosquitto_pub as its own process. At QoS 1 it exits only after the broker has
        // acknowledged the message.
        return RunTool({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()),
                        "-q", "1", "-t", topic, "-m", payload});
    }

    fs::path dir;
    PtyPair pty;
    Broker broker;
};

// Each config names a topic the logger publishes, and the figure it takes
// is in that topic's messages; the configs stay on the broker.
TEST_F(OrvelLogHaDiscovery, ConfigsNameWhatTheLoggerPublishes)
{
    MqttSubscriber subscriber;
    // Subscribes to every topic before the logger starts, so no config or state message is missed.
    ASSERT_TRUE(subscriber.start(broker.port(), "#"));
    ChildProgram log;
    // A 3.5 s run with 1 s intervals and a 2 s rolling window. play returns its exit status, which
    // must be 0.
    ASSERT_TRUE(startLogger(log, {"--ha-unit", "dBA", "--rolling", "2", "--duration", "3.5"}));
    ASSERT_EQ(play(log), 0) << log.err();
    // Waits for a second message on the status topic, by which point the run has ended and its
    // messages have arrived.
    ASSERT_TRUE(subscriber.waitForCount(kPrefix + "/status", 2, kWaitMs)) << log.err();

    const std::vector<ReceivedMessage> messages = subscriber.messages();
    const auto sensors = ExpectConfigs(ConfigsIn(messages), "homeassistant", kPrefix, "dBA");
    // Seven sensors: three on level, three on interval and one on day.
    ASSERT_EQ(sensors.size(), 7u);
    for (const auto &s : sensors) {
        const std::string &topic = s.second.first, &field = s.second.second;
        const std::vector<std::string> states = PayloadsOn(messages, topic);
        ASSERT_FALSE(states.empty()) << s.first << ": nothing on " << topic;
        // Every message must hold the field, but only one has to hold it as a number.
        bool numeric = false;
        for (const std::string &state : states) {
            const json j = json::parse(state);
            ASSERT_TRUE(j.contains(field)) << field << " in " << state;
            numeric = numeric || j.at(field).is_number();
        }
        // A run of seconds has no day, evening and night for an Lden.
        if (field != "lden_db") {
            EXPECT_TRUE(numeric) << s.first << ": no value of " << field;
        }
    }

    // A subscriber that joins after the run still receives all seven configs, each flagged as
    // retained.
    MqttSubscriber later;
    ASSERT_TRUE(later.start(broker.port(), kConfigs));
    ASSERT_TRUE(later.waitFor([](const auto &m) { return m.size() >= 7; }, kWaitMs));
    for (const ReceivedMessage &m : later.messages())
        EXPECT_TRUE(m.retained) << m.topic;
}

// "online" on homeassistant/status (Home Assistant restarted) brings the
// configs again; "offline" does not.
TEST_F(OrvelLogHaDiscovery, AnnouncedAgainWhenHomeAssistantComesOnline)
{
    MqttSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(broker.port(), "#"));
    ChildProgram log;
    ASSERT_TRUE(startLogger(log, {}));
    // Feeds readings until the first seven configs have arrived. The exit status is not needed
    // here.
    play(log, [&] { return CountConfigs(subscriber.messages()) >= 7; });
    // "offline" goes first and must bring no configs, which the count of exactly fourteen below
    // confirms.
    ASSERT_TRUE(publish("homeassistant/status", "offline"));
    ASSERT_TRUE(publish("homeassistant/status", "online"));
    const auto fourteen = [](const std::vector<ReceivedMessage> &m) {
        return CountConfigs(m) >= 14;
    };
    // Keeps feeding readings while polling for the second set without blocking, then waits in full
    // for it.
    play(log, [&] { return subscriber.waitFor(fourteen, 0); });
    ASSERT_TRUE(subscriber.waitFor(fourteen, kWaitMs)) << log.err();
    // SIGTERM must give a clean exit with status 0.
    log.signal(SIGTERM);
    EXPECT_EQ(log.wait(), 0) << log.err();
    // The logger's "offline" comes after every config it sent.
    ASSERT_TRUE(subscriber.waitFor(
        [](const std::vector<ReceivedMessage> &m) {
            return !m.empty() && m.back().topic == kPrefix + "/status" &&
                   m.back().payload == "offline";
        },
        kWaitMs));
    // Exactly fourteen: "offline" added none, and the second seven repeat the first in order,
    // topic for topic and byte for byte.
    const std::vector<MqttMessage> configs = ConfigsIn(subscriber.messages());
    ASSERT_EQ(configs.size(), 14u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(configs[i].topic, configs[i + 7].topic);
        EXPECT_EQ(configs[i].payload, configs[i + 7].payload);
    }
}

// --ha-discovery-remove empties the retained configs without a port, and
// Home Assistant's sensors go with them.
TEST_F(OrvelLogHaDiscovery, RemoveEmptiesTheRetainedConfigs)
{
    ChildProgram log;
    // A one-second run leaves the seven retained configs on the broker.
    ASSERT_TRUE(startLogger(log, {"--duration", "1"}));
    ASSERT_EQ(play(log), 0) << log.err();
    MqttSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(broker.port(), kConfigs));
    ASSERT_TRUE(subscriber.waitFor([](const auto &m) { return m.size() >= 7; }, kWaitMs));

    ChildProgram remove;
    // No --port here: removal runs without an instrument.
    ASSERT_TRUE(remove.start(ORVEL_LOG_PATH,
                             {"--mqtt", url(), "--mqtt-topic", kPrefix, "--ha-discovery-remove"},
                             dir.string()));
    ASSERT_EQ(remove.wait(), 0) << remove.err();
    // This subscriber first gets the seven retained configs, then seven empty payloads on the same
    // topics.
    ASSERT_TRUE(subscriber.waitFor([](const auto &m) { return m.size() >= 14; }, kWaitMs));
    const std::vector<ReceivedMessage> messages = subscriber.messages();
    std::set<std::string> announced, removed;
    for (size_t i = 0; i < messages.size(); ++i) {
        // The first seven carry payloads and the rest are empty.
        EXPECT_EQ(messages[i].payload.empty(), i >= 7) << messages[i].topic;
        (i < 7 ? announced : removed).insert(messages[i].topic);
    }
    EXPECT_EQ(removed, announced);

    // Retained messages come right after the subscription, before anything
    // published later: none is left before the marker.
    MqttSubscriber fresh;
    // Anything still retained under homeassistant/ would arrive before the marker, so the marker
    // must be the only message seen.
    ASSERT_TRUE(fresh.start(broker.port(), "homeassistant/#"));
    ASSERT_TRUE(publish("homeassistant/marker", "x"));
    ASSERT_TRUE(fresh.waitForCount("homeassistant/marker", 1, kWaitMs));
    EXPECT_EQ(fresh.messages().size(), 1u) << fresh.messages()[0].topic;
}

} // namespace
