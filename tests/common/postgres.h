// A real PostgreSQL server for tests: Debian's postgresql-15 (or whichever
// version /usr/lib/postgresql holds), a cluster made with initdb in a
// temporary folder and started with pg_ctl, listening on a Unix socket in
// that folder only. initdb refuses root: as root the cluster belongs to the
// user nobody, who runs initdb and the server; the test connects through the
// socket as the cluster's superuser "orvel" (trust authentication on the
// socket, which only the folder's users can reach).
#ifndef POSTGRES_H
#define POSTGRES_H

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct pg_conn;

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Whether initdb and pg_ctl are installed.
    static bool Available();

    // Makes the cluster and starts it; waits until it accepts connections.
    bool start();
    void stop();

    // The libpq connection string of one of the server's databases.
    std::string conninfo(const std::string &database = "postgres") const;
    // Creates an empty database (a test's own); false when it cannot.
    bool createDatabase(const std::string &name);
    // initdb's and the server's output, for a failing test's message.
    std::string log() const;

    // The first column of the first row of `sql` in the database, "" for
    // NULL or no row, "<error: ...>" when the statement failed. The test's
    // connections stay open until the server stops.
    std::string query(const std::string &sql, const std::string &database = "postgres");

private:
    bool runAsOwner(const std::string &tool, const std::vector<std::string> &args) const;

    std::string dir_, bin_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool running_ = false;
    std::map<std::string, pg_conn *> conns_;
};

#endif
