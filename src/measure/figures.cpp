#include "figures.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

// A number with `decimals` digits after a point, whatever the locale.
void AppendFixed(std::string &out, double value, int decimals)
{
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, res.ptr);
}

void AppendUnsigned(std::string &out, uint64_t value)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void AppendDb(std::string &out, bool present, double db)
{
    out += ',';
    if (present)
        AppendFixed(out, db, 1);
}

} // namespace

std::string FormatUtcMs(int64_t ms)
{
    int64_t secs = ms / 1000;
    int64_t milli = ms % 1000;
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
    return "start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,l10_db,l50_db,l90_db,"
           "lpeak_db,le_db,"
           "readings,under,over";
}

std::string FormatIntervalCsvRow(const SpanFigures &f)
{
    std::string row = FormatUtcMs(f.startMs);
    row += ',';
    row += FormatUtcMs(f.endMs);
    row += ',';
    AppendFixed(row, f.durationS, 3);
    row += ',';
    AppendFixed(row, f.coveragePct, 1);
    AppendDb(row, f.hasLevel, f.leqDb);
    AppendDb(row, f.hasLevel, f.lmaxDb);
    AppendDb(row, f.hasLevel, f.lminDb);
    AppendDb(row, f.hasLevel, f.l10Db);
    AppendDb(row, f.hasLevel, f.l50Db);
    AppendDb(row, f.hasLevel, f.l90Db);
    AppendDb(row, f.hasPeak, f.lpeakDb);
    AppendDb(row, f.hasLevel, f.leDb);
    row += ',';
    AppendUnsigned(row, f.readings);
    row += ',';
    AppendUnsigned(row, f.under);
    row += ',';
    AppendUnsigned(row, f.over);
    return row;
}
