#include "storeoptions.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>

#include "passwordfile.h"

const char kStoreDbVariable[] = "ORVEL_STORE_DB";

namespace {

const char kPasswordVariable[] = "ORVEL_MQTT_PASSWORD";

bool IsMqttString(const std::string &text)
{
    return text.size() <= kMqttStringMax &&
           mosquitto_validate_utf8(text.c_str(), int(text.size())) == MOSQ_ERR_SUCCESS;
}

} // namespace

void AddStoreOptions(CLI::App &app, StoreCli *cli)
{
    app.add_option("--mqtt", cli->url,
                   "The central broker: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (TLS, "
                   "8883)")
        ->type_name("URL")
        ->required()
        ->check([](const std::string &text) {
            MqttUrl parsed;
            std::string error;
            return ParseMqttUrl(text, &parsed, &error) ? std::string() : error;
        });
    app.add_option("--mqtt-cafile", cli->caFile,
                   "mqtts: the CA certificates that sign the broker's (default: the system's)")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("--mqtt-user", cli->user,
                   std::string("User name; the password comes from --mqtt-password-file or the "
                               "environment variable ") +
                       kPasswordVariable)
        ->type_name("USER");
    app.add_option("--mqtt-password-file", cli->passwordFile,
                   "The broker's password on the file's first line; only its owner may read it")
        ->type_name("FILE");
    app.add_option("--filter", cli->filters,
                   "Subscribe to this topic filter (repeatable; default orvel/#). A topic's last "
                   "level is the kind (interval, hour, day, status), the rest the meter")
        ->type_name("TOPIC")
        ->take_all();
    app.add_option("--client-id", cli->clientId,
                   "Client identifier of the kept session (default orvel-store): the broker keeps "
                   "the messages for it while the store is away")
        ->type_name("ID");
    app.add_option("--db-file", cli->dbFile,
                   std::string("The libpq connection string on the file's first line; only its "
                               "owner may read it (default: the environment variable ") +
                       kStoreDbVariable + ", else libpq's PG* variables)")
        ->type_name("FILE");
}

bool StoreConfigFromCli(const StoreCli &cli, StoreConfig *config, std::string *error)
{
    StoreConfig &c = *config;
    c = StoreConfig();
    TakePasswordFromEnvironment(kPasswordVariable, &c.password);
    TakePasswordFromEnvironment(kStoreDbVariable, &c.conninfo);
    const auto fail = [&](const std::string &why) {
        WipePassword(&c.password);
        WipePassword(&c.conninfo);
        *error = why;
        return false;
    };
    if (!ParseMqttUrl(cli.url, &c.url, error))
        return fail(*error);
    if (!cli.caFile.empty() && !c.url.tls)
        return fail("--mqtt-cafile is for an mqtts:// broker");
    c.caFile = cli.caFile;
    for (const std::string &f : cli.filters) {
        if (f.empty() || !IsMqttString(f) ||
            mosquitto_sub_topic_check(f.c_str()) != MOSQ_ERR_SUCCESS)
            return fail("'" + f + "' is no topic filter");
    }
    c.filters = cli.filters;
    if (cli.clientId.empty() || !IsMqttString(cli.clientId))
        return fail("--client-id must be UTF-8 text without control characters, 1 to 65535 "
                    "bytes");
    c.clientId = cli.clientId;
    if (!cli.passwordFile.empty() && cli.user.empty())
        return fail("--mqtt-password-file needs --mqtt-user");
    if (!IsMqttString(cli.user))
        return fail("--mqtt-user must be UTF-8 text without control characters");
    c.user = cli.user;
    if (cli.user.empty() || !cli.passwordFile.empty())
        WipePassword(&c.password);
    if (!cli.passwordFile.empty() && !ReadPasswordFile(cli.passwordFile, &c.password, error))
        return fail(*error);
    if (!cli.dbFile.empty()) {
        WipePassword(&c.conninfo);
        if (!ReadPasswordFile(cli.dbFile, &c.conninfo, error))
            return fail("--db-file: " + *error);
    }
    return true;
}
