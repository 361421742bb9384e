// The record folder's daily files: readings-YYYY-MM-DD.csv (one row per
// decoded message and a "gap" row for each silence or vanished device),
// intervals-YYYY-MM-DD.csv (one row per closed block),
// measurements-YYYY-MM-DD.csv (one row per ended countdown span),
// events-YYYY-MM-DD.csv (one row per ended alarm), and, named by the local
// date, hours-YYYY-MM-DD.csv (one row per local hour) and
// periods-YYYY-MM-DD.csv (one row per local day). Each row goes to the file
// of its UTC day (of its local date for the last two); a new day's file is
// created at the first row of that day. A file found with an older header
// whose columns are the first ones of today's keeps it and gets rows of
// those columns only.
// Any write fault stops the recording with a clear message, and so does a
// daily file's name that is a symbolic link or anything but a regular file.
// The folder is locked while a recording holds it: one recorder at a time.
#ifndef RECORDING_H
#define RECORDING_H

#include <cstdint>
#include <string>

#include "csvfile.h"
#include "figures.h"
#include "reading.h"

struct AlarmEvent;
struct DayFigures;
struct HourFigures;

const char *ReadingsCsvHeader(); // "time_utc,code,quantity,range,value_db,flag"
// One readings row without the line end; a gap row when `r` is null.
std::string FormatReadingCsvRow(const Reading *r, int64_t gapMs);

class Recording {
public:
    Recording() = default;
    ~Recording() { closeFiles(); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // Creates the folder when missing, takes its lock and opens (creating)
    // the files of the day of `nowMs`, which shows that the folder can be
    // written. False with the reason in *error: also for a folder other users
    // may write (unless sticky and owned by this process's user) and for one
    // that another recording holds.
    bool open(const std::string &dir, int64_t nowMs, std::string *error);
    bool writeReading(const Reading &r);
    bool writeGap(int64_t ms);
    // Into the file of the day the block starts in.
    bool writeInterval(const SpanFigures &f);
    // A countdown's span, in the intervals file's columns, into the
    // measurements file of the day the span starts in.
    bool writeMeasurement(const SpanFigures &f);
    // An ended alarm, into the events file of the day the alarm started in.
    bool writeEvent(const AlarmEvent &e);
    // An ended local hour, into the hours file of its local date
    // (`localStart`'s), and an ended local day into its periods file.
    bool writeHour(const HourFigures &h);
    bool writePeriods(const DayFigures &d);
    // Writes the rows gathered since the last flush, each file's in one write.
    bool flush();
    // Flushes, and syncs the open files when a row was written since the last sync.
    bool sync();
    void close();

    bool active() const { return active_; }
    // A row was written since the last sync.
    bool dirty() const { return dirty_; }
    const std::string &error() const { return error_; }

private:
    enum FileKind { Readings, Intervals, Measurements, Events, Hours, Periods, FileKinds };

    bool takeFolder(std::string *error);
    bool writeRow(FileKind kind, int64_t dayOfMs, const std::string &row);
    // The same into the file named by `date` ("2026-12-15").
    bool writeDatedRow(FileKind kind, const std::string &date, const std::string &row);
    bool openFile(FileKind kind, const std::string &date);
    bool appendRow(FileKind kind, const std::string &row);
    bool stop(const CsvFile &failed);
    void closeFiles(); // and the folder

    std::string dir_;
    int dirFd_ = -1; // the folder, open and locked while recording
    CsvFile files_[FileKinds];
    int64_t fileDays_[FileKinds] = {};   // UTC day start of each open file
    std::string fileDates_[FileKinds];   // the date in each open file's name
    size_t fileColumns_[FileKinds] = {}; // the columns its rows get; 0: all
    bool active_ = false;
    bool dirty_ = false;
    std::string failure_; // what failed, e.g. "cannot write FILE: REASON"
    std::string error_;   // the same as the reason recording stopped
};

#endif
