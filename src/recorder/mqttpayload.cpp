/*
 * Builds the JSON texts the publisher sends. Block, hour and day payloads all go through
 * CsvRowJson: the row formatter and header the files use, then each column becomes a member typed
 * by its name. LevelJson builds the live reading member by member from a LevelSample. Figures go
 * through as the file's own text, never parsed and printed again.
 */
#include "mqttpayload.h"

#include "figures.h"
#include "periodlevels.h"

#include <cctype>
#include <vector>

namespace {

std::vector<std::string> SplitFields(const std::string &line)
{
    // Starts with one empty field, so an empty line gives one field and "a,,b" gives three; no
    // quoting is handled, so every comma separates.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool EndsWith(const std::string &text, const char *tail)
{
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string &s)
{
    // Walks the grammar once left to right, and anything left over fails: "1.5" and "-0e3" pass,
    // "01", "1." and "" fail.
    size_t i = 0;
    auto digits = [&]() {
        const size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading zero stands alone, as JSON allows no leading zeros.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

// A reading's value from its tenths, exact and whatever the locale.
void AppendReading(std::string *out, bool has, const Reading &r, const char *name)
{
    *out += ",\"";
    *out += name;
    *out += "_db\":";
    // A reading present but not Valid gets a null value and still keeps its flag's name.
    if (has && r.flag == ReadingFlag::Valid) {
        // The sign is written apart because -5 / 10 would be 0 and lose it: -5 tenths gives
        // "-0.5", 812 gives "81.2".
        const int tenths = r.tenths < 0 ? -r.tenths : r.tenths;
        if (r.tenths < 0)
            *out += '-';
        *out += std::to_string(tenths / 10) + '.' + static_cast<char>('0' + tenths % 10);
    } else {
        *out += "null";
    }
    *out += ",\"";
    *out += name;
    *out += "_flag\":";
    if (has)
        AppendJsonString(out, FlagName(r.flag));
    else
        *out += "null";
}

void AppendDb(std::string *out, const char *name, bool has, double db)
{
    *out += ",\"";
    *out += name;
    *out += "\":";
    if (has)
        AppendFixed(*out, db, 1);
    else
        *out += "null";
}

bool IsTextColumn(const std::string &name)
{
    // Columns these rules name stay strings even when their text looks like a number; every other
    // column is a figure.
    return EndsWith(name, "_utc") || EndsWith(name, "_local") || name == "date" ||
           name == "timezone";
}

} // namespace

std::string CsvRowJson(const std::string &header, const std::string &row)
{
    // Members follow the header's names: a shorter row gives empty values, an empty figure fails
    // IsJsonNumber and becomes null, and fields beyond the header are dropped.
    const std::vector<std::string> names = SplitFields(header);
    const std::vector<std::string> values = SplitFields(row);
    std::string json = "{";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            json += ',';
        AppendJsonString(&json, names[i]);
        json += ':';
        const std::string value = i < values.size() ? values[i] : std::string();
        // A text column keeps even an empty value, as "".
        if (IsTextColumn(names[i]))
            AppendJsonString(&json, value);
        else if (IsJsonNumber(value))
            json += value;
        else
            json += "null";
    }
    json += '}';
    return json;
}

// Times and the other texts of this program are plain ASCII without quotes
// or backslashes; anything else is escaped all the same.
void AppendJsonString(std::string *out, const std::string &text)
{
    *out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            *out += "\\u00";
            *out += hex[(c >> 4) & 0xf];
            *out += hex[c & 0xf];
        } else {
            *out += c;
        }
    }
    *out += '"';
}

std::string IntervalJson(const SpanFigures &block)
{
    // Header and row come from the files' own formatters, so a new column reaches the message with
    // no change here.
    return CsvRowJson(IntervalCsvHeader(), FormatIntervalCsvRow(block));
}

std::string HourJson(const HourFigures &hour)
{
    return CsvRowJson(HourCsvHeader(), FormatHourCsvRow(hour));
}

std::string DayJson(const DayFigures &day)
{
    return CsvRowJson(PeriodsCsvHeader(), FormatPeriodsCsvRow(day));
}

std::string LevelJson(const LevelSample &sample)
{
    std::string json = "{\"time_utc\":";
    // The time first, then each reading as a value and a flag, then the two levels.
    AppendJsonString(&json, FormatUtcMs(sample.timeMs));
    AppendReading(&json, sample.hasLevel, sample.level, "level");
    AppendReading(&json, sample.hasPeak, sample.peak, "peak");
    AppendDb(&json, "rolling_leq_db", sample.hasRolling, sample.rollingLeqDb);
    AppendDb(&json, "allowed_db", sample.hasAllowed, sample.allowedDb);
    json += '}';
    return json;
}
