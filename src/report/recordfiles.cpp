/*
 * Turns a record folder's daily CSV files back into typed rows. Dates and UTC times are checked
 * character by character with Digits and DateAt. CsvReader streams a file through a buffer that
 * grows as needed and splits each line into plain or quoted fields. ReadingsLayout finds its
 * columns by header name and turns each row into a DATA_MSGPROT record whose raw value the
 * instrument table classifies as the row's flag. ReadMarkers and ReadAlarms read one file per UTC
 * day, pass each unreadable row to the refused callback with its FILE:LINE, and keep the rest; a
 * missing file is skipped without a report.
 */
#include "recordfiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "figures.h"
#include "instrument.h"

namespace {

const int64_t DayMs = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, so a leap day falls at the year's end; January and February
    // belong to the previous year. For the epoch's own first day, y becomes 1969, era 4, yoe 369
    // and doy 306, so doe is 135080 and the result is 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Subtracting 399 first makes the division round toward minus infinity for negative years, so
    // each era holds exactly 400 years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from March 1st: m = 3 gives 0 and m = 1 gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Accepts exactly n ASCII digits, with no sign or spaces, and writes *value only on success.
// Callers pass n of at most 4, so v cannot overflow.
bool Digits(const char *s, int n, int *value)
{
    int v = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

bool DateAt(const char *s, int64_t *days)
{
    int y, mo, d;
    // Years 0000 to 9999 pass. *days is written before the month-length check, so callers must
    // ignore it when the result is false.
    if (!Digits(s, 4, &y) || s[4] != '-' || !Digits(s + 5, 2, &mo) || s[7] != '-' ||
        !Digits(s + 8, 2, &d) || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    *days = DaysFromCivil(y, unsigned(mo), unsigned(d));
    // 2026-02-31 would be March the 3rd: refuse a day its month does not have.
    return DaysFromCivil(y, unsigned(mo), 1) + d - 1 <
           DaysFromCivil(mo == 12 ? y + 1 : y, mo == 12 ? 1 : mo + 1, 1);
}

// A decibel field with at most one decimal, as tenths.
bool ParseTenths(const std::string &s, int *tenths)
{
    // "12.3" gives 123 and "12" gives 120. "12.", ".5", "1.23" and "-1" are refused, and at most
    // four whole digits are allowed.
    const size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    if (whole.empty() || whole.size() > 4)
        return false;
    int w, f = 0;
    if (!Digits(whole.data(), int(whole.size()), &w))
        return false;
    if (point != std::string::npos &&
        (s.size() != point + 2 || !Digits(s.data() + point + 1, 1, &f)))
        return false;
    *tenths = w * 10 + f;
    return true;
}

// Takes anything strtod reads completely, including a sign or an exponent. Trailing text, an
// out-of-range value (errno set) and inf or nan are refused. errno is cleared first because strtod
// only sets it on error.
bool ParseDb(const std::string &s, double *db)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    *db = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(*db);
}

// "path:line" of the line next() returned last, for refusal messages.
std::string Where(const CsvReader &in) { return in.path() + ":" + std::to_string(in.line()); }

} // namespace

// Only two forms pass: exactly 20 characters "YYYY-MM-DDTHH:MM:SSZ", or 24 characters with ".mmm"
// before the Z. The length test comes first, so every later index stays inside len. A second of 60
// is refused.
bool ParseUtcMs(const char *s, size_t len, int64_t *ms)
{
    int64_t days;
    int h, mi, sec, milli = 0;
    if ((len != 20 && len != 24) || !DateAt(s, &days) || s[10] != 'T' || !Digits(s + 11, 2, &h) ||
        s[13] != ':' || !Digits(s + 14, 2, &mi) || s[16] != ':' || !Digits(s + 17, 2, &sec) ||
        h > 23 || mi > 59 || sec > 59)
        return false;
    if (len == 24 && (s[19] != '.' || !Digits(s + 20, 3, &milli)))
        return false;
    if (s[len - 1] != 'Z')
        return false;
    *ms = ((days * 24 + h) * 60 + mi) * 60000 + sec * 1000 + milli;
    return true;
}

bool ParseDate(const std::string &text, int64_t *midnightMs)
{
    int64_t days;
    if (text.size() != 10 || !DateAt(text.c_str(), &days))
        return false;
    *midnightMs = days * DayMs;
    return true;
}

std::string UtcDate(int64_t ms) { return FormatUtcMs(ms).substr(0, 10); }

// Any ms inside a UTC day names the same file, because only the date part is used.
std::string DayFilePath(const std::string &dir, const char *prefix, int64_t ms)
{
    return dir + "/" + prefix + "-" + UtcDate(ms) + ".csv";
}

CsvReader::~CsvReader()
{
    if (file_)
        std::fclose(file_);
}

bool CsvReader::open(const std::string &path, std::string *error)
{
    path_ = path;
    // The "e" mode flag, a glibc extension, opens the file close-on-exec. For a missing file
    // *error is left untouched, so callers tell absence from failure by an error that is still
    // empty.
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) {
        if (errno != ENOENT)
            *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Starts at 1 MiB; fill() doubles the buffer when a single line fills it.
    buf_.resize(1 << 20);
    return true;
}

// Returns false once a read has come back empty, so later calls never touch the file again.
bool CsvReader::fill()
{
    if (eof_)
        return false;
    // Keep the partial line, read behind it; a line longer than the buffer
    // grows it.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    // Only reached with pos_ already 0, which means the whole buffer is one unfinished line.
    if (end_ == buf_.size())
        buf_.resize(buf_.size() * 2);
    const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    end_ += got;
    // fread returning 0 means end of file or an error; either one ends the reading.
    if (got == 0)
        eof_ = true;
    return got > 0;
}

// Strings in *fields are reused to keep their capacity, and the vector is trimmed to this line's
// count at the end.
bool CsvReader::next(std::vector<std::string> *fields)
{
    if (!file_)
        return false;
    const char *nl;
    // Refills until the buffer holds a newline. Because a line is cut at its newline first, a
    // quoted field cannot span lines.
    while (!(nl = static_cast<const char *>(std::memchr(buf_.data() + pos_, '\n', end_ - pos_)))) {
        if (!fill()) {
            if (pos_ == end_)
                return false;
            // The last line has no newline, so nl sits at end_. The min on the next line then
            // keeps pos_ from passing end_.
            nl = buf_.data() + end_; // a last line without its line end
            break;
        }
    }
    const char *p = buf_.data() + pos_;
    const char *lineEnd = nl;
    pos_ = std::min(end_, size_t(nl - buf_.data()) + 1);
    line_++;
    // Drops the CR of a CRLF line end.
    if (lineEnd > p && lineEnd[-1] == '\r')
        lineEnd--;
    size_t n = 0;
    for (;;) {
        if (fields->size() <= n)
            fields->emplace_back();
        std::string &f = (*fields)[n++];
        f.clear();
        // A doubled quote inside quotes gives one quote, and the closing quote ends the field.
        // Anything between it and the next comma is dropped, so the line "a""b" followed by ,c
        // splits into a"b and c.
        if (p < lineEnd && *p == '"') {
            for (p++; p < lineEnd; p++) {
                if (*p == '"') {
                    if (p + 1 < lineEnd && p[1] == '"')
                        p++;
                    else {
                        p++;
                        break;
                    }
                }
                f += *p;
            }
            const char *comma = static_cast<const char *>(std::memchr(p, ',', lineEnd - p));
            p = comma ? comma : lineEnd;
        } else {
            const char *comma = static_cast<const char *>(std::memchr(p, ',', lineEnd - p));
            const char *e = comma ? comma : lineEnd;
            f.assign(p, e);
            p = e;
        }
        // A trailing comma yields a final empty field ("a," gives "a" and ""), and an empty line
        // gives one empty field.
        if (p == lineEnd)
            break;
        p++; // the comma
    }
    fields->resize(n);
    return true;
}

// Gives one entry per name, in the order of names. When a header repeats a name, the first column
// wins.
std::vector<int> ColumnsOf(const std::vector<std::string> &header,
                           const std::vector<const char *> &names)
{
    std::vector<int> at;
    for (const char *name : names) {
        const auto it = std::find(header.begin(), header.end(), name);
        at.push_back(it == header.end() ? -1 : int(it - header.begin()));
    }
    return at;
}

// All four indices are set even when one is missing; parse() must only be used after read()
// returned true.
bool ReadingsLayout::read(const std::vector<std::string> &header, std::string *reason)
{
    const std::vector<int> at = ColumnsOf(header, {"time_utc", "code", "value_db", "flag"});
    time_ = at[0];
    code_ = at[1];
    value_ = at[2];
    flag_ = at[3];
    if (std::find(at.begin(), at.end(), -1) == at.end())
        return true;
    *reason = "not a readings file header (needs time_utc, code, value_db and flag)";
    return false;
}

bool ReadingsLayout::parse(const std::vector<std::string> &fields, ReadingRow *row,
                           std::string *reason) const
{
    // The highest needed index; a row shorter than that cannot hold every column.
    const int needed = std::max(std::max(time_, code_), std::max(value_, flag_));
    if (int(fields.size()) <= needed) {
        *reason = "too few fields";
        return false;
    }
    const std::string &time = fields[time_];
    if (!ParseUtcMs(time.data(), time.size(), &row->timeMs)) {
        *reason = "bad time_utc \"" + time + "\"";
        return false;
    }
    const std::string &flag = fields[flag_];
    const std::string &code = fields[code_];
    // A gap row needs only its time; the code and value_db fields are not checked.
    row->gap = flag == "gap";
    if (row->gap)
        return true;
    const InstrumentCode *instrument =
        code.size() == 1 ? InstrumentCodeOf(uint32_t(uint8_t(code[0]))) : nullptr;
    if (!instrument) {
        *reason = "unknown code \"" + code + "\"";
        return false;
    }
    // The raw value the instrument table classifies as the row's flag: the
    // reading itself, or a value just beyond the range's limit.
    const uint32_t lower = uint32_t(instrument->lowerDb) * TENTHS_PER_DB;
    const uint32_t upper = uint32_t(instrument->upperDb) * TENTHS_PER_DB;
    ReadingFlag expected;
    uint32_t raw;
    int tenths = 0;
    if (flag == "ok") {
        if (!ParseTenths(fields[value_], &tenths)) {
            *reason = "bad value_db \"" + fields[value_] + "\"";
            return false;
        }
        expected = ReadingFlag::Valid;
        raw = uint32_t(tenths);
    } else if (flag == "under") {
        expected = ReadingFlag::Under;
        // For an instrument whose lower test is AtOrBelow the limit itself reads as under;
        // otherwise one tenth below it does. A lower limit of 0 stays 0 so the unsigned value
        // cannot wrap.
        raw = instrument->lowerTest == LowerTest::AtOrBelow || lower == 0 ? lower : lower - 1;
    } else if (flag == "over") {
        expected = ReadingFlag::Over;
        raw = upper + 1;
    } else {
        *reason = "unknown flag \"" + flag + "\"";
        return false;
    }
    // For "ok" this refuses values outside the range. For "under" and "over" it confirms the table
    // agrees with the synthesised value.
    if (ClassifyRaw(instrument, raw) != expected) {
        *reason = "value_db " + fields[value_] + " is outside the range of code " + code;
        return false;
    }
    // Zeroes the record so only code and value carry data.
    row->record = DATA_MSGPROT{};
    row->record.code = instrument->code;
    row->record.value = raw;
    return true;
}

const char *MarkerCsvHeader() { return "start_utc,end_utc,kind,text,reference_db,measured_db"; }

void ReadMarkers(const std::string &dir, int64_t firstMs, int64_t lastMs, std::vector<Marker> *out,
                 RowRefusedFn refused, void *user)
{
    // Floors firstMs to its UTC midnight, negative times included. For example, firstMs = -1 gives
    // (-1 + 86400000) % 86400000 = 86399999, so the first day is -86400000.
    for (int64_t day = firstMs - (firstMs % DayMs + DayMs) % DayMs; day <= lastMs; day += DayMs) {
        CsvReader in;
        std::string error;
        if (!in.open(DayFilePath(dir, "markers", day), &error)) {
            if (!error.empty())
                refused(in.path(), error, user);
            continue;
        }
        std::vector<std::string> f;
        // An empty file has no header and is skipped.
        if (!in.next(&f))
            continue;
        const std::vector<int> at =
            ColumnsOf(f, {"start_utc", "end_utc", "kind", "text", "reference_db", "measured_db"});
        // Only the first three columns are required; text, reference_db and measured_db may be
        // absent in files with fewer columns.
        if (at[0] < 0 || at[1] < 0 || at[2] < 0) {
            refused(Where(in), "not a markers file header (needs start_utc, end_utc, kind)", user);
            continue;
        }
        // Gives an empty string for a missing column or a short row, so absent optional values
        // read as empty.
        const auto field = [&f, &at](int i) -> std::string {
            return at[i] >= 0 && at[i] < int(f.size()) ? f[at[i]] : std::string();
        };
        while (in.next(&f)) {
            Marker m;
            const std::string start = field(0), end = field(1);
            m.kind = field(2);
            m.text = field(3);
            const std::string ref = field(4), measured = field(5);
            std::string reason;
            // The first failing check supplies the reason. An end equal to the start is allowed.
            if (!ParseUtcMs(start.data(), start.size(), &m.startMs))
                reason = "bad start_utc \"" + start + "\"";
            else if (!ParseUtcMs(end.data(), end.size(), &m.endMs) || m.endMs < m.startMs)
                reason = "bad end_utc \"" + end + "\"";
            else if (m.kind != "event" && m.kind != "exclude" && m.kind != "calibration")
                reason = "unknown kind \"" + m.kind + "\"";
            else if (!ref.empty() && !(m.hasReference = ParseDb(ref, &m.referenceDb)))
                reason = "bad reference_db \"" + ref + "\"";
            else if (!measured.empty() && !(m.hasMeasured = ParseDb(measured, &m.measuredDb)))
                reason = "bad measured_db \"" + measured + "\"";
            if (!reason.empty())
                refused(Where(in), reason, user);
            else
                out->push_back(m);
        }
    }
    // Sorts everything in *out, including entries present before the call. Being stable, it keeps
    // file order for equal starts.
    std::stable_sort(out->begin(), out->end(),
                     [](const Marker &a, const Marker &b) { return a.startMs < b.startMs; });
}

void ReadAlarms(const std::string &dir, int64_t dayMs, std::vector<AlarmRow> *out,
                RowRefusedFn refused, void *user)
{
    CsvReader in;
    std::string error;
    if (!in.open(DayFilePath(dir, "events", dayMs), &error)) {
        if (!error.empty())
            refused(in.path(), error, user);
        return;
    }
    std::vector<std::string> header, f;
    if (!in.next(&header))
        return;
    // Only start_utc is required; every other column is kept by name without checks.
    const int start = ColumnsOf(header, {"start_utc"})[0];
    if (start < 0) {
        refused(Where(in), "not an events file header (needs start_utc)", user);
        return;
    }
    while (in.next(&f)) {
        AlarmRow row;
        // A row must have exactly as many fields as the header, so each value pairs with its
        // column name.
        if (f.size() != header.size() ||
            !ParseUtcMs(f[start].data(), f[start].size(), &row.startMs)) {
            refused(Where(in),
                    f.size() != header.size() ? "wrong number of fields" : "bad start_utc", user);
            continue;
        }
        for (size_t i = 0; i < f.size(); i++)
            row.fields.emplace_back(header[i], f[i]);
        out->push_back(std::move(row));
    }
}
