// orvel-store's command line and where its secrets come from:
//   --mqtt URL [--mqtt-cafile FILE] [--mqtt-user USER [--mqtt-password-file FILE]]
//   [--filter TOPIC]... [--client-id ID] [--db-file FILE]
// The database's connection string comes from --db-file, else the
// environment variable ORVEL_STORE_DB, else libpq's own PG* variables; the
// broker's password from --mqtt-password-file, else ORVEL_MQTT_PASSWORD.
// Neither is ever taken from the command line, where every user of the
// machine could read it.
#ifndef STOREOPTIONS_H
#define STOREOPTIONS_H

#include "mqtturl.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

extern const char kStoreDbVariable[]; // ORVEL_STORE_DB

// The options as given.
struct StoreCli {
    std::string url, caFile, user, passwordFile, clientId = "orvel-store", dbFile;
    std::vector<std::string> filters{"orvel/#"};
};

// What the store runs with. The secrets are wiped (WipePassword) once handed over.
struct StoreConfig {
    MqttUrl url;
    std::string caFile, user, password, clientId;
    std::vector<std::string> filters;
    std::string conninfo; // empty: libpq's PG* variables and defaults
};

void AddStoreOptions(CLI::App &app, StoreCli *cli);

// After parsing: the configuration, with its secrets filled in place. False
// with the reason in *error for a usage error (a filter or client identifier
// that is no MQTT one, a CA file for a plain connection, a password file
// without a user, a password or connection file that cannot be read, is
// empty or that other users may read). ORVEL_STORE_DB and ORVEL_MQTT_PASSWORD
// leave the environment, used or not.
bool StoreConfigFromCli(const StoreCli &cli, StoreConfig *config, std::string *error);

#endif
