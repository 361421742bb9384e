// Local time where a user's rule is local (day, evening and night periods,
// local hours and days): UTC milliseconds turned into the local hour and day
// they fall in, from the system's time-zone database. The one unit that reads
// that database: its rules, never ours, say when the clocks change.
#ifndef LOCALZONE_H
#define LOCALZONE_H

#include <cstdint>
#include <string>

namespace date {
class time_zone;
}

// A stretch [startMs, endMs) of UTC time with one local hour and one offset:
// an hour, or less where the offset changes inside a local hour.
struct LocalHour {
    int64_t startMs = 0, endMs = 0;
    int hour = 0;    // local hour of the day at startMs, 0..23
    int offsetS = 0; // local time minus UTC
};

// A local day 00:00-24:00 as UTC time: 23 or 25 hours when the clocks change.
struct LocalDay {
    int64_t startMs = 0, endMs = 0;
    std::string date; // "2026-10-25"
};

class LocalZone {
public:
    // The zone called `name` ("Europe/Rome"); an empty name is the system's
    // zone: the one TZ names, else the one /etc/localtime links to. False
    // with the reason in *error when the database has no such zone.
    bool find(const std::string &name, std::string *error);
    bool found() const { return zone_ != nullptr; }
    const std::string &name() const;

    int offsetS(int64_t utcMs) const;
    LocalHour hourAt(int64_t utcMs) const;
    LocalDay dayAt(int64_t utcMs) const;
    // RFC 3339 with the offset in force then, e.g.
    // "2026-10-25T02:00:00.000+01:00", so the two 02:00 of an autumn night
    // differ.
    std::string format(int64_t utcMs) const;

private:
    const date::time_zone *zone_ = nullptr;
};

#endif
