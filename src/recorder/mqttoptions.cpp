/*
 * Registers the publisher's command-line options on a CLI11 app and turns the parsed values into
 * an MqttConfig. AddMqttOptions writes each option straight into an MqttCli, with --mqtt as the
 * option the others need, so CLI11 rejects them without a broker. MqttConfigFromCli runs after
 * parsing: it checks the URL, whether a CA file fits it, the topic prefix, the client identifier
 * and the user name, and settles where the password comes from. libmosquitto's own validators
 * judge topics and strings, the same checks the client applies later.
 */
#include "mqttoptions.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>

#include <unistd.h>

#include "passwordfile.h"

namespace {

const char kGroup[] = "Publishing to an MQTT broker";
const char kPasswordVariable[] = "ORVEL_MQTT_PASSWORD";

// The host name for the default topic prefix, or "localhost" when gethostname fails or gives an
// empty name. The buffer starts zeroed and one byte less is passed, so the last byte stays a
// terminator even when a long name is cut.
std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// The client identifier and the user name travel as MQTT strings:
// libmosquitto refuses any that is no UTF-8 text, holds a control character
// or is too long.
bool IsMqttString(const std::string &text)
{
    // The length is checked first, so the size handed over as an int never exceeds kMqttStringMax.
    return text.size() <= kMqttStringMax &&
           mosquitto_validate_utf8(text.c_str(), int(text.size())) == MOSQ_ERR_SUCCESS;
}

const char kNoMqttString[] =
    " is no MQTT string: UTF-8 text without control characters, at most 65535 bytes";

// Home Assistant's discovery: an optional value, the discovery prefix.
void AddHaDiscoveryOptions(CLI::App &app, MqttCli *cli, CLI::Option *url)
{
    const char group[] = "Home Assistant discovery (with --mqtt)";
    // Takes zero or one value; the callback stores the prefix as given, so an empty haPrefix means
    // no PREFIX followed.
    CLI::Option *discovery = app.add_option_function<std::string>(
                                    "--ha-discovery",
                                    [cli](const std::string &prefix) {
                                        cli->haDiscovery = true;
                                        cli->haPrefix = prefix;
                                    },
                                    "Announce the level, peak, rolling level, interval "
                                    "Leq, Lmax, L90 and day Lden to Home Assistant "
                                    "under PREFIX (default homeassistant)")
                                 ->type_name("[PREFIX]")
                                 ->expected(0, 1)
                                 ->group(group)
                                 ->needs(url);
    // Writes the same haPrefix field as --ha-discovery; excludes(discovery) makes CLI11 refuse the
    // two together, so the field is never set twice.
    app.add_option_function<std::string>(
           "--ha-discovery-remove",
           [cli](const std::string &prefix) {
               cli->haRemove = true;
               cli->haPrefix = prefix;
           },
           "Remove this logger's sensors from Home Assistant (under "
           "PREFIX, default homeassistant) and exit: no port is read")
        ->type_name("[PREFIX]")
        ->expected(0, 1)
        ->group(group)
        ->needs(url)
        ->excludes(discovery);
    // Limited to the two members and needs --ha-discovery, so it is refused beside
    // --ha-discovery-remove alone.
    app.add_option("--ha-unit", cli->haUnit, "The sensors' unit: dB (default) or dBA")
        ->type_name("UNIT")
        ->group(group)
        ->check(CLI::IsMember({"dB", "dBA"}))
        ->needs(discovery);
}

} // namespace

void AddMqttOptions(CLI::App &app, MqttCli *cli)
{
    // The check parses only to validate: its result is dropped and MqttConfigFromCli parses again.
    // An empty string means success; any other is the message CLI11 reports.
    CLI::Option *url = app.add_option("--mqtt", cli->url,
                                      "Publish to this broker: mqtt://HOST[:PORT] (1883) or "
                                      "mqtts://HOST[:PORT] (TLS, 8883)")
                           ->type_name("URL")
                           ->group(kGroup)
                           ->check([](const std::string &text) {
                               MqttUrl parsed;
                               std::string error;
                               return ParseMqttUrl(text, &parsed, &error) ? std::string() : error;
                           });
    // ExistingFile asks only that the path exists; whether it suits the URL is checked in
    // MqttConfigFromCli.
    app.add_option("--mqtt-cafile", cli->caFile,
                   "mqtts: the CA certificates that sign the broker's (default: the system's)")
        ->type_name("FILE")
        ->group(kGroup)
        ->check(CLI::ExistingFile)
        ->needs(url);
    app.add_option("--mqtt-topic", cli->topic, "Topic prefix (default: orvel/<host name>)")
        ->type_name("PREFIX")
        ->group(kGroup)
        ->needs(url);
    app.add_option("--mqtt-client-id", cli->clientId, "Client identifier (default: a random one)")
        ->type_name("ID")
        ->group(kGroup)
        ->needs(url);
    app.add_option("--mqtt-user", cli->user,
                   std::string("User name; the password comes from --mqtt-password-file or the "
                               "environment variable ") +
                       kPasswordVariable)
        ->type_name("USER")
        ->group(kGroup)
        ->needs(url);
    // The file's permissions and content are checked only when MqttConfigFromCli reads it.
    app.add_option("--mqtt-password-file", cli->passwordFile,
                   "The password on the file's first line; only its owner may read the file")
        ->type_name("FILE")
        ->group(kGroup)
        ->needs(url);
    AddHaDiscoveryOptions(app, cli, url);
}

bool MqttConfigFromCli(const MqttCli &cli, MqttConfig *config, std::string *error)
{
    // Filled in place, so that the password is never copied.
    MqttConfig &c = *config;
    // Reset first so nothing of an earlier configuration, a password included, survives the fields
    // filled below.
    c = MqttConfig();
    if (!ParseMqttUrl(cli.url, &c.url, error))
        return false;
    // Only after the URL parse is c.url.tls known.
    if (!cli.caFile.empty() && !c.url.tls) {
        *error = "--mqtt-cafile is for an mqtts:// broker";
        return false;
    }
    c.caFile = cli.caFile;

    // Trailing slashes go because every suffix starts with '/': "a/b//" becomes "a/b", and "///"
    // becomes empty and is refused below.
    c.topicPrefix = cli.topic.empty() ? "orvel/" + HostName() : cli.topic;
    while (!c.topicPrefix.empty() && c.topicPrefix.back() == '/')
        c.topicPrefix.pop_back();
    // Every topic is the prefix plus one fixed ASCII suffix, so the longest stands for all in
    // length, and a wildcard or bad UTF-8 in the prefix shows in it too.
    const std::string longest = MqttLongestTopic(c.topicPrefix);
    if (c.topicPrefix.empty() || mosquitto_pub_topic_check(longest.c_str()) != MOSQ_ERR_SUCCESS ||
        mosquitto_validate_utf8(longest.c_str(), static_cast<int>(longest.size())) !=
            MOSQ_ERR_SUCCESS) {
        *error = "'" + cli.topic +
                 "' is no topic prefix (no '+' or '#', not empty, the topics under it at most "
                 "65535 bytes)";
        return false;
    }
    if (!IsMqttString(cli.clientId)) {
        *error = std::string("--mqtt-client-id") + kNoMqttString;
        return false;
    }
    c.clientId = cli.clientId;

    // Checked before the user name, so a password file alone gets this message.
    if (!cli.passwordFile.empty() && cli.user.empty()) {
        *error = "--mqtt-password-file needs --mqtt-user";
        return false;
    }
    if (!IsMqttString(cli.user)) {
        *error = std::string("--mqtt-user") + kNoMqttString;
        return false;
    }
    c.user = cli.user;
    // Taken before the checks below, so it is consumed in every case that reaches here; the next
    // line discards it when unused.
    TakePasswordFromEnvironment(kPasswordVariable, &c.password);
    if (cli.user.empty() || !cli.passwordFile.empty())
        WipePassword(&c.password); // no login, or the file's password
    // The file's password replaces the wiped one; ReadPasswordFile decides success and the error.
    if (!cli.passwordFile.empty())
        return ReadPasswordFile(cli.passwordFile, &c.password, error);
    // Only the environment's password is bounded here: a 70000-byte value is wiped and refused.
    if (c.password.size() > kMqttStringMax) {
        WipePassword(&c.password);
        *error = std::string(kPasswordVariable) + " holds more than 65535 bytes";
        return false;
    }
    return true;
}
