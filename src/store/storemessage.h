// What orvel-store makes of one MQTT message: the meter and the kind from its
// topic, and for the kinds it keeps the row to store, read strictly from the
// JSON object orvel-log publishes (one object of scalars, the columns of its
// files under their names).
#ifndef STOREMESSAGE_H
#define STOREMESSAGE_H

#include <optional>
#include <string>
#include <vector>

enum class StoreKind { Interval, Hour, Day, Status, Other };

// "orvel/site-a/meter1/interval" is the meter "orvel/site-a/meter1" and the
// kind Interval; a topic of one level, or whose last level is none of the
// kinds kept, is Other.
struct StoreTopic {
    std::string meter;
    StoreKind kind = StoreKind::Other;
};
StoreTopic SplitStoreTopic(const std::string &topic);

// How a column's JSON value is checked and which SQL type holds it.
enum class ColumnType {
    UtcTime,   // "2026-12-15T10:26:00.000Z": timestamptz
    LocalTime, // "2026-12-15T11:00:00.000+01:00", kept as sent: text
    Date,      // "2026-12-15": date
    Zone,      // "Europe/Rome": text
    Real,      // a JSON number: double precision
    Count      // a JSON number without sign, fraction or exponent: bigint
};

struct StoreColumn {
    const char *name;
    ColumnType type;
    bool key; // never null; part of the row's identity
};

// The columns of a kind's table, in the files' order (Interval, Hour, Day).
const std::vector<StoreColumn> &StoreColumns(StoreKind kind);
// "timestamptz", "text", ...
const char *SqlType(ColumnType type);

// A row for a kind's table: a value per column of StoreColumns(kind), as the
// JSON text gave it (numbers as written, strings unquoted); nullopt is NULL.
struct StoreRow {
    StoreKind kind = StoreKind::Other;
    std::vector<std::optional<std::string>> values;
};

// The row of an interval, hour or day payload. False with the reason in
// *error when the payload is no JSON object of scalars, a column is missing,
// a key column is null, a value has the wrong type or form, or a key appears
// twice. Keys the store does not know are ignored: a newer logger may send
// more columns.
bool ParseStoreRow(StoreKind kind, const std::string &payload, StoreRow *row, std::string *error);

// A status payload: "online" or "offline", nothing else.
bool IsStatusPayload(const std::string &payload);

#endif
