// orvel-store: keeps the intervals, hours, days and status changes that
// orvel-log publishes in PostgreSQL, each exactly once. Exit statuses: 0 at a
// stop signal, 1 a fault of its own, 2 a usage error, 5 the broker refused the
// login or the client, 6 the database could not be opened or migrated at
// start.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>

#include "passwordfile.h"
#include "storeclient.h"
#include "version.h"

namespace {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitBroker = 5, ExitDatabase = 6 };

volatile std::sig_atomic_t stopRequested = 0;

// Without SA_RESTART: the loop's wait ends at the signal, so a stop is seen
// at once.
void CatchStopSignals()
{
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopRequested = 1; };
    sigemptyset(&stop.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &stop, nullptr);
    // A socket shut down under libmosquitto must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app("Keeps what orvel-log publishes (intervals, hours, days, status changes)\n"
                 "in PostgreSQL, each exactly once.",
                 "orvel-store");
    app.set_version_flag("--version", std::string("orvel-store ") + ORVEL_VERSION);
    app.get_formatter()->column_width(28);
    app.footer("A topic's last level is the kind (interval, hour, day, status), the rest\n"
               "the meter. Without --db-file the connection string comes from ORVEL_STORE_DB,\n"
               "else libpq's PG* variables. A message is acknowledged once its row is\n"
               "committed. Exit: 0 stopped, 1 failed, 2 usage, 5 broker refused, 6 database.");
    StoreCli cli;
    AddStoreOptions(app, &cli);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return ExitUsage;
    }
    StoreConfig config;
    std::string error;
    if (!StoreConfigFromCli(cli, &config, &error)) {
        std::fprintf(stderr, "orvel-store: %s\n", error.c_str());
        return ExitUsage;
    }
    CatchStopSignals();
    StoreClient client(config);
    WipePassword(&config.password);
    WipePassword(&config.conninfo);
    switch (client.run(&stopRequested)) {
    case StoreClient::Stopped:
        return ExitOk;
    case StoreClient::BrokerRefused:
        return ExitBroker;
    case StoreClient::DatabaseFailed:
        return ExitDatabase;
    default:
        return ExitFailed;
    }
}
