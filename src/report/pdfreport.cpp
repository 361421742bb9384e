/*
 * Draws the report as an A4 PDF with cairo, whose output reaches the caller's stream through
 * WriteTo. WritePdfReport lays out a title block, a summary table over every day and the range, an
 * exposure table and a note, then a new page for each day. Each day page holds a plot, an hour
 * table and lists. Page tracks the vertical position and breaks to a new page when the next item
 * would cross the bottom margin. Cairo's error state is checked once, after the surface is
 * finished.
 */
#include "pdfreport.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>

#include "plotscale.h"
#include "reportfields.h"
#include "reportwriter.h"

namespace {

// The usable width is 595.28 − 2 × 40 = 515.28 points, shared by the table columns and the scaled
// plot.
const double PageW = 595.28, PageH = 841.89, Margin = 40.0; // A4 in points

// This is cairo's stream callback, and the closure is the FILE. A short fwrite becomes a write
// error that cairo keeps in the surface status.
cairo_status_t WriteTo(void *closure, const unsigned char *data, unsigned int length)
{
    return std::fwrite(data, 1, length, static_cast<FILE *>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

std::string Num(double v, int decimals)
{
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

// Lines of text and tables down the page, a new page when it is full.
class Page {
public:
    explicit Page(cairo_t *cr) : cr_(cr)
    {
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
    }
    // The surface already has a first page, so the first call only marks it used. Later calls emit
    // the current page before starting again at the top margin.
    void newPage()
    {
        if (used_)
            cairo_show_page(cr_);
        y_ = Margin;
        used_ = true;
    }
    // Also starts the first page when nothing has been drawn yet. Otherwise it breaks only if h
    // points would pass 801.89, the bottom margin.
    void need(double h)
    {
        if (!used_ || y_ + h > PageH - Margin)
            newPage();
    }
    // A line of size 9 reserves 13.5 points, then advances 11.7 to the baseline plus 2.7 below it.
    void text(const std::string &s, double size, bool bold = false)
    {
        need(size * 1.5);
        font(size, bold);
        y_ += size * 1.3;
        cairo_move_to(cr_, Margin, y_);
        cairo_show_text(cr_, s.c_str());
        y_ += size * 0.3;
    }
    void gap(double h) { y_ += h; }
    // Columns of equal width; the first row bold.
    void table(const std::vector<std::vector<std::string>> &rows, double size)
    {
        if (rows.empty())
            return;
        // Column width comes from the first row: the 15-column summary gives 515.28 / 15 ≈ 34.35
        // points each. Each row checks for a page break on its own, and the header row is not
        // repeated on a new page.
        const double colW = (PageW - 2 * Margin) / rows.front().size();
        for (size_t r = 0; r < rows.size(); r++) {
            need(size * 1.4);
            font(size, r == 0);
            y_ += size * 1.3;
            for (size_t c = 0; c < rows[r].size(); c++) {
                cairo_move_to(cr_, Margin + c * colW, y_);
                cairo_show_text(cr_, rows[r][c].empty() ? "-" : rows[r][c].c_str());
            }
        }
        y_ += size * 0.5;
    }
    void plot(const RangeReport &r, const DayReport &d);

private:
    // Every text item sets face, size and black again, so state left by earlier drawing does not
    // carry over.
    void font(double size, bool bold)
    {
        cairo_select_font_face(cr_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
        cairo_set_source_rgb(cr_, 0, 0, 0);
    }
    cairo_t *cr_;
    double y_ = Margin;
    bool used_ = false;
};

void Page::plot(const RangeReport &r, const DayReport &d)
{
    const PlotScale sc(r, d);
    // Plot units are scaled so the plot's full width fills the content width. 1440 columns give a
    // width of 1500 and a scale of about 0.3435, so the 228-unit height takes about 78.3 points.
    const double scale = (PageW - 2 * Margin) / sc.width();
    need(sc.height() * scale + 6);
    // save and restore keep the translation, scale, colours and line settings from leaking into
    // the text drawn after the plot.
    cairo_save(cr_);
    cairo_translate(cr_, Margin, y_);
    cairo_scale(cr_, scale, scale);
    // Clips a span to the day and skips it when nothing of it is left. It is drawn at least one
    // unit wide so a short span stays visible.
    const auto shade = [&](int64_t a, int64_t b, double red, double green, double blue) {
        const double x0 = sc.x(std::max(a, d.startMs)), x1 = sc.x(std::min(b, d.endMs));
        if (x1 <= x0)
            return;
        cairo_set_source_rgb(cr_, red, green, blue);
        cairo_rectangle(cr_, x0, sc.top(), std::max(1.0, x1 - x0), sc.bottom() - sc.top());
        cairo_fill(cr_);
    };
    // Shading comes first, so the grid, level bars, Leq steps, limit line and frame are all drawn
    // over it.
    for (const Marker &m : d.markers) {
        // A marker lasts at least one column, so a marker with no length still shows.
        const int64_t end = std::max(m.endMs, m.startMs + d.plotColumnMs);
        if (m.kind == "exclude")
            shade(m.startMs, end, 0.8, 0.8, 0.8);
        else if (m.kind == "calibration")
            shade(m.startMs, end, 0.74, 0.83, 0.96);
        else
            shade(m.startMs, end, 0.96, 0.9, 0.66);
    }
    for (const AlarmRow &a : d.alarms) {
        // An alarm defaults to one column and takes its end from its end_utc field when it has
        // one.
        int64_t end = a.startMs + d.plotColumnMs;
        for (const auto &kv : a.fields)
            if (kv.first == "end_utc")
                ParseUtcMs(kv.second.data(), kv.second.size(), &end);
        shade(a.startMs, end, 0.96, 0.7, 0.7);
    }
    cairo_set_line_width(cr_, 0.5);
    cairo_select_font_face(cr_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 10);
    for (const PlotScale::Tick &t : sc.levelTicks()) {
        cairo_set_source_rgb(cr_, 0.85, 0.85, 0.85);
        cairo_move_to(cr_, sc.left(), t.pos);
        cairo_line_to(cr_, sc.right(), t.pos);
        cairo_stroke(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_move_to(cr_, 4, t.pos + 4);
        cairo_show_text(cr_, t.label.c_str());
    }
    for (const PlotScale::Tick &t : sc.timeTicks()) {
        cairo_set_source_rgb(cr_, 0.85, 0.85, 0.85);
        cairo_move_to(cr_, t.pos, sc.top());
        cairo_line_to(cr_, t.pos, sc.bottom());
        cairo_stroke(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_move_to(cr_, t.pos - 14, sc.bottom() + 14);
        cairo_show_text(cr_, t.label.c_str());
    }
    cairo_set_source_rgb(cr_, 0.29, 0.48, 0.72);
    cairo_set_line_width(cr_, 1.0);
    // Each column becomes one vertical line at its centre, from its max level to its min level.
    // The line is stretched half a unit each way so a column with equal min and max still shows,
    // and all the lines are stroked together.
    for (size_t i = 0; i < d.plot.size(); i++)
        if (d.plot[i].hasLevel) {
            const double x = sc.left() + i + 0.5;
            cairo_move_to(cr_, x, sc.y(d.plot[i].maxDb) - 0.5);
            cairo_line_to(cr_, x, sc.y(d.plot[i].minDb) + 0.5);
        }
    cairo_stroke(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_width(cr_, 1.5);
    for (const PlotStep &s : d.steps)
        if (s.hasLevel) {
            cairo_move_to(cr_, sc.x(s.startMs), sc.y(s.leqDb));
            cairo_line_to(cr_, sc.x(s.endMs), sc.y(s.leqDb));
        }
    cairo_stroke(cr_);
    // The limit line is drawn only strictly inside the scale, so a limit equal to the low or high
    // bound is left out.
    if (r.hasLimit && r.limitDb > sc.lowDb() && r.limitDb < sc.highDb()) {
        const double dash[] = {6.0, 3.0};
        cairo_set_dash(cr_, dash, 2, 0);
        cairo_set_source_rgb(cr_, 0.8, 0, 0);
        cairo_move_to(cr_, sc.left(), sc.y(r.limitDb));
        cairo_line_to(cr_, sc.right(), sc.y(r.limitDb));
        cairo_stroke(cr_);
        cairo_set_dash(cr_, nullptr, 0, 0);
    }
    cairo_set_source_rgb(cr_, 0.33, 0.33, 0.33);
    cairo_set_line_width(cr_, 1.0);
    cairo_rectangle(cr_, sc.left(), sc.top(), sc.right() - sc.left(), sc.bottom() - sc.top());
    cairo_stroke(cr_);
    cairo_restore(cr_);
    y_ += sc.height() * scale + 6;
}

// SummaryKeys and SummaryHeads are parallel, with 14 entries each in the same order; the summary
// table pairs them by position.
const char *const SummaryKeys[] = {"leq_db",
                                   "lmax_db",
                                   "lmin_db",
                                   "l10_db",
                                   "l50_db",
                                   "l90_db",
                                   "lpeak_db",
                                   "coverage_pct",
                                   "lday_db",
                                   "levening_db",
                                   "lnight_db",
                                   "lden_db",
                                   "max_rolling_leq_db",
                                   "events"};
const char *const SummaryHeads[] = {"Leq",    "Lmax",  "Lmin",    "L10",   "L50",
                                    "L90",    "Lpeak", "cover %", "Lday",  "Leve",
                                    "Lnight", "Lden",  "max 15'", "alarms"};

std::vector<std::string> SummaryRow(const std::string &label, const Summary &s)
{
    const Fields f = SummaryFields(s);
    std::vector<std::string> row{label};
    for (const char *k : SummaryKeys)
        row.push_back(FieldValue(f, k));
    return row;
}

// The header row takes the first item's field names, so every item is expected to have the same
// fields. A text value of exactly 24 characters is cut to characters 11 to 22, so
// "2026-10-25T03:00:00.000Z" becomes "03:00:00.000". No items give no rows, and table then draws
// nothing.
std::vector<std::vector<std::string>> Rows(const std::vector<Fields> &items)
{
    std::vector<std::vector<std::string>> rows;
    for (const Fields &f : items) {
        if (rows.empty()) {
            rows.emplace_back();
            for (const Field &x : f)
                rows.back().push_back(x.name);
        }
        rows.emplace_back();
        for (const Field &x : f)
            rows.back().push_back(x.text && x.value.size() == 24 ? x.value.substr(11, 12)
                                                                 : x.value);
    }
    return rows;
}

} // namespace

bool WritePdfReport(FILE *out, const RangeReport &r, const std::vector<DayReport> &days,
                    std::string *error)
{
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(WriteTo, out, PageW, PageH);
    cairo_t *cr = cairo_create(surface);
    {
        Page page(cr);
        page.text(r.title.empty() ? "Noise report" : r.title, 18, true);
        page.text("Record folder " + r.dir, 9);
        page.text("Local dates " + r.from + " to " + r.to + ", time zone " + r.zone +
                      (r.hasLimit ? ", limit " + Num(r.limitDb, 1) + " dB" : ""),
                  9);
        page.text(std::string("orvel-report ") + ReportVersion(), 9);
        page.gap(8);
        page.text("Summary (dB)", 12, true);
        std::vector<std::vector<std::string>> summary;
        summary.push_back({"date"});
        summary.back().insert(summary.back().end(), std::begin(SummaryHeads),
                              std::end(SummaryHeads));
        for (const DayReport &d : days) {
            summary.push_back(SummaryRow(d.date, d.full));
            if (d.hasResidual)
                summary.push_back(SummaryRow("  residual", d.residual));
        }
        summary.push_back(SummaryRow("range", r.full));
        if (r.hasResidual)
            summary.push_back(SummaryRow("  residual", r.residual));
        page.table(summary, 6.5);
        page.text("Exposure over the range's valid time", 10, true);
        std::vector<Fields> exposure{ExposureFieldsOf(r.exposure)};
        if (r.hasResidual)
            exposure.push_back(ExposureFieldsOf(r.residualExposure));
        page.table(Rows(exposure), 7);
        page.text("Days with readings: " + std::to_string(r.daysWithData) + " of " +
                      std::to_string(r.days) +
                      ". Figures recomputed from the readings files; "
                      "calibration spans left out; drift above 0.5 dB flagged.",
                  8);
        for (const DayReport &d : days) {
            // Every day begins a new page; for the first day, this emits the summary page.
            page.newPage();
            page.text(d.date, 14, true);
            page.plot(r, d);
            std::vector<std::vector<std::string>> hours{{"hour", "Leq", "Lmax", "L90", "cover %"}};
            for (const HourSlot &h : d.hours) {
                const Fields s = SpanFields(h.span);
                // The label keeps the clock time and the offset: "2026-10-25T03:00:00.000+01:00"
                // gives "03:00+01:00", so two hours with the same clock time but different offsets
                // stay apart. An hour without readings gets empty cells, which are drawn as
                // dashes.
                hours.push_back({h.startLocal.substr(11, 5) + h.startLocal.substr(23),
                                 h.heard ? FieldValue(s, "leq_db") : "",
                                 h.heard ? FieldValue(s, "lmax_db") : "",
                                 h.heard ? FieldValue(s, "l90_db") : "",
                                 h.heard ? FieldValue(s, "coverage_pct") : ""});
            }
            page.table(hours, 7);
            // A caption ends with ": none" for an empty list, and the table under it then draws
            // nothing.
            const auto list = [&page](const char *caption, std::vector<Fields> items) {
                page.text(std::string(caption) + (items.empty() ? ": none" : ""), 9, true);
                page.table(Rows(items), 6.5);
            };
            std::vector<Fields> alarms, markers, checks, gaps;
            for (const AlarmRow &a : d.alarms)
                alarms.push_back(AlarmFields(a));
            for (const Marker &m : d.markers)
                markers.push_back(MarkerFields(m));
            for (const GapSpan &g : d.gaps)
                gaps.push_back(GapFields(g));
            list("Alarms", alarms);
            list("Markers", markers);
            // Drift is written only when it was measured, and in bold when flagged.
            if (d.calibration.hasDrift)
                page.text("Calibration drift " + Num(d.calibration.driftDb, 1) + " dB" +
                              (d.calibration.flagged ? ": FLAGGED, more than 0.5 dB" : ""),
                          9, d.calibration.flagged);
            list("Gaps (no level held)", gaps);
        }
    }
    // finish sends the rest of the PDF through WriteTo, so the status read after it also covers
    // write errors.
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot write the PDF: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}
