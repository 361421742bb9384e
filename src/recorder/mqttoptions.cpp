#include "mqttoptions.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

const char kGroup[] = "Publishing to an MQTT broker";
const char kPasswordVariable[] = "ORVEL_MQTT_PASSWORD";

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// The first line of the file, without its line end.
bool ReadPasswordFile(const std::string &path, std::string *password, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::getline(in, *password);
    if (!password->empty() && password->back() == '\r')
        password->pop_back();
    if (password->empty()) {
        *error = "the password file " + path + " holds no password on its first line";
        return false;
    }
    return true;
}

} // namespace

void AddMqttOptions(CLI::App &app, MqttCli *cli)
{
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
    app.add_option("--mqtt-password-file", cli->passwordFile,
                   "The password on the file's first line")
        ->type_name("FILE")
        ->group(kGroup)
        ->needs(url);
}

bool MqttConfigFromCli(const MqttCli &cli, MqttConfig *config, std::string *error)
{
    MqttConfig c;
    if (!ParseMqttUrl(cli.url, &c.url, error))
        return false;
    if (!cli.caFile.empty() && !c.url.tls) {
        *error = "--mqtt-cafile is for an mqtts:// broker";
        return false;
    }
    c.caFile = cli.caFile;

    c.topicPrefix = cli.topic.empty() ? "orvel/" + HostName() : cli.topic;
    while (!c.topicPrefix.empty() && c.topicPrefix.back() == '/')
        c.topicPrefix.pop_back();
    const std::string probe = c.topicPrefix + "/status";
    if (c.topicPrefix.empty() || mosquitto_pub_topic_check(probe.c_str()) != MOSQ_ERR_SUCCESS ||
        mosquitto_validate_utf8(probe.c_str(), static_cast<int>(probe.size())) !=
            MOSQ_ERR_SUCCESS) {
        *error = "'" + cli.topic + "' is no topic prefix (no '+' or '#', not empty)";
        return false;
    }
    c.clientId = cli.clientId;

    if (!cli.passwordFile.empty() && cli.user.empty()) {
        *error = "--mqtt-password-file needs --mqtt-user";
        return false;
    }
    c.user = cli.user;
    if (!cli.passwordFile.empty()) {
        if (!ReadPasswordFile(cli.passwordFile, &c.password, error))
            return false;
    } else if (!cli.user.empty()) {
        const char *env = std::getenv(kPasswordVariable);
        if (env)
            c.password = env;
    }
    *config = c;
    return true;
}
