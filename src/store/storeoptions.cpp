/*
 * Registers orvel-store's options on a CLI11 app and turns the parsed values into a StoreConfig.
 * AddStoreOptions binds each option to a StoreCli field and checks the URL and the CA file while
 * CLI11 parses. StoreConfigFromCli must run after parsing: it takes both environment secrets
 * first, then checks the fields in turn, and lets the password and connection files replace what
 * the environment gave. Every failure wipes both secrets before returning.
 */
#include "storeoptions.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>

#include "passwordfile.h"

const char kStoreDbVariable[] = "ORVEL_STORE_DB";

namespace {

const char kPasswordVariable[] = "ORVEL_MQTT_PASSWORD";

// True for text no longer than kMqttStringMax bytes that mosquitto_validate_utf8 accepts; the
// length test comes first, so the int cast only ever sees sizes up to that limit.
bool IsMqttString(const std::string &text)
{
    return text.size() <= kMqttStringMax &&
           mosquitto_validate_utf8(text.c_str(), int(text.size())) == MOSQ_ERR_SUCCESS;
}

} // namespace

void AddStoreOptions(CLI::App &app, StoreCli *cli)
{
    app.add_option("--mqtt", cli->url, "the broker: mqtt://HOST[:PORT] or mqtts://...")
        ->type_name("URL")
        ->required()
        ->check([](const std::string &text) {
            MqttUrl parsed;
            std::string error;
            return ParseMqttUrl(text, &parsed, &error) ? std::string() : error;
        });
    app.add_option("--mqtt-cafile", cli->caFile, "mqtts: CA certificates (default: the system's)")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    app.add_option("--mqtt-user", cli->user,
                   std::string("login; password: file or ") + kPasswordVariable)
        ->type_name("USER");
    app.add_option("--mqtt-password-file", cli->passwordFile,
                   "the broker's password (first line; owner only)")
        ->type_name("FILE");
    // take_all keeps the values of every --filter occurrence.
    app.add_option("--filter", cli->filters, "topic filter, repeatable (default orvel/#)")
        ->type_name("TOPIC")
        ->take_all();
    app.add_option("--client-id", cli->clientId, "the kept session's id (default orvel-store)")
        ->type_name("ID");
    app.add_option("--db-file", cli->dbFile, "libpq connection string (first line; owner only)")
        ->type_name("FILE");
}

bool StoreConfigFromCli(const StoreCli &cli, StoreConfig *config, std::string *error)
{
    StoreConfig &c = *config;
    // Reset first so that nothing from an earlier configuration survives in *config.
    c = StoreConfig();
    // The environment is read before any check, so both variables are taken even when a later
    // check fails.
    TakePasswordFromEnvironment(kPasswordVariable, &c.password);
    TakePasswordFromEnvironment(kStoreDbVariable, &c.conninfo);
    // Every error return goes through here, so neither secret outlives a failure; it always yields
    // false.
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
        // An empty filter is refused outright; mosquitto_sub_topic_check rejects misplaced
        // wildcards, e.g. "orvel/#/x".
        if (f.empty() || !IsMqttString(f) ||
            mosquitto_sub_topic_check(f.c_str()) != MOSQ_ERR_SUCCESS)
            return fail("'" + f + "' is no topic filter");
    }
    c.filters = cli.filters;
    if (cli.clientId.empty() || !IsMqttString(cli.clientId))
        return fail("--client-id must be UTF-8 text without control characters, 1 to 65535 "
                    "bytes");
    c.clientId = cli.clientId;
    // A password file without a user is a usage error rather than being ignored.
    if (!cli.passwordFile.empty() && cli.user.empty())
        return fail("--mqtt-password-file needs --mqtt-user");
    if (!IsMqttString(cli.user))
        return fail("--mqtt-user must be UTF-8 text without control characters");
    c.user = cli.user;
    // With no user there is no login, so an environment password is dropped; a password file wins
    // over the environment, so the old value is wiped before the file is read.
    if (cli.user.empty() || !cli.passwordFile.empty())
        WipePassword(&c.password);
    if (!cli.passwordFile.empty() && !ReadPasswordFile(cli.passwordFile, &c.password, error))
        return fail(*error);
    if (!cli.dbFile.empty()) {
        // The file replaces ORVEL_STORE_DB, whose value is wiped first.
        WipePassword(&c.conninfo);
        if (!ReadPasswordFile(cli.dbFile, &c.conninfo, error))
            return fail("--db-file: " + *error);
    }
    return true;
}
