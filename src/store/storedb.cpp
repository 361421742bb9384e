/*
 * Implements StoreDb over libpq. open() connects and calls migrate(), which applies the
 * kMigrations entries the database lacks, in one transaction that holds a lock on schema_version.
 * store(), storeStatus() and storeRejected() each send one parameterised statement through exec().
 * exec() is the one place that runs SQL: it sets dataFault_ and closes a broken connection, after
 * which isOpen() is false. Each row kind's INSERT is built from StoreColumns(), so parameter $n+1
 * lines up with the n-th entry of a StoreRow's values.
 */
#include "storedb.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace {

// The schema's versions, in order: each is applied once, in the transaction
// that records it in schema_version. A released migration is never edited;
// a change of the schema is a new one at the end.
const std::vector<std::vector<const char *>> kMigrations = {
    // 1: the tables of intervals, hours, days, status changes and rejected
    // messages.
    {
        R"(CREATE TABLE intervals (
  meter text NOT NULL,
  start_utc timestamptz NOT NULL,
  end_utc timestamptz NOT NULL,
  duration_s double precision,
  coverage_pct double precision,
  leq_db double precision,
  lmax_db double precision,
  lmin_db double precision,
  l10_db double precision,
  l50_db double precision,
  l90_db double precision,
  lpeak_db double precision,
  le_db double precision,
  readings bigint,
  under bigint,
  "over" bigint,
  valid_s double precision,
  energy_pa2s double precision,
  above_s double precision,
  events bigint,
  rolling_leq_db double precision,
  stored_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (meter, start_utc)
))",
        // Windows over every meter: a week, a night.
        R"(CREATE INDEX intervals_start ON intervals (start_utc))",
        R"(CREATE TABLE hours (
  meter text NOT NULL,
  start_local text NOT NULL,
  start_utc timestamptz NOT NULL,
  leq_db double precision,
  lmax_db double precision,
  valid_s double precision,
  energy_pa2s double precision,
  stored_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (meter, start_utc)
))",
        R"(CREATE TABLE days (
  meter text NOT NULL,
  date date NOT NULL,
  timezone text NOT NULL,
  lday_db double precision,
  levening_db double precision,
  lnight_db double precision,
  lden_db double precision,
  day_s double precision,
  evening_s double precision,
  night_s double precision,
  stored_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE NULLS NOT DISTINCT (meter, date, timezone, lday_db, levening_db, lnight_db, lden_db,
                             day_s, evening_s, night_s)
))",
        R"(CREATE TABLE statuses (
  meter text NOT NULL,
  changed_at timestamptz NOT NULL,
  status text NOT NULL CHECK (status IN ('online', 'offline'))
))",
        R"(CREATE INDEX statuses_meter_time ON statuses (meter, changed_at))",
        R"(CREATE TABLE rejected (
  received_at timestamptz NOT NULL DEFAULT now(),
  topic text NOT NULL,
  payload bytea NOT NULL,
  reason text NOT NULL
))",
    },
};
// Versions are numbered from 1 and migration v sits at index v - 1, so with the single entry above
// the program's version is 1.
const int kSchemaVersion = int(kMigrations.size());

// Any kind other than Interval and Hour, Status included, names the days table.
const char *TableOf(StoreKind kind)
{
    switch (kind) {
    case StoreKind::Interval:
        return "intervals";
    case StoreKind::Hour:
        return "hours";
    default:
        return "days";
    }
}

// INSERT INTO intervals (meter, "start_utc", ...) VALUES ($1, $2::timestamptz, ...)
// ON CONFLICT DO NOTHING
std::string MakeInsertSql(StoreKind kind)
{
    // $1 is always the meter, and each column then takes the next number and a cast to its SQL
    // type. For hours this gives "(meter, "start_local", "start_utc", "leq_db", ...) VALUES ($1,
    // $2::text, $3::timestamptz, $4::double precision, ...)". Every name is quoted, which covers
    // the interval column over, also quoted in the table's definition.
    std::string names = "meter", params = "$1";
    int n = 1;
    for (const StoreColumn &c : StoreColumns(kind)) {
        names += std::string(", \"") + c.name + '"';
        params += ", $" + std::to_string(++n) + "::" + SqlType(c.type);
    }
    return std::string("INSERT INTO ") + TableOf(kind) + " (" + names + ") VALUES (" + params +
           ") ON CONFLICT DO NOTHING";
}

// libpq's messages end with a line end; ours do not.
std::string PqMessage(const char *text)
{
    // Trailing line ends and spaces are trimmed, and a null or all-blank message becomes "unknown
    // fault", so *error is never left empty.
    std::string m = text ? text : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    return m.empty() ? "unknown fault" : m;
}

const std::string &InsertSql(StoreKind kind)
{
    // Each statement is built once, on the first call, and reused by every later call.
    static const std::string intervals = MakeInsertSql(StoreKind::Interval),
                             hours = MakeInsertSql(StoreKind::Hour),
                             days = MakeInsertSql(StoreKind::Day);
    return kind == StoreKind::Interval ? intervals : kind == StoreKind::Hour ? hours : days;
}

// SQLSTATE classes 22 (data exception) and 23 (integrity constraint
// violation): the row's values, not the database, are at fault.
bool IsDataFault(const PGresult *result)
{
    // Only the first two of the SQLSTATE's characters are compared. A result with no SQLSTATE
    // counts as the database's fault.
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && (std::strncmp(state, "22", 2) == 0 || std::strncmp(state, "23", 2) == 0);
}

} // namespace

StoreDb::~StoreDb() { close(); }

int StoreDb::SchemaVersion() { return kSchemaVersion; }

void StoreDb::close()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool StoreDb::open(const std::string &conninfo, std::string *error)
{
    // Any earlier connection is finished first, so the same object can reconnect after exec()
    // closed a broken one.
    close();
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        *error = "cannot connect to the database: " + PqMessage(conn_ ? PQerrorMessage(conn_) : "");
        close();
        return false;
    }
    // CREATE ... IF NOT EXISTS notices are nobody's business.
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
    // A failed migration closes the connection too, so after any false return isOpen() is false.
    if (!migrate(error)) {
        close();
        return false;
    }
    return true;
}

// One transaction: the version table is locked, so two stores starting at
// once migrate one after the other, and a failed migration leaves nothing.
bool StoreDb::migrate(std::string *error)
{
    std::string version, ignored;
    // The first step to fail stops the chain and leaves its message in *error. ROLLBACK's own
    // error goes to a discarded string. The EXCLUSIVE lock lasts until COMMIT or ROLLBACK, so a
    // second process waits for it and then reads the version the first one committed.
    if (!exec("BEGIN", error) ||
        !exec("CREATE TABLE IF NOT EXISTS schema_version (version integer PRIMARY KEY, "
              "applied_at timestamptz NOT NULL DEFAULT now())",
              error) ||
        !exec("LOCK TABLE schema_version IN EXCLUSIVE MODE", error) ||
        !exec("SELECT coalesce(max(version), 0) FROM schema_version", error, &version)) {
        exec("ROLLBACK", &ignored);
        return false;
    }
    // max() over an empty table is null, hence the coalesce: a fresh database reads as version 0
    // and gets every migration.
    dbVersion_ = std::atoi(version.c_str());
    if (dbVersion_ > kSchemaVersion) {
        exec("ROLLBACK", &ignored);
        *error = "the database's schema is version " + version + ", newer than this program's " +
                 std::to_string(kSchemaVersion) + ": use a newer orvel-store";
        return false;
    }
    // Example: a database at 0 with kSchemaVersion 1 runs the seven statements of kMigrations[0]
    // and then inserts version 1. A database already at 1 skips the loop and only commits.
    for (int v = dbVersion_ + 1; v <= kSchemaVersion; ++v) {
        const std::string number = std::to_string(v);
        bool ok = true;
        // The && stops at the first statement that fails, so *error keeps that statement's
        // message, which the prefix below tags with the version.
        for (const char *statement : kMigrations[size_t(v) - 1])
            ok = ok && exec(statement, error);
        if (!ok || !exec("INSERT INTO schema_version (version) VALUES ($1::integer)",
                         {number.c_str()}, {0}, {0}, error)) {
            *error = "migrating the schema to version " + number + " failed: " + *error;
            exec("ROLLBACK", &ignored);
            return false;
        }
    }
    if (!exec("COMMIT", error))
        return false;
    dbVersion_ = kSchemaVersion;
    return true;
}

bool StoreDb::exec(const std::string &sql, const std::vector<const char *> &values,
                   const std::vector<int> &lengths, const std::vector<int> &binary,
                   std::string *error, std::string *firstValue)
{
    if (!conn_) {
        *error = "no database connection";
        return false;
    }
    // No parameter types are declared, because the SQL casts each one, and results come back as
    // text.
    PGresult *result = PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(),
                                    lengths.data(), binary.data(), 0);
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    // Every call resets dataFault_, so it describes only the latest statement.
    dataFault_ = !ok && IsDataFault(result);
    if (!ok)
        *error = PqMessage(PQresultErrorMessage(result));
    else if (firstValue && PQntuples(result) > 0)
        *firstValue = PQgetvalue(result, 0, 0);
    PQclear(result);
    // The connection is closed only when the failure also broke it; a refused row leaves it open
    // for the next message.
    if (!ok && PQstatus(conn_) != CONNECTION_OK)
        close();
    return ok;
}

bool StoreDb::store(const std::string &meter, const StoreRow &row, std::string *error)
{
    // The parameters follow InsertSql's numbering: the meter first, then the row's values in
    // StoreColumns order. An empty optional becomes a null pointer, which libpq sends as SQL NULL.
    std::vector<const char *> values{meter.c_str()};
    for (const auto &v : row.values)
        values.push_back(v ? v->c_str() : nullptr);
    const std::vector<int> zeros(values.size(), 0);
    return exec(InsertSql(row.kind), values, zeros, zeros, error);
}

// A row only when the status differs from the meter's latest: the retained
// status comes again at every subscription, and a message again after a
// crash.
bool StoreDb::storeStatus(const std::string &meter, const std::string &status, std::string *error)
{
    // IS DISTINCT FROM also holds when the meter has no row yet (the subquery is null), so a
    // meter's first status is stored. Example: with "online" as the latest row, "online" again
    // inserts nothing and still returns true, while "offline" adds a row.
    return exec("INSERT INTO statuses (meter, changed_at, status) "
                "SELECT $1::text, now(), $2::text WHERE $2::text IS DISTINCT FROM "
                "(SELECT status FROM statuses WHERE meter = $1::text "
                "ORDER BY changed_at DESC LIMIT 1)",
                {meter.c_str(), status.c_str()}, {0, 0}, {0, 0}, error);
}

bool StoreDb::storeRejected(const std::string &topic, const std::string &payload,
                            const std::string &reason, std::string *error)
{
    // The payload goes as a binary parameter with its own length, so every byte, NUL included,
    // reaches bytea unchanged; topic and reason go as text.
    return exec("INSERT INTO rejected (topic, payload, reason) VALUES ($1::text, $2::bytea, "
                "$3::text)",
                {topic.c_str(), payload.data(), reason.c_str()}, {0, int(payload.size()), 0},
                {0, 1, 0}, error);
}
