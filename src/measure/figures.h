// The figures of a measured span (a block, a countdown, the whole run) and
// their written forms: the intervals file's row and RFC 3339 UTC times. The
// recorder's CSV files, its standard output and its published messages all
// write a span from this one record, so they always agree.
#ifndef FIGURES_H
#define FIGURES_H

#include <cstdint>
#include <string>

struct SpanFigures {
    int64_t startMs = 0; // UTC, milliseconds since the epoch
    int64_t endMs = 0;
    double durationS = 0.0;   // end - start
    double coveredS = 0.0;    // time held by level readings, valid or not
    double coveragePct = 0.0; // covered seconds as a % of the time the recorder ran in the span
    // Level figures; meaningful only when hasLevel (a valid level reading was held).
    bool hasLevel = false;
    double leqDb = 0.0, lmaxDb = 0.0, lminDb = 0.0;
    double l10Db = 0.0, l50Db = 0.0, l90Db = 0.0;
    double leDb = 0.0;
    // Highest valid peak reading; meaningful only when hasPeak.
    bool hasPeak = false;
    double lpeakDb = 0.0;
    uint64_t readings = 0; // level readings, valid or not
    uint64_t under = 0;    // level readings below their range
    uint64_t over = 0;     // level readings above their range
    // The energy of the valid levels: their held seconds and
    // sum(dt p0^2 10^(L/10)) in Pa^2 s, so that any set of spans gives
    // Leq = 10 lg(sum energy / sum valid / p0^2).
    double validS = 0.0;
    double energyPa2s = 0.0;
    // Seconds a valid level held strictly above the limit; meaningful only
    // when hasLimit.
    bool hasLimit = false;
    double aboveS = 0.0;
    uint64_t events = 0; // limit alarms that started in the span; written when hasLimit
    // The rolling level at the span's end (the latest whole second up to
    // it); meaningful only when hasRolling.
    bool hasRolling = false;
    double rollingLeqDb = 0.0;
};

// "2026-12-15T10:26:00.125Z"
std::string FormatUtcMs(int64_t ms);

// "start_utc,end_utc,duration_s,coverage_pct,leq_db,...,readings,under,over,
// valid_s,energy_pa2s,above_s,events,rolling_leq_db" without the line end.
const char *IntervalCsvHeader();
// One row in the header's columns, without the line end: times as
// FormatUtcMs, decibels with one decimal, seconds with three, coverage with
// one, energy with 6 significant digits (AppendEnergy); a figure the span
// does not have is an empty field (above_s and events without a limit).
std::string FormatIntervalCsvRow(const SpanFigures &f);

// Numbers as the files write them, with a point whatever the locale:
// `decimals` digits after the point; an energy with 6 significant digits as
// C's %.6g writes it ("2.4", "0.00024", "4e-07").
void AppendFixed(std::string &out, double value, int decimals);
void AppendEnergy(std::string &out, double pa2s);
// A field after a comma: decibels with one decimal, or empty when not present.
void AppendDbField(std::string &out, bool present, double db);

#endif
