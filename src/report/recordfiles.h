// Reading a record folder's daily files back: the readings rows as the
// device link's records (so a replay hands them to the acquisition like a
// live read), the markers and the alarms. Columns are found by the header's
// names, so files of older versions (fewer columns) read; a row that cannot
// be read is refused with the reason and left out, never guessed at.
#ifndef RECORDFILES_H
#define RECORDFILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kdrwser.h"

// "2026-12-15T10:25:58.125Z" (milliseconds optional) as UTC milliseconds;
// false for any other text.
bool ParseUtcMs(const char *text, size_t len, int64_t *ms);
// "2026-12-15" as the UTC midnight of that date; false for any other text.
bool ParseDate(const std::string &text, int64_t *midnightMs);
// "2026-12-15" of a UTC time.
std::string UtcDate(int64_t ms);
// DIR/PREFIX-YYYY-MM-DD.csv of the UTC day holding ms.
std::string DayFilePath(const std::string &dir, const char *prefix, int64_t ms);

// Reads a file line by line through a large buffer (a day of readings is
// tens of megabytes); splits each line into its fields (RFC 4180 quotes).
class CsvReader {
public:
    CsvReader() = default;
    CsvReader(const CsvReader &) = delete;
    CsvReader &operator=(const CsvReader &) = delete;
    ~CsvReader();
    // False when the file does not exist (errno ENOENT) or cannot be read
    // (*error says why).
    bool open(const std::string &path, std::string *error);
    // The next line's fields; false at the end of the file.
    bool next(std::vector<std::string> *fields);
    int line() const { return line_; }
    const std::string &path() const { return path_; }

private:
    bool fill();
    FILE *file_ = nullptr;
    std::string path_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    int line_ = 0;
};

// The column of each name in a header; -1 where missing.
std::vector<int> ColumnsOf(const std::vector<std::string> &header,
                           const std::vector<const char *> &names);

// One row of a readings file: a record of the instrument, or a gap.
struct ReadingRow {
    int64_t timeMs = 0;
    bool gap = false;
    DATA_MSGPROT record = {};
};

// The readings file's columns, found from its header.
class ReadingsLayout {
public:
    // False with the reason when a needed column (time_utc, code, value_db,
    // flag) is missing.
    bool read(const std::vector<std::string> &header, std::string *reason);
    // The row's record: its code letter and the raw value that the
    // instrument table classifies as the row's flag says. False with the
    // reason for a row that is not one the recorder writes.
    bool parse(const std::vector<std::string> &fields, ReadingRow *row, std::string *reason) const;

private:
    int time_ = -1, code_ = -1, value_ = -1, flag_ = -1;
};

// A row of a markers file.
struct Marker {
    int64_t startMs = 0, endMs = 0;
    std::string kind; // "event", "exclude" or "calibration"
    std::string text;
    bool hasReference = false, hasMeasured = false;
    double referenceDb = 0.0, measuredDb = 0.0;
};

// "start_utc,end_utc,kind,text,reference_db,measured_db"
const char *MarkerCsvHeader();

// An alarm as the events file has it: its start, and its fields by the
// file's column names.
struct AlarmRow {
    int64_t startMs = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Reports a row left out: "FILE:LINE: reason" on standard error.
typedef void (*RowRefusedFn)(const std::string &where, const std::string &reason, void *user);

// Appends the markers of the files of the UTC days from firstMs to lastMs
// (both included) to *out, sorted by start.
void ReadMarkers(const std::string &dir, int64_t firstMs, int64_t lastMs, std::vector<Marker> *out,
                 RowRefusedFn refused, void *user);
// The alarms of one UTC day's events file, in file order.
void ReadAlarms(const std::string &dir, int64_t dayMs, std::vector<AlarmRow> *out,
                RowRefusedFn refused, void *user);

#endif
