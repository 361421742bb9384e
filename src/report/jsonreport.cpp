// The report as JSON for machines: the same fields as the CSV, under the
// record files' column names; figures a span does not have are null.
#include <cstdio>

#include "reportfields.h"
#include "reportwriter.h"

namespace {

std::string Quoted(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Writes name: value pairs joined by commas, without braces, so callers can wrap them or add
// members after them. An empty value becomes null, a text value is quoted, and any other value
// goes in as it stands.
std::string Members(const Fields &fields)
{
    std::string out;
    for (const Field &f : fields) {
        if (!out.empty())
            out += ", ";
        out += Quoted(f.name) + ": " +
               (f.value.empty() ? "null"
                : f.text        ? Quoted(f.value)
                                : f.value);
    }
    return out;
}

std::string Object(const Fields &fields) { return "{" + Members(fields) + "}"; }

// Gives [] for no items. Otherwise each object opens a new line after the indent, and the closing
// bracket follows the last object on its line.
template <class T, class Fn>
std::string Array(const std::vector<T> &items, Fn &&fieldsOf, const char *indent)
{
    if (items.empty())
        return "[]";
    std::string out = "[";
    for (size_t i = 0; i < items.size(); i++)
        out += (i ? ",\n" : "\n") + std::string(indent) + Object(fieldsOf(items[i]));
    return out + "]";
}

std::string HourObject(const HourSlot &h)
{
    Fields f{{"start_local", h.startLocal, true}};
    // The slot's own bounds replace the span's, and the duration is their difference in seconds:
    // bounds 3600000 ms apart give 3600.0.
    SpanFigures span = h.span;
    span.startMs = h.startMs;
    span.endMs = h.endMs;
    span.durationS = (h.endMs - h.startMs) / 1000.0;
    Fields s = SpanFields(span);
    if (!h.heard) // an hour without any reading: its times, and no figures
        for (size_t i = 3; i < s.size(); i++)
            s[i].value.clear();
    f.insert(f.end(), s.begin(), s.end());
    return Object(f);
}

// The three calls produce fragments of one JSON object. head opens it and leaves the days array
// open, day adds one element, and tail closes the array and the object. Only head, then every day
// in order, then tail together make valid JSON.
class JsonWriter : public ReportWriter {
public:
    std::string head(const RangeReport &r) override
    {
        // Limit and interval stay empty, and so come out as null, when there is no limit or the
        // interval is not positive.
        std::string limit, interval;
        if (r.hasLimit)
            AppendFixed(limit, r.limitDb, 1);
        if (r.intervalS > 0)
            interval = std::to_string(r.intervalS);
        Fields f{{"from", r.from, true},
                 {"to", r.to, true},
                 {"timezone", r.zone, true},
                 {"title", r.title, true},
                 {"program_version", ReportVersion(), true},
                 {"limit_db", limit, false},
                 {"interval_s", interval, false},
                 {"day_count", std::to_string(r.days), false},
                 {"days_with_data", std::to_string(r.daysWithData), false}};
        Fields s = SummaryFields(r.full), e = ExposureFieldsOf(r.exposure);
        f.insert(f.end(), s.begin(), s.end());
        f.insert(f.end(), e.begin(), e.end());
        std::string out = "{\"range\": {" + Members(f);
        if (r.hasResidual) {
            Fields rs = SummaryFields(r.residual), re = ExposureFieldsOf(r.residualExposure);
            rs.insert(rs.end(), re.begin(), re.end());
            out += ",\n  \"residual\": " + Object(rs);
        }
        return out + "},\n\"days\": [";
    }

    std::string day(const RangeReport &, const DayReport &d, bool first) override
    {
        // first picks the separator, so the array has no comma before its first day.
        std::string out = first ? "\n" : ",\n";
        out += "{\"date\": " + Quoted(d.date) + ", " + Members(SummaryFields(d.full));
        out += ",\n \"hours\": [";
        for (size_t i = 0; i < d.hours.size(); i++)
            out += (i ? ",\n  " : "\n  ") + HourObject(d.hours[i]);
        out += "]";
        out += ",\n \"intervals\": " + Array(d.intervals, SpanFields, "  ");
        out += ",\n \"alarms\": " + Array(d.alarms, AlarmFields, "  ");
        out += ",\n \"gaps\": " + Array(d.gaps, GapFields, "  ");
        out += ",\n \"markers\": " + Array(d.markers, MarkerFields, "  ");
        if (d.hasResidual)
            out += ",\n \"residual\": " + Object(SummaryFields(d.residual));
        std::string drift;
        if (d.calibration.hasDrift)
            AppendFixed(drift, d.calibration.driftDb, 1);
        // Drift is null when no drift was measured. The two closing braces end both the
        // calibration object and the day.
        out +=
            ",\n \"calibration\": {\"checks\": " + Array(d.calibration.checks, MarkerFields, "  ") +
            ", \"drift_db\": " + (drift.empty() ? "null" : drift) +
            ", \"flagged\": " + (d.calibration.flagged ? "true" : "false") + "}}";
        return out;
    }

    std::string tail(const RangeReport &r) override
    {
        // Closes the days array that head left open, then adds the range's markers and ends the
        // top object.
        return "],\n\"markers\": " + Array(r.markers, MarkerFields, "  ") + "}\n";
    }
};

} // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter()
{
    return std::unique_ptr<ReportWriter>(new JsonWriter);
}
