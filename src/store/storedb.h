// orvel-store's PostgreSQL side through libpq: the connection, the schema
// and its migrations, and one statement per message. Every statement is
// parameterised (PQexecParams) and runs in autocommit: when store() returns
// true the row is committed, or was there already.
//
// Tables (the intervals, hours and periods files' columns, docs/recording.md):
//   intervals  (meter, start_utc) unique
//   hours      (meter, start_utc) unique
//   days       every column together unique: two runs on one date each send
//              a day of their own, a resent day is the same row
//   statuses   (meter, changed_at, status): a row when a meter's status
//              differs from its latest one
//   rejected   messages that were no such rows: topic, payload, reason
//   schema_version  the migrations applied
#ifndef STOREDB_H
#define STOREDB_H

#include "storemessage.h"

#include <string>
#include <vector>

struct pg_conn;

class StoreDb {
public:
    StoreDb() = default;
    ~StoreDb();
    StoreDb(const StoreDb &) = delete;
    StoreDb &operator=(const StoreDb &) = delete;

    // Connects with the libpq connection string (empty: libpq's PG*
    // variables and defaults) and brings the schema to the program's
    // version in one transaction. False with the reason in *error; the
    // connection string is never part of it.
    bool open(const std::string &conninfo, std::string *error);
    void close();
    bool isOpen() const { return conn_ != nullptr; }

    // The program's schema version; the database's after open().
    static int SchemaVersion();
    int databaseVersion() const { return dbVersion_; }

    // One committed statement each. False with the reason in *error when the
    // database did not take it (the connection is then closed when it broke);
    // dataFault() then tells whether the row's values were at fault (a date
    // past its month's end, a number out of its column's range) rather than
    // the database.
    bool store(const std::string &meter, const StoreRow &row, std::string *error);
    bool storeStatus(const std::string &meter, const std::string &status, std::string *error);
    bool storeRejected(const std::string &topic, const std::string &payload,
                       const std::string &reason, std::string *error);

    bool dataFault() const { return dataFault_; }

private:
    bool migrate(std::string *error);
    bool exec(const std::string &sql, const std::vector<const char *> &values,
              const std::vector<int> &lengths, const std::vector<int> &binary, std::string *error,
              std::string *firstValue = nullptr);
    bool exec(const std::string &sql, std::string *error, std::string *firstValue = nullptr)
    {
        return exec(sql, {}, {}, {}, error, firstValue);
    }

    pg_conn *conn_ = nullptr;
    int dbVersion_ = 0;
    bool dataFault_ = false;
};

#endif
