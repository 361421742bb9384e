/*
 * Checks, formats and appends markers to a per-UTC-day CSV file in a record folder, and parses RFC
 * 3339 times into UTC milliseconds. AppendMarker runs CheckMarker, creates and opens the folder,
 * then hands FormatMarkerCsvRow's line to CsvFile for one append and a sync. Kind names are looked
 * up by the enum's integer value. The calendar helpers compute civil dates arithmetically, with no
 * time-zone database.
 */
#include "markers.h"

#include <unistd.h>

#include <cmath>

#include "csvfile.h"
#include "figures.h"
#include "recordfolder.h"

namespace {

// The order must match MarkerKind (Event, Exclude, Calibration), since MarkerKindName and
// ParseMarkerKind index this array by the enum's integer.
const char *const KindNames[] = {"event", "exclude", "calibration"};

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF)
// without control characters but the tab and the line feed.
bool IsCleanText(const std::string &text, std::string *why)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                *why = "the text holds a control character";
                return false;
            }
            i++;
            continue;
        }
        // The lead byte sets the sequence length. Bytes 0x80 to 0xC1 (continuation bytes and the
        // overlong leads C0 and C1) get 0 and are refused.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Leads above 0xF4 are refused, and i + len <= n refuses a sequence cut off at the end of
        // the text.
        bool ok = len > 0 && c <= 0xF4 && i + len <= n;
        for (size_t k = 1; ok && k < len; k++)
            ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) // no overlong form, no surrogate
            ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
        if (ok && len == 4) // no overlong form, nothing above U+10FFFF
            ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
        if (!ok) {
            *why = "the text is not UTF-8";
            return false;
        }
        i += len;
    }
    return true;
}

// isfinite refuses NaN and infinities; both bounds are inclusive.
bool IsLevel(double db) { return std::isfinite(db) && db >= 0.0 && db <= 200.0; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counting from March puts February, and any leap day, last in its year. Example: 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division, so negative years land in the era before zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// `count` digits at text[at]; false when they are not all digits.
bool Digits(const std::string &text, size_t at, size_t count, int *out)
{
    // Checked before any character is read, so a short string fails instead of being read past its
    // end.
    if (at + count > text.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12. ParseRfc3339Ms checks the month before it calls this.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

} // namespace

const char *MarkersCsvHeader() { return "start_utc,end_utc,kind,text,reference_db,measured_db"; }

const char *MarkerKindName(MarkerKind kind) { return KindNames[static_cast<int>(kind)]; }

bool ParseMarkerKind(const std::string &name, MarkerKind *kind)
{
    for (int k = 0; k < 3; k++)
        if (name == KindNames[k]) {
            *kind = static_cast<MarkerKind>(k);
            return true;
        }
    return false;
}

std::string MarkersFileName(int64_t startMs)
{
    return "markers-" + FormatUtcMs(startMs).substr(0, 10) + ".csv";
}

bool CheckMarker(const Marker &m, std::string *why)
{
    // An end equal to the start is allowed: that is a moment.
    if (m.endMs < m.startMs) {
        *why = "the end is before the start";
        return false;
    }
    // The limit counts bytes, not characters, and is checked before the UTF-8 scan.
    if (m.text.size() > MaxMarkerTextBytes) {
        *why = "the text is longer than " + std::to_string(MaxMarkerTextBytes) + " bytes";
        return false;
    }
    if (!IsCleanText(m.text, why))
        return false;
    // Levels are checked only for calibrations; those of other kinds are ignored here.
    if (m.kind == MarkerKind::Calibration && (!IsLevel(m.referenceDb) || !IsLevel(m.measuredDb))) {
        *why = "a calibration's levels must be 0.0 to 200.0 dB";
        return false;
    }
    return true;
}

std::string FormatMarkerCsvRow(const Marker &m)
{
    std::string row = FormatUtcMs(m.startMs);
    row += ',';
    row += FormatUtcMs(m.endMs);
    row += ',';
    row += MarkerKindName(m.kind);
    row += ',';
    row += CsvField(m.text);
    const bool calibration = m.kind == MarkerKind::Calibration;
    AppendDbField(row, calibration, m.referenceDb);
    AppendDbField(row, calibration, m.measuredDb);
    return row;
}

bool AppendMarker(const std::string &dir, const Marker &m, std::string *error)
{
    std::string why;
    // Checked before the folder is made, so a refused marker creates no folder.
    if (!CheckMarker(m, &why)) {
        *error = "cannot mark: " + why;
        return false;
    }
    if (!MakeRecordFolder(dir, error))
        return false;
    const int dirFd = OpenRecordFolder(dir, &why);
    if (dirFd < 0) {
        *error = "cannot mark in " + dir + ": " + why;
        return false;
    }
    // One line, in one write() of a descriptor opened O_APPEND while this
    // writer holds the file's lock: whole lines, whoever else marks.
    CsvFile file;
    // Each step runs only if the one before it succeeded, and file.error() carries the first
    // failure's reason.
    const bool written = file.open(dirFd, dir, MarkersFileName(m.startMs), MarkersCsvHeader(),
                                   CsvFile::TakingTurns) &&
                         file.append(FormatMarkerCsvRow(m)) && file.sync();
    if (!written)
        *error = file.error();
    // The file and the folder descriptor are closed on success and on failure alike.
    file.close();
    ::close(dirFd);
    return written;
}

bool ParseRfc3339Ms(const std::string &t, int64_t *ms)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    int year, month, day, hour, minute, second;
    // Digits(t, 0, 4) ensures at least 4 characters, and the size check then guards every index up
    // to 18.
    if (!Digits(t, 0, 4, &year) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, &month) ||
        t[7] != '-' || !Digits(t, 8, 2, &day) || (t[10] != 'T' && t[10] != 't') ||
        !Digits(t, 11, 2, &hour) || t[13] != ':' || !Digits(t, 14, 2, &minute) || t[16] != ':' ||
        !Digits(t, 17, 2, &second))
        return false;
    // A seconds value of 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    size_t at = 19;
    int milli = 0;
    if (at < t.size() && t[at] == '.') {
        const size_t from = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            // Only the first three fraction digits count, so ".12345" keeps 123.
            if (at - from < 3)
                milli = milli * 10 + (t[at] - '0');
            at++;
        }
        // A dot with no digits after it is refused.
        if (at == from)
            return false;
        // Shorter fractions are scaled up, so ".5" becomes 500 ms.
        for (size_t k = at - from; k < 3; k++)
            milli *= 10;
    }
    int offsetMin = 0;
    // The zone must end the text exactly; anything after it is refused.
    if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        at++;
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-')) {
        int oh, om;
        if (!Digits(t, at + 1, 2, &oh) || t[at + 3] != ':' || !Digits(t, at + 4, 2, &om) ||
            oh > 23 || om > 59)
            return false;
        offsetMin = (t[at] == '+' ? 1 : -1) * (oh * 60 + om);
        at += 6;
    } else {
        return false; // a time without its zone says no instant
    }
    // The offset is subtracted: "10:00:00+01:00" is 09:00:00 UTC.
    const int64_t seconds = DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 +
                            hour * 3600 + minute * 60 + second - offsetMin * 60;
    *ms = seconds * 1000 + milli;
    return true;
}
