// The report as one self-contained HTML page: inline CSS and SVG, no script,
// nothing fetched; readable on a phone (viewport) and printable (a day per
// page).
#include <algorithm>
#include <cmath>

#include "plotscale.h"
#include "reportfields.h"
#include "reportwriter.h"

namespace {

// The attributes built in this file are all double-quoted, which is why '"' is escaped along with
// the three markup characters.
std::string Escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An empty value shows an en dash, so a missing figure reads as absent rather than as a blank
// cell.
std::string Cell(const std::string &v)
{
    return "<td>" + (v.empty() ? "&ndash;" : Escaped(v)) + "</td>";
}

// Used both for SVG coordinates (one decimal) and for dB figures.
std::string Num(double v, int decimals)
{
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

// The summary columns: field name and heading.
const struct {
    // The array's order is the summary table's column order. field is looked up in SummaryFields
    // by name, and heading is raw HTML (the sub tags), inserted without escaping.
    const char *field, *heading;
} SummaryColumns[] = {
    {"leq_db", "L<sub>eq</sub>"},
    {"lmax_db", "L<sub>max</sub>"},
    {"lmin_db", "L<sub>min</sub>"},
    {"l10_db", "L<sub>10</sub>"},
    {"l50_db", "L<sub>50</sub>"},
    {"l90_db", "L<sub>90</sub>"},
    {"lpeak_db", "L<sub>peak</sub>"},
    {"coverage_pct", "coverage %"},
    {"lday_db", "L<sub>day</sub>"},
    {"levening_db", "L<sub>evening</sub>"},
    {"lnight_db", "L<sub>night</sub>"},
    {"lden_db", "L<sub>den</sub>"},
    {"max_rolling_leq_db", "max L<sub>eq,15min</sub>"},
    {"above_s", "above limit s"},
    {"events", "alarms"},
};

// first becomes the label column's heading, unescaped; callers pass literals.
std::string SummaryHead(const char *first)
{
    std::string out = "<tr><th>" + std::string(first) + "</th>";
    for (const auto &c : SummaryColumns)
        out += std::string("<th>") + c.heading + "</th>";
    return out + "</tr>\n";
}

std::string SummaryRow(const std::string &label, const Summary &s)
{
    const Fields f = SummaryFields(s);
    // The label is escaped because it may carry arbitrary text, unlike the fixed headings.
    std::string out = "<tr><th>" + Escaped(label) + "</th>";
    for (const auto &c : SummaryColumns)
        out += Cell(FieldValue(f, c.field));
    return out + "</tr>\n";
}

// Headings come from the first row's field names, so every row must hold its fields in that same
// order. An empty list gives a "none" paragraph instead of an empty table.
std::string Table(const char *caption, const std::vector<Fields> &rows)
{
    if (rows.empty())
        return std::string("<p class=\"none\">") + caption + ": none.</p>\n";
    std::string out = std::string("<table><caption>") + caption + "</caption><tr>";
    for (const Field &f : rows.front())
        out += "<th>" + Escaped(f.name) + "</th>";
    out += "</tr>\n";
    for (const Fields &r : rows) {
        out += "<tr>";
        for (const Field &f : r)
            out += Cell(f.value);
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

// The day's level against local time: the range of the level in each
// column, the interval Leq in steps, the limit, marked spans and alarms.
std::string Plot(const RangeReport &r, const DayReport &d)
{
    // sc maps UTC milliseconds to x and dB to y for this day.
    const PlotScale sc(r, d);
    std::string svg =
        "<svg class=\"plot\" viewBox=\"0 0 " + Num(sc.width(), 0) + " " + Num(sc.height(), 0) +
        "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"level on " + d.date +
        "\">\n";
    // Clips [a, b) to the day. A span wholly outside gives x1 <= x0 and draws nothing, and a
    // sliver is widened to one unit so it stays visible.
    const auto rect = [&](int64_t a, int64_t b, const char *cls) {
        const double x0 = sc.x(std::max(a, d.startMs)), x1 = sc.x(std::min(b, d.endMs));
        if (x1 > x0)
            svg += "<rect class=\"" + std::string(cls) + "\" x=\"" + Num(x0, 1) + "\" y=\"" +
                   Num(sc.top(), 1) + "\" width=\"" + Num(std::max(1.0, x1 - x0), 1) +
                   "\" height=\"" + Num(sc.bottom() - sc.top(), 1) + "\"/>\n";
    };
    // A zero-length marker is widened to one plot column. Its kind becomes the CSS class, so a
    // kind without a rule in Style draws unstyled.
    for (const Marker &m : d.markers)
        rect(m.startMs, std::max(m.endMs, m.startMs + d.plotColumnMs), m.kind.c_str());
    for (const AlarmRow &a : d.alarms) {
        // An alarm spans one column unless its fields carry end_utc and ParseUtcMs reads it into
        // end.
        int64_t end = a.startMs + d.plotColumnMs;
        for (const auto &kv : a.fields)
            if (kv.first == "end_utc")
                ParseUtcMs(kv.second.data(), kv.second.size(), &end);
        rect(a.startMs, end, "alarm");
    }
    // Horizontal grid lines at each level tick, with labels 4 units left of the frame,
    // right-aligned by the ya class.
    for (const PlotScale::Tick &t : sc.levelTicks())
        svg += "<line class=\"grid\" x1=\"" + Num(sc.left(), 1) + "\" x2=\"" + Num(sc.right(), 1) +
               "\" y1=\"" + Num(t.pos, 1) + "\" y2=\"" + Num(t.pos, 1) + "\"/><text x=\"" +
               Num(sc.left() - 4, 1) + "\" y=\"" + Num(t.pos + 4, 1) + "\" class=\"ya\">" +
               t.label + "</text>\n";
    // Vertical grid lines at each time tick, with labels 14 units below the frame, centred by the
    // xa class.
    for (const PlotScale::Tick &t : sc.timeTicks())
        svg += "<line class=\"grid\" x1=\"" + Num(t.pos, 1) + "\" x2=\"" + Num(t.pos, 1) +
               "\" y1=\"" + Num(sc.top(), 1) + "\" y2=\"" + Num(sc.bottom(), 1) + "\"/><text x=\"" +
               Num(t.pos, 1) + "\" y=\"" + Num(sc.bottom() + 14, 1) + "\" class=\"xa\">" + t.label +
               "</text>\n";
    std::string range;
    for (size_t i = 0; i < d.plot.size(); i++) {
        const HistoryColumn &c = d.plot[i];
        if (!c.hasLevel)
            continue;
        // Column i sits one SVG unit wide, starting at the left edge, and its stroke runs through
        // the column's centre.
        const double x = sc.left() + i + 0.5;
        // Every column goes into one path as a vertical stroke from max to min. The half-unit
        // extension at each end makes a column whose minimum equals its maximum still draw a
        // 1-unit stroke.
        range +=
            "M" + Num(x, 1) + " " + Num(sc.y(c.maxDb) - 0.5, 1) + "V" + Num(sc.y(c.minDb) + 0.5, 1);
    }
    if (!range.empty())
        svg += "<path class=\"level\" d=\"" + range + "\"/>\n";
    std::string steps;
    bool open = false;
    // An interval without a level ends the line, and the next one starts a new subpath with M.
    // Consecutive intervals join with L, which draws the riser. Example: 60 dB then 65 dB gives "M
    // x0 y60 H x1 L x1 y65 H x2".
    for (const PlotStep &s : d.steps) {
        if (!s.hasLevel) {
            open = false;
            continue;
        }
        const double y = sc.y(s.leqDb);
        steps += (open ? "L" : "M") + Num(sc.x(s.startMs), 1) + " " + Num(y, 1) + "H" +
                 Num(sc.x(s.endMs), 1);
        open = true;
    }
    if (!steps.empty())
        svg += "<path class=\"leq\" d=\"" + steps + "\"/>\n";
    // The limit is drawn only strictly inside the scale's range, so it never lies on or outside
    // the frame.
    if (r.hasLimit && r.limitDb > sc.lowDb() && r.limitDb < sc.highDb())
        svg += "<line class=\"limit\" x1=\"" + Num(sc.left(), 1) + "\" x2=\"" + Num(sc.right(), 1) +
               "\" y1=\"" + Num(sc.y(r.limitDb), 1) + "\" y2=\"" + Num(sc.y(r.limitDb), 1) +
               "\"/>\n";
    // SVG paints in document order, so the frame goes last, over the spans and lines.
    svg += "<rect class=\"frame\" x=\"" + Num(sc.left(), 1) + "\" y=\"" + Num(sc.top(), 1) +
           "\" width=\"" + Num(sc.right() - sc.left(), 1) + "\" height=\"" +
           Num(sc.bottom() - sc.top(), 1) + "\"/>\n";
    return svg + "</svg>\n";
}

// section.day breaks the page when printing, giving a day per page. .wide scrolls wide tables on
// narrow screens but lets them show fully in print. The plot's class rules must stay in step with
// the classes Plot emits.
const char *Style()
{
    return "body{font-family:'Liberation Sans',Arial,sans-serif;margin:1em auto;max-width:60em;"
           "padding:0 .5em;color:#111}"
           "h1{font-size:1.5em;margin:.2em 0}h2{font-size:1.2em;border-bottom:1px solid #999;"
           "margin-top:1.5em}"
           "table{border-collapse:collapse;margin:.5em 0;font-size:.85em}"
           "caption{text-align:left;font-weight:bold;padding:.2em 0}"
           "th,td{border:1px solid #bbb;padding:.15em .4em;text-align:right}"
           "th:first-child{text-align:left}"
           ".wide{overflow-x:auto}.meta{color:#333}.none{color:#555;font-size:.9em}"
           ".flag{color:#b00;font-weight:bold}"
           ".plot{width:100%;height:auto;font-size:11px}"
           ".plot .grid{stroke:#ddd}.plot .frame{fill:none;stroke:#555}"
           ".plot .level{stroke:#4a7ab8;stroke-width:1}.plot .leq{fill:none;stroke:#111;"
           "stroke-width:1.5}.plot .limit{stroke:#c00;stroke-dasharray:6 3}"
           ".plot .ya{text-anchor:end}.plot .xa{text-anchor:middle}"
           ".plot .alarm{fill:#f4b4b4}.plot .exclude{fill:#ccc}.plot .calibration{fill:#bcd4f4}"
           ".plot .event{fill:#f6e7a8}"
           ".key span{display:inline-block;width:1em;height:.8em;margin:0 .3em 0 1em}"
           "@media print{body{max-width:none}section.day{page-break-before:always}"
           ".wide{overflow:visible}}";
}

// head embeds summaryRows_, which day fills. Day rows appear in the summary only for days passed
// to day before head is called.
class HtmlWriter : public ReportWriter {
public:
    std::string head(const RangeReport &r) override
    {
        // An empty title falls back to a fixed one, used both in the title element and in the h1.
        const std::string title = r.title.empty() ? "Noise report" : r.title;
        std::string out =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>" +
            Escaped(title) + "</title>\n<style>" + Style() + "</style>\n</head>\n<body>\n";
        out += "<header><h1>" + Escaped(title) + "</h1>\n<p class=\"meta\">Record folder " +
               Escaped(r.dir) + "<br>Local dates " + r.from + " to " + r.to + ", time zone " +
               Escaped(r.zone) + (r.hasLimit ? ", limit " + Num(r.limitDb, 1) + " dB" : "") +
               "<br>orvel-report " + ReportVersion() + "</p></header>\n";
        out += "<section><h2>Summary</h2>\n<div class=\"wide\"><table><caption>Figures in dB "
               "(the level's weighting as the meter measures it)</caption>\n" +
               SummaryHead("date") + summaryRows_ + SummaryRow("whole range", r.full);
        if (r.hasResidual)
            out += SummaryRow("range without excluded spans", r.residual);
        out += "</table></div>\n";
        // One exposure row for the range, plus a second for the residual when spans were excluded.
        std::vector<Fields> exposure{ExposureFieldsOf(r.exposure)};
        if (r.hasResidual)
            exposure.push_back(ExposureFieldsOf(r.residualExposure));
        out += Table("Exposure over the range's valid time", exposure);
        out += "<p>Days with readings: " + std::to_string(r.daysWithData) + " of " +
               std::to_string(r.days) + ".</p>\n</section>\n";
        return out;
    }

    std::string day(const RangeReport &r, const DayReport &d, bool) override
    {
        // Besides returning the day's section, day records its summary row for head.
        summaryRows_ += SummaryRow(d.date, d.full);
        if (d.hasResidual)
            summaryRows_ += SummaryRow(d.date + " without excluded", d.residual);
        std::string out = "<section class=\"day\"><h2>" + d.date + "</h2>\n";
        out += Plot(r, d);
        // The key's colours repeat those set in Style for each plot class and must be changed
        // together with them.
        out += "<p class=\"key\"><span style=\"background:#4a7ab8\"></span>level (range per 2 min)"
               "<span style=\"background:#111\"></span>interval L<sub>eq</sub>"
               "<span style=\"background:#c00\"></span>limit<span style=\"background:#f4b4b4\">"
               "</span>alarm<span style=\"background:#ccc\"></span>excluded"
               "<span style=\"background:#bcd4f4\"></span>calibration"
               "<span style=\"background:#f6e7a8\"></span>event</p>\n";
        std::vector<Fields> hours;
        for (const HourSlot &h : d.hours) {
            const Fields s = SpanFields(h.span);
            // Keeps the five characters from offset 11 and the tail from offset 23. substr throws
            // std::out_of_range if startLocal is shorter than 23 characters. An hour not heard
            // gets empty values, which Cell shows as dashes.
            hours.push_back(
                Fields{{"local hour", h.startLocal.substr(11, 5) + h.startLocal.substr(23), true},
                       {"leq_db", h.heard ? FieldValue(s, "leq_db") : "", false},
                       {"lmax_db", h.heard ? FieldValue(s, "lmax_db") : "", false},
                       {"l90_db", h.heard ? FieldValue(s, "l90_db") : "", false},
                       {"coverage_pct", h.heard ? FieldValue(s, "coverage_pct") : "", false}});
        }
        out += "<div class=\"wide\">" + Table("Hours", hours) + "</div>\n";
        std::vector<Fields> alarms, markers, checks, gaps;
        for (const AlarmRow &a : d.alarms)
            alarms.push_back(AlarmFields(a));
        for (const Marker &m : d.markers)
            markers.push_back(MarkerFields(m));
        for (const Marker &m : d.calibration.checks)
            checks.push_back(MarkerFields(m));
        for (const GapSpan &g : d.gaps)
            gaps.push_back(GapFields(g));
        out += "<div class=\"wide\">" + Table("Alarms", alarms) + Table("Markers", markers) +
               Table("Calibration checks", checks);
        // The drift line appears only when a drift was computed. The flagged case adds the flag
        // class (red, bold) and the warning.
        if (d.calibration.hasDrift)
            out += std::string("<p") + (d.calibration.flagged ? " class=\"flag\"" : "") +
                   ">Calibration drift " + Num(d.calibration.driftDb, 1) + " dB" +
                   (d.calibration.flagged ? ": more than 0.5 dB, check the meter" : "") + ".</p>\n";
        out += Table("Gaps (no level held)", gaps) + "</div>\n</section>\n";
        return out;
    }

    // Fixed text stating the rules the figures follow, which must be kept in step with them. It
    // closes the body and html elements that head opened.
    std::string tail(const RangeReport &) override
    {
        return "<section><h2>Conventions</h2>\n<p>Every figure is recomputed from the readings "
               "files by the engine that recorded them. A level reading holds until the next one, "
               "at most 2 s; longer silences, the recorder not running and days without a file are "
               "gaps. L<sub>eq</sub> is the energy mean over the time a valid level held; L<sub>10"
               "</sub>, L<sub>50</sub>, L<sub>90</sub> the levels exceeded 10, 50, 90 % of that "
               "time; coverage the share of the span's length a level held. Local days run "
               "00:00&ndash;24:00 (23 or 25 hours when the clocks change); day 07&ndash;19, "
               "evening "
               "19&ndash;23, night 23&ndash;07; L<sub>den</sub> weighs them 12, 4, 8 hours with "
               "+5 and +10 dB. The rolling level is L<sub>eq,15min</sub>. Calibration spans are "
               "left out of every figure; a calibration drift above 0.5 dB is flagged. Times are "
               "local with their UTC offset, or UTC where marked "
               "Z.</p>\n</section>\n</body>\n</html>\n";
    }

private:
    // Grows with every day call and is never cleared, so one writer serves one report.
    std::string summaryRows_;
};

} // namespace

// The caller owns the writer through the returned unique_ptr.
std::unique_ptr<ReportWriter> MakeHtmlWriter()
{
    return std::unique_ptr<ReportWriter>(new HtmlWriter);
}
