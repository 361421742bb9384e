/*
 * Turns report figures into named fields. For a span and the periods it takes the engine's own CSV
 * header and row, splits both at commas and pairs them column by column, then adjusts a few
 * entries. Exposure figures come from their space-separated name=value text, while markers, alarms
 * and gaps are built directly. A column's name marks it as text or number, and an alarm value is
 * also text when it does not parse as a number. The functions share no state, and each returns a
 * fresh list in column order.
 */
#include "reportfields.h"

#include <cstring>
#include <sstream>

#include "csvfile.h"

namespace {

// Splits at every comma. getline gives no field after a final comma, so one is added: "a,b,"
// yields a, b and an empty third field, and an empty row yields none.
std::vector<std::string> Split(const std::string &row)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(row);
    while (std::getline(in, field, ','))
        out.push_back(field);
    if (!row.empty() && row.back() == ',')
        out.emplace_back();
    return out;
}

bool IsTextColumn(const std::string &name)
{
    return name == "start_utc" || name == "end_utc" || name == "start_local" || name == "kind" ||
           name == "text" || name == "date" || name == "timezone" ||
           name == "max_rolling_start_utc";
}

// A header and a row of one of the engine's CSV formats as fields.
void AddColumns(Fields *out, const std::string &header, const std::string &row)
{
    // Fields are paired by position: a row shorter than the header gives empty values, and values
    // beyond the header's names are dropped.
    const std::vector<std::string> names = Split(header), values = Split(row);
    for (size_t i = 0; i < names.size(); i++)
        out->push_back(Field{names[i], i < values.size() ? values[i] : "", IsTextColumn(names[i])});
}

// Sets every field of that name; a name that is not present changes nothing.
void Set(Fields *fields, const char *name, const std::string &value)
{
    for (Field &f : *fields)
        if (f.name == name)
            f.value = value;
}

std::string Fixed(double v, int decimals)
{
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

} // namespace

Fields SpanFields(const SpanFigures &span)
{
    Fields f;
    AddColumns(&f, IntervalCsvHeader(), FormatIntervalCsvRow(span));
    return f;
}

Fields SummaryFields(const Summary &s)
{
    Fields f = SpanFields(s.span);
    Set(&f, "events", std::to_string(s.events));
    // The rolling level at the span's end means little for a day: its
    // highest is given below instead.
    f.pop_back();
    const std::string header = PeriodsCsvHeader(), row = FormatPeriodsCsvRow(s.periods);
    Fields periods;
    AddColumns(&periods, header, row);
    f.insert(f.end(), periods.begin() + 2, periods.end()); // without date and timezone
    // Both rolling fields stay in the list, empty when the span had no rolling level, so every
    // summary has the same columns.
    f.push_back(Field{"max_rolling_leq_db", s.hasRolling ? Fixed(s.maxRollingDb, 1) : "", false});
    f.push_back(
        Field{"max_rolling_start_utc", s.hasRolling ? FormatUtcMs(s.maxRollingStartMs) : "", true});
    return f;
}

Fields ExposureFieldsOf(const ExposureFigures &e)
{
    Fields f;
    // The exposure text is split at whitespace into name=value words; the name is what comes
    // before the first '=' and the value what follows it.
    std::istringstream in(FormatExposureFields(e));
    std::string pair;
    while (in >> pair) {
        const size_t eq = pair.find('=');
        f.push_back(Field{pair.substr(0, eq), pair.substr(eq + 1), false});
    }
    return f;
}

Fields MarkerFields(const Marker &m)
{
    return Fields{{"start_utc", FormatUtcMs(m.startMs), true},
                  {"end_utc", FormatUtcMs(m.endMs), true},
                  {"kind", m.kind, true},
                  {"text", m.text, true},
                  {"reference_db", m.hasReference ? Fixed(m.referenceDb, 1) : "", false},
                  {"measured_db", m.hasMeasured ? Fixed(m.measuredDb, 1) : "", false}};
}

Fields AlarmFields(const AlarmRow &a)
{
    Fields f;
    for (const auto &kv : a.fields) {
        // A number as the file has it; anything else stays text.
        const char *v = kv.second.c_str();
        char *end = nullptr;
        std::strtod(v, &end);
        // A value is a number only when it is non-empty and strtod consumes all of it: "85.3" is a
        // number, while "12ab" and "high" are text. An empty value is not marked as text unless
        // its column is.
        const bool number = *v && end && !*end;
        f.push_back(Field{kv.first, kv.second, IsTextColumn(kv.first) || (!number && *v)});
    }
    return f;
}

Fields GapFields(const GapSpan &g)
{
    return Fields{{"start_utc", FormatUtcMs(g.startMs), true},
                  {"end_utc", FormatUtcMs(g.endMs), true},
                  {"duration_s", Fixed((g.endMs - g.startMs) / 1000.0, 3), false}};
}

std::string FieldValue(const Fields &fields, const char *name)
{
    // The first field of that name wins.
    for (const Field &f : fields)
        if (f.name == name)
            return f.value;
    return "";
}
