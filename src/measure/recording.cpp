#include "recording.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <iterator>

#include "alarm.h"
#include "blockclock.h"

namespace {

// "YYYY-MM-DD" of the UTC day of `ms`.
std::string DayText(int64_t ms) { return FormatUtcMs(ms).substr(0, 10); }

// Creates `dir` and its missing parents.
bool MakeFolder(const std::string &dir, std::string *error)
{
    for (size_t pos = 1; pos <= dir.size(); pos++) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create the record folder " + part + ": " + strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "the record folder " + dir + " is not a folder";
        return false;
    }
    return true;
}

// Each kind of daily file: its name's prefix and its header.
const struct {
    const char *prefix;
    const char *(*header)();
} FileKindInfo[] = {
    {"readings", ReadingsCsvHeader},
    {"intervals", IntervalCsvHeader},
    {"measurements", IntervalCsvHeader},
    {"events", AlarmEventCsvHeader},
};

void AppendTenths(std::string &out, int tenths)
{
    out += std::to_string(tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

} // namespace

const char *ReadingsCsvHeader() { return "time_utc,code,quantity,range,value_db,flag"; }

std::string FormatReadingCsvRow(const Reading *r, int64_t gapMs)
{
    if (!r)
        return FormatUtcMs(gapMs) + ",,,,,gap";
    std::string row = FormatUtcMs(r->timeMs);
    row += ',';
    row += CsvField(std::string(1, r->code));
    row += ',';
    row += QuantityName(r->quantity);
    row += ',';
    row += RangeName(r->range);
    row += ',';
    if (r->flag == ReadingFlag::Valid)
        AppendTenths(row, r->tenths);
    row += ',';
    row += FlagName(r->flag);
    return row;
}

bool Recording::open(const std::string &dir, int64_t nowMs, std::string *error)
{
    close();
    error_.clear();
    dir_ = dir;
    if (!MakeFolder(dir, error))
        return false;
    active_ = true;
    // The readings and intervals files are opened at once, which shows the
    // folder can be written; the others only come with their first row.
    if (!writeRow(Readings, nowMs, std::string()) || !writeRow(Intervals, nowMs, std::string())) {
        *error = "cannot record in " + dir + ": " + failure_;
        return false;
    }
    return true;
}

// Appends `row` to the file of the UTC day of `dayOfMs`, opening that file
// first when it is not the open one; an empty row only opens it.
bool Recording::writeRow(FileKind kind, int64_t dayOfMs, const std::string &row)
{
    static_assert(std::size(FileKindInfo) == FileKinds, "a name and header for each file");
    if (!active_)
        return false;
    CsvFile &file = files_[kind];
    const int64_t day = UtcDayStartMs(dayOfMs);
    if (!file.isOpen() || day != fileDays_[kind]) {
        // The day's file ends at midnight: sync what went to the old one.
        if (file.isOpen() && !file.sync())
            return stop(file);
        const std::string path =
            dir_ + "/" + FileKindInfo[kind].prefix + "-" + DayText(day) + ".csv";
        if (!file.open(path, FileKindInfo[kind].header()))
            return stop(file);
        fileDays_[kind] = day;
        dirty_ = true; // a new file's header
    }
    if (row.empty())
        return true;
    if (!file.append(row))
        return stop(file);
    dirty_ = true;
    return true;
}

bool Recording::writeReading(const Reading &r)
{
    return writeRow(Readings, r.timeMs, FormatReadingCsvRow(&r, 0));
}

bool Recording::writeGap(int64_t ms)
{
    return writeRow(Readings, ms, FormatReadingCsvRow(nullptr, ms));
}

bool Recording::writeInterval(const SpanFigures &f)
{
    return writeRow(Intervals, f.startMs, FormatIntervalCsvRow(f));
}

bool Recording::writeMeasurement(const SpanFigures &f)
{
    return writeRow(Measurements, f.startMs, FormatIntervalCsvRow(f));
}

bool Recording::writeEvent(const AlarmEvent &e)
{
    return writeRow(Events, e.startMs, FormatAlarmEventCsvRow(e));
}

bool Recording::flush()
{
    if (!active_)
        return false;
    for (CsvFile &file : files_)
        if (file.isOpen() && !file.flush())
            return stop(file);
    return true;
}

bool Recording::sync()
{
    if (!active_ || !dirty_)
        return active_;
    dirty_ = false;
    for (CsvFile &file : files_)
        if (file.isOpen() && !file.sync())
            return stop(file);
    return true;
}

void Recording::close()
{
    if (active_)
        sync();
    closeFiles();
    active_ = false;
}

bool Recording::stop(const CsvFile &failed)
{
    failure_ = failed.error();
    error_ = "recording stopped: " + failure_;
    closeFiles();
    active_ = false;
    return false;
}

void Recording::closeFiles()
{
    for (CsvFile &file : files_)
        file.close();
}
