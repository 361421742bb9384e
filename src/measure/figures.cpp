/*
 * Writes the recorder's numbers and times in fixed forms whose decimal point does not depend on
 * the locale. It builds the intervals row field by field, in the header's column order.
 */
#include "figures.h"

#include <charconv>
#include <cstdio>
#include <ctime>

void AppendFixed(std::string &out, double value, int decimals)
{
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, res.ptr);
}

void AppendEnergy(std::string &out, double pa2s)
{
    char buf[64];
    // The general format with 6 significant digits, as %.6g, keeps the digits of a tiny energy
    // instead of rounding it to 0.
    const auto res = std::to_chars(buf, buf + sizeof buf, pa2s, std::chars_format::general, 6);
    out.append(buf, res.ptr);
}

namespace {

void AppendUnsigned(std::string &out, uint64_t value)
{
    // 24 bytes hold the 20 digits of the largest uint64_t.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

} // namespace

void AppendDbField(std::string &out, bool present, double db)
{
    // The comma goes out even when the value does not, so every row keeps the same number of
    // columns.
    out += ',';
    if (present)
        AppendFixed(out, db, 1);
}

std::string FormatUtcMs(int64_t ms)
{
    int64_t secs = ms / 1000;
    int64_t milli = ms % 1000;
    // For ms = -1 this gives secs -1 and milli 999, which is 1969-12-31T23:59:59.999Z; plain
    // truncation would give second 0.
    if (milli < 0) { // floor, for times before the epoch
        milli += 1000;
        secs--;
    }
    const time_t t = static_cast<time_t>(secs);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(milli));
    return buf;
}

const char *IntervalCsvHeader()
{
    // These columns must stay in the order that FormatIntervalCsvRow appends its fields.
    return "start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,l10_db,l50_db,l90_db,"
           "lpeak_db,le_db,"
           "readings,under,over,"
           "valid_s,energy_pa2s,above_s,events,rolling_leq_db";
}

std::string FormatIntervalCsvRow(const SpanFigures &f)
{
    // The first field has no comma before it. AppendDbField writes its own comma; each of the
    // other fields gets one here.
    std::string row = FormatUtcMs(f.startMs);
    row += ',';
    row += FormatUtcMs(f.endMs);
    row += ',';
    AppendFixed(row, f.durationS, 3);
    row += ',';
    AppendFixed(row, f.coveragePct, 1);
    AppendDbField(row, f.hasLevel, f.leqDb);
    AppendDbField(row, f.hasLevel, f.lmaxDb);
    AppendDbField(row, f.hasLevel, f.lminDb);
    AppendDbField(row, f.hasLevel, f.l10Db);
    AppendDbField(row, f.hasLevel, f.l50Db);
    AppendDbField(row, f.hasLevel, f.l90Db);
    AppendDbField(row, f.hasPeak, f.lpeakDb);
    AppendDbField(row, f.hasLevel, f.leDb);
    row += ',';
    AppendUnsigned(row, f.readings);
    row += ',';
    AppendUnsigned(row, f.under);
    row += ',';
    AppendUnsigned(row, f.over);
    row += ',';
    AppendFixed(row, f.validS, 3);
    row += ',';
    AppendEnergy(row, f.energyPa2s);
    row += ',';
    // Without a limit, above_s and events stay empty, but their commas are still written.
    if (f.hasLimit)
        AppendFixed(row, f.aboveS, 3);
    row += ',';
    if (f.hasLimit)
        AppendUnsigned(row, f.events);
    AppendDbField(row, f.hasRolling, f.rollingLeqDb);
    return row;
}
