// The levels of local time's periods: each local hour's figures, and each
// local day's day, evening and night Leq (07-19, 19-23, 23-07 by default)
// with Lden. A local day runs 00:00-24:00 in the chosen zone, its night made
// of its first and last hours; a period's Leq is over the time it really
// held (a night of 9 hours when the clocks go back), while Lden weighs the
// periods by their nominal hours. Rows leave through listeners as the hours
// and days end.
#ifndef PERIODLEVELS_H
#define PERIODLEVELS_H

#include <cstdint>
#include <string>

#include "figures.h"
#include "heldlevel.h"
#include "levelstats.h"
#include "localzone.h"
#include "reading.h"

enum class DayPeriod : uint8_t { Day, Evening, Night };
enum { DayPeriods = 3 };

struct PeriodSettings {
    std::string zone; // "Area/City"; empty: the system's
    // Local hours at which the day, the evening and the night start:
    // 0 <= day < evening < night <= 24, the night at least an hour long.
    int dayStartH = 7, eveningStartH = 19, nightStartH = 23;
};

struct PeriodFigures {
    double validS = 0.0; // time a valid level held in the period
    double energyPa2s = 0.0;
    bool hasLevel = false;
    double leqDb = 0.0;
};

struct DayFigures {
    std::string date;                 // the local date, "2026-10-25"
    std::string zone;                 // the zone's name, "Europe/Rome"
    int64_t startMs = 0, endMs = 0;   // UTC: local midnight; the next one, or the time reached
    PeriodFigures period[DayPeriods]; // by DayPeriod
    // 10 lg((Hd E(Ld) + He E(Le + 5) + Hn E(Ln + 10)) / 24), H the nominal
    // hours: none while a period has no level.
    bool hasLden = false;
    double ldenDb = 0.0;
};

struct HourFigures {
    int64_t startMs = 0;    // UTC start of the local hour
    std::string localStart; // the same in local time, RFC 3339 with its offset
    // From the hour's start (or the run's, when later) to its end (or the
    // time reached).
    SpanFigures span;
};

typedef void (*HourEndedFn)(const HourFigures &hour, void *user);
typedef void (*DayEndedFn)(const DayFigures &day, void *user);

class PeriodLevels {
public:
    // Checks the hours and finds the zone; false with the reason in *error.
    // Starts afresh: the next piece starts a run.
    bool configure(const PeriodSettings &settings, std::string *error);
    // Called for each hour and day that ends with any reading in it, in
    // order (an hour before its day).
    void setHourListener(HourEndedFn fn, void *user);
    void setDayListener(DayEndedFn fn, void *user);

    // One piece of the held level, in time order; a piece that crosses the
    // end of an hour or a day is split there.
    void add(const LevelPiece &p);
    // A reading (level or peak) for the counts and Lpeak of its hour, after
    // the pieces up to its time.
    void onReading(const Reading &r);
    // The open hour and day up to the time reached.
    HourFigures hourSoFar() const;
    DayFigures daySoFar() const;
    // The run ends at the time reached: the open hour and day go to the
    // listeners, cut short there; the next piece starts a new run.
    void finish();

    int nominalHours(DayPeriod p) const { return nominalH_[int(p)]; }
    // The zone found by configure.
    const LocalZone &zone() const { return zone_; }

private:
    void startRun(int64_t ms);
    void enterHour(int64_t ms);
    void endHour(int64_t endMs);
    void endDay(int64_t endMs);
    HourFigures hourRow(int64_t endMs) const;
    DayFigures dayRow(int64_t endMs, bool withOpenHour) const;
    DayPeriod periodOf(int localHour) const;

    LocalZone zone_;
    int startH_[DayPeriods] = {7, 19, 23};
    int nominalH_[DayPeriods] = {12, 4, 8};
    HourEndedFn hourListener_ = nullptr;
    void *hourUser_ = nullptr;
    DayEndedFn dayListener_ = nullptr;
    void *dayUser_ = nullptr;

    bool running_ = false;
    int64_t runStartMs_ = 0, doneMs_ = 0;
    LocalHour hour_;
    LevelStats hourStats_;
    bool hourHeard_ = false; // a reading arrived or held in the open hour
    LocalDay day_;
    int64_t periodValidMs_[DayPeriods] = {};
    double periodEnergyPa2s_[DayPeriods] = {};
    bool dayHeard_ = false;
};

// "start_local,start_utc,leq_db,lmax_db,valid_s,energy_pa2s"
const char *HourCsvHeader();
// One row of an hour, without the line end: its start as `localStart` and
// `startMs` say, then its span's figures written as the intervals file
// writes them.
std::string FormatHourCsvRow(const HourFigures &h);
// "date,timezone,lday_db,levening_db,lnight_db,lden_db,day_s,evening_s,night_s"
const char *PeriodsCsvHeader();
// One row of a day, without the line end: each period's Leq (empty without
// a level), Lden (empty while a period has none), each period's valid
// seconds with three decimals.
std::string FormatPeriodsCsvRow(const DayFigures &d);

#endif
