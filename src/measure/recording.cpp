#include "recording.h"

#include <errno.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "alarm.h"
#include "blockclock.h"
#include "periodlevels.h"
#include "recordfolder.h"

namespace {

// "YYYY-MM-DD" of the UTC day of `ms`.
std::string DayText(int64_t ms) { return FormatUtcMs(ms).substr(0, 10); }

// Each kind of daily file: its name's prefix and its header.
const struct {
    const char *prefix;
    const char *(*header)();
} FileKindInfo[] = {
    {"readings", ReadingsCsvHeader},
    {"intervals", IntervalCsvHeader},
    {"measurements", IntervalCsvHeader},
    {"events", AlarmEventCsvHeader},
    {"hours", HourCsvHeader},
    {"periods", PeriodsCsvHeader},
};

// The columns rows get in a file found with the header `found`: all when it
// is today's (or another), those of an older header whose columns are the
// first of today's.
size_t ColumnsFor(const std::string &found, const std::string &current)
{
    if (found.size() >= current.size() || current.compare(0, found.size(), found) != 0 ||
        current[found.size()] != ',')
        return 0;
    return size_t(std::count(found.begin(), found.end(), ',')) + 1;
}

// The row's first `columns` fields (its fields hold no commas).
void KeepColumns(std::string &row, size_t columns)
{
    size_t at = 0;
    for (size_t i = 0; i < columns; i++) {
        at = row.find(',', at);
        if (at == std::string::npos)
            return;
        at++;
    }
    row.resize(at - 1);
}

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
    if (!MakeRecordFolder(dir, error) || !takeFolder(error))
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

// Opens the folder once: its files are opened in it, so a folder renamed or
// replaced later does not move the recording. Locks it, so that a second
// recorder does not add its rows and cut "partial" lines under the first.
bool Recording::takeFolder(std::string *error)
{
    std::string why;
    dirFd_ = OpenRecordFolder(dir_, &why);
    if (dirFd_ < 0)
        why = "cannot record in " + dir_ + ": " + why;
    else if (flock(dirFd_, LOCK_EX | LOCK_NB) != 0)
        why = errno == EWOULDBLOCK
                  ? "another recorder holds the record folder " + dir_
                  : "cannot lock the record folder " + dir_ + ": " + strerror(errno);
    if (why.empty())
        return true;
    *error = why;
    closeFiles();
    return false;
}

// Appends `row` to the file of the UTC day of `dayOfMs`, opening that file
// first when it is not the open one; an empty row only opens it.
bool Recording::writeRow(FileKind kind, int64_t dayOfMs, const std::string &row)
{
    if (!active_)
        return false;
    const int64_t day = UtcDayStartMs(dayOfMs);
    if (!files_[kind].isOpen() || day != fileDays_[kind]) {
        if (!openFile(kind, DayText(day)))
            return false;
        fileDays_[kind] = day;
    }
    return appendRow(kind, row);
}

bool Recording::writeDatedRow(FileKind kind, const std::string &date, const std::string &row)
{
    if (!active_)
        return false;
    if ((!files_[kind].isOpen() || date != fileDates_[kind]) && !openFile(kind, date))
        return false;
    return appendRow(kind, row);
}

bool Recording::openFile(FileKind kind, const std::string &date)
{
    static_assert(std::size(FileKindInfo) == FileKinds, "a name and header for each file");
    CsvFile &file = files_[kind];
    // The day's file ends at midnight: sync what went to the old one.
    if (file.isOpen() && !file.sync())
        return stop(file);
    const std::string name = std::string(FileKindInfo[kind].prefix) + "-" + date + ".csv";
    const std::string header = FileKindInfo[kind].header();
    if (!file.open(dirFd_, dir_, name, header))
        return stop(file);
    fileDates_[kind] = date;
    fileColumns_[kind] = ColumnsFor(file.header(), header);
    dirty_ = true; // a new file's header
    return true;
}

bool Recording::appendRow(FileKind kind, const std::string &row)
{
    if (row.empty())
        return true;
    CsvFile &file = files_[kind];
    bool appended;
    if (fileColumns_[kind] == 0) {
        appended = file.append(row);
    } else {
        std::string kept = row;
        KeepColumns(kept, fileColumns_[kind]);
        appended = file.append(kept);
    }
    if (!appended)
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

bool Recording::writeHour(const HourFigures &h)
{
    return writeDatedRow(Hours, h.localStart.substr(0, 10), FormatHourCsvRow(h));
}

bool Recording::writePeriods(const DayFigures &d)
{
    return writeDatedRow(Periods, d.date, FormatPeriodsCsvRow(d));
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
    if (dirFd_ >= 0)
        ::close(dirFd_); // and with it the lock
    dirFd_ = -1;
}
