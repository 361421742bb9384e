/*
 * Replays a folder's readings files through the same acquisition and measurement session a live
 * run uses, over a range of local days. Replay::run takes the range from the options or from the
 * folder's first and last readings files, then reads the markers. It builds one Pipeline that
 * leaves out calibration spans and, on request, a residual one that also leaves out exclude spans.
 * Every row goes to both in file order. Before each row, a passTo lambda fires what has come due:
 * the range start, the plot's half-day capture and each day's end. At each day's end the day
 * report, with its alarms, markers and calibration drift, goes to onDay. Period energies, Lden and
 * rolling maxima are summed over the days and written into the range report after the last row.
 */
#include "replay.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>

#include "acquisition.h"
#include "measuresession.h"

namespace {

const int64_t DayMs = 86400000;
const int64_t HalfDayMs = DayMs / 2;
// Two minutes per plot column, so a 24-hour day has 720 columns.
const int64_t PlotColumnMs = 120000;
// Block length used when no interval is asked for; its blocks feed only the plot's steps.
const int DefaultPlotStepS = 900;

// Floors to UTC midnight, negative times included.
int64_t UtcDayOf(int64_t ms) { return ms - ((ms % DayMs) + DayMs) % DayMs; }

// The rolling level at every whole second and the gaps of the day being
// replayed, from the one held-level rule (as the level history holds it for
// the window's plot).
class DayWatch : public ReadingListener {
public:
    explicit DayWatch(int windowS) : rolling_(windowS) {}
    void begin(int64_t ms) { held_.restart(ms); }
    // Resets only the day's maximum and gaps. The held and rolling state carry on, so a window
    // that spans midnight keeps its earlier seconds.
    void setDay(int64_t startMs, int64_t endMs)
    {
        dayStartMs_ = startMs;
        dayEndMs_ = endMs;
        hasMax_ = false;
        gaps_.clear();
    }

    void onReading(const Reading &r) override
    {
        if (r.quantity != Quantity::Level)
            return;
        advance(r.timeMs);
        Reading at = r; // stamped before the latest time seen: counts then
        at.timeMs = held_.doneMs();
        held_.take(at);
    }
    void onAdvance(int64_t nowMs) override { advance(nowMs); }
    // Advances to nowMs first, so the time before it counts with the old held level, then drops
    // the held level.
    void onDeviceVanished(int64_t nowMs) override
    {
        advance(nowMs);
        held_.drop();
    }

    // Public so that Pipeline::endDay can read the day's results.
    bool hasMax_ = false;
    RollingFigures max_;
    std::vector<GapSpan> gaps_;

private:
    void advance(int64_t nowMs)
    {
        // Each held piece feeds the rolling window. Gap pieces are also clipped to the day and
        // recorded.
        held_.advance(nowMs, [this](const LevelPiece &p) {
            rolling_.add(p, [this](const RollingFigures &f) { onSecond(f); });
            if (p.kind == HeldKind::Gap)
                addGap(std::max(p.fromMs, dayStartMs_), std::min(p.toMs, dayEndMs_));
        });
    }
    // Windows ending at the day's whole seconds: (start, end].
    void onSecond(const RollingFigures &f)
    {
        // Strict > keeps the earliest window among equal maxima.
        if (f.hasLevel && f.atMs > dayStartMs_ && f.atMs <= dayEndMs_ &&
            (!hasMax_ || f.leqDb > max_.leqDb)) {
            hasMax_ = true;
            max_ = f;
        }
    }
    void addGap(int64_t from, int64_t to)
    {
        // A piece lying wholly outside the day clips to an empty or reversed span and is ignored.
        if (to <= from)
            return;
        // Joins a gap piece that starts where the previous one ended into one span.
        if (!gaps_.empty() && gaps_.back().endMs == from)
            gaps_.back().endMs = to;
        else
            gaps_.push_back(GapSpan{from, to});
    }

    HeldLevel held_;
    RollingLevel rolling_;
    int64_t dayStartMs_ = 0, dayEndMs_ = 0;
};

// One set of figures from the replayed rows: the acquisition and the engine,
// with spans left out (calibration, and for the residual the exclude spans)
// as if the meter were silent there.
class Pipeline {
public:
    // The callbacks below keep this pointer, so a Pipeline must stay at one address; run keeps one
    // as a local and the other behind a unique_ptr. The leave-out spans come from the start-sorted
    // markers.
    Pipeline(const MeasureOptions &opts, const LocalZone &zone, std::vector<GapSpan> leaveOut,
             bool withPlot)
        : opts_(opts), zone_(zone), leaveOut_(std::move(leaveOut)), watch_(RollingWindowS)
    {
        acquisition_.addListener(&session_);
        acquisition_.addListener(&watch_);
        if (withPlot) {
            history_.reset(new LevelHistory);
            acquisition_.addListener(history_.get());
        }
        session_.setBlockListener(blockClosed, this);
        session_.setHourListener(hourEnded, this);
        session_.setDayListener(dayEnded, this);
    }

    // Starts both the acquisition and the held level at the pre-roll time, so the rolling window
    // is full when the range begins.
    void begin(int64_t preRollMs)
    {
        acquisition_.start(preRollMs);
        watch_.begin(preRollMs);
    }
    bool startRange(int64_t ms, std::string *error)
    {
        if (!session_.start(opts_, ms, error))
            return false;
        session_.startSpan(ms);
        return true;
    }
    // Rounds the column count up: a 24-hour day gives 720, a 23-hour day 690 and a 25-hour day
    // 750.
    void setDay(const LocalDay &day)
    {
        day_ = day;
        watch_.setDay(day.startMs, day.endMs);
        blocks_.clear();
        hours_.clear();
        hasPeriods_ = false;
        plotDoneMs_ = day.startMs;
        plot_.assign(size_t((day.endMs - day.startMs + PlotColumnMs - 1) / PlotColumnMs),
                     HistoryColumn());
    }

    // The leave-out spans that started by t end the held level there.
    void passTo(int64_t t)
    {
        // nextLeaveOut_ only moves forward, so t must not decrease between calls.
        while (nextLeaveOut_ < leaveOut_.size() && leaveOut_[nextLeaveOut_].startMs <= t)
            acquisition_.deviceVanished(leaveOut_[nextLeaveOut_++].startMs);
    }
    // True when a row took part (it lies outside every span left out).
    bool take(const ReadingRow &row)
    {
        passTo(row.timeMs);
        // Every span already started is checked, not only the latest, because an earlier, longer
        // span may still cover the row.
        for (size_t i = 0; i < nextLeaveOut_; i++)
            if (row.timeMs < leaveOut_[i].endMs)
                return false;
        if (row.gap)
            acquisition_.deviceVanished(row.timeMs);
        else
            acquisition_.take(&row.record, 1, row.timeMs);
        return true;
    }
    // The level history holds a day at most: the day's plot is taken in halves.
    void takePlot(int64_t toMs)
    {
        if (!history_)
            return;
        passTo(toMs);
        history_->advance(toMs);
        const size_t first = size_t((plotDoneMs_ - day_.startMs) / PlotColumnMs);
        const size_t n = size_t((toMs - plotDoneMs_ + PlotColumnMs - 1) / PlotColumnMs);
        history_->decimate(plotDoneMs_, plotDoneMs_ + int64_t(n) * PlotColumnMs,
                           plot_.data() + first, int(n));
        plotDoneMs_ = toMs;
    }

    // The day ends: its figures into *out.
    void endDay(bool last, Summary *out, DayReport *report)
    {
        passTo(day_.endMs);
        // Advancing to the day's end lets the session report the last hour and the day before the
        // span is closed.
        acquisition_.advance(day_.endMs);
        out->span = session_.endSpan(day_.endMs);
        // Opens the next day's span at the same instant, so no time falls between two days.
        if (!last)
            session_.startSpan(day_.endMs);
        // When the session reported no figures for this date, an empty DayFigures labelled with
        // the day stands in.
        if (hasPeriods_) {
            out->periods = periods_;
        } else {
            out->periods = DayFigures();
            out->periods.date = day_.date;
            out->periods.zone = zone_.name();
            out->periods.startMs = day_.startMs;
            out->periods.endMs = day_.endMs;
        }
        out->hasRolling = watch_.hasMax_;
        out->maxRollingDb = watch_.max_.leqDb;
        // The window ends at atMs, so its start lies one window length earlier.
        out->maxRollingStartMs = watch_.max_.atMs - int64_t(RollingWindowS) * 1000;
        // The residual pipeline passes no report, so only the full pipeline builds the plot, gaps,
        // hours and steps.
        if (!report)
            return;
        takePlot(day_.endMs);
        report->plotColumnMs = PlotColumnMs;
        report->plot = plot_;
        report->gaps = watch_.gaps_;
        report->hours = hourSlots();
        for (const SpanFigures &b : blocks_) {
            // Intervals are listed only when the user asked for them; the steps always come from
            // the blocks.
            if (opts_.intervalS > 0 && wantIntervals_)
                report->intervals.push_back(b);
            report->steps.push_back(PlotStep{b.startMs, b.endMs, b.hasLevel, b.leqDb});
        }
    }
    void finish(int64_t endMs, Summary *out, ExposureFigures *exposure)
    {
        // runFigures and runExposure cover the whole run from startRange to endMs.
        session_.stop(endMs);
        out->span = session_.runFigures();
        *exposure = session_.runExposure();
    }
    bool wantIntervals_ = false;

private:
    static void blockClosed(const SpanFigures &b, void *self)
    {
        Pipeline *p = static_cast<Pipeline *>(self);
        // Keeps only blocks that start in the current day.
        if (b.startMs >= p->day_.startMs && b.startMs < p->day_.endMs)
            p->blocks_.push_back(b);
    }
    static void hourEnded(const HourFigures &h, void *self)
    {
        Pipeline *p = static_cast<Pipeline *>(self);
        if (h.startMs >= p->day_.startMs && h.startMs < p->day_.endMs)
            p->hours_[h.startMs] = h;
    }
    static void dayEnded(const DayFigures &d, void *self)
    {
        Pipeline *p = static_cast<Pipeline *>(self);
        if (d.date == p->day_.date) {
            p->periods_ = d;
            p->hasPeriods_ = true;
        }
    }
    // Every local hour of the day, 23 or 25 on a change of the clocks.
    std::vector<HourSlot> hourSlots() const
    {
        std::vector<HourSlot> slots;
        // Walks the zone's local hours; the last one is clipped at the day's end. heard is set
        // only for hours the session reported.
        for (int64_t t = day_.startMs; t < day_.endMs;) {
            const LocalHour h = zone_.hourAt(t);
            HourSlot s;
            s.startMs = h.startMs;
            s.endMs = std::min(h.endMs, day_.endMs);
            s.startLocal = zone_.format(h.startMs);
            const auto it = hours_.find(h.startMs);
            if (it != hours_.end()) {
                s.heard = true;
                s.span = it->second.span;
            }
            slots.push_back(s);
            t = s.endMs;
        }
        return slots;
    }

    MeasureOptions opts_;
    LocalZone zone_;
    std::vector<GapSpan> leaveOut_;
    size_t nextLeaveOut_ = 0;
    Acquisition acquisition_;
    MeasureSession session_;
    DayWatch watch_;
    std::unique_ptr<LevelHistory> history_;
    LocalDay day_;
    std::vector<SpanFigures> blocks_;
    std::map<int64_t, HourFigures> hours_;
    bool hasPeriods_ = false;
    DayFigures periods_;
    int64_t plotDoneMs_ = 0;
    std::vector<HistoryColumn> plot_;
};

// The local day of a date: the one holding its local noon.
LocalDay DayOfDate(const LocalZone &zone, int64_t utcMidnightMs)
{
    // Subtracting the offset at UTC noon gives roughly the UTC instant of local noon. With an
    // offset of +3600 s this is 11:00 UTC, which is 12:00 local. Noon lies far from either
    // midnight, so the lookup lands inside the intended local day.
    const int64_t noon = utcMidnightMs + HalfDayMs;
    return zone.dayAt(noon - int64_t(zone.offsetS(noon)) * 1000);
}

// The first and last dates of the folder's readings files.
bool FolderDates(const std::string &dir, std::string *first, std::string *last, std::string *error)
{
    DIR *d = opendir(dir.c_str());
    if (!d) {
        *error = "cannot read the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        int64_t ms;
        // 23 characters are "readings-" (9), the date (10) and ".csv" (4). Other names are
        // skipped.
        if (name.size() != 23 || name.compare(0, 9, "readings-") != 0 ||
            name.compare(19, 4, ".csv") != 0 || !ParseDate(name.substr(9, 10), &ms))
            continue;
        const std::string date = name.substr(9, 10);
        // YYYY-MM-DD strings sort in date order, so a string comparison finds the earliest and
        // latest. *first and *last must come in empty.
        if (first->empty() || date < *first)
            *first = date;
        if (last->empty() || date > *last)
            *last = date;
    }
    closedir(d);
    if (first->empty())
        *error = "no readings files (readings-YYYY-MM-DD.csv) in " + dir;
    return !first->empty();
}

// Energy sums of the days' periods give the range's; its Lden is the energy
// mean of the days' Lden.
void AddPeriods(DayFigures *range, const DayFigures &day, int *ldenDays, double *ldenEnergy)
{
    // Adds valid seconds and energy per period. Each day's Lden is added as its energy 10^(L/10).
    for (int p = 0; p < DayPeriods; p++) {
        range->period[p].validS += day.period[p].validS;
        range->period[p].energyPa2s += day.period[p].energyPa2s;
    }
    if (day.hasLden) {
        (*ldenDays)++;
        *ldenEnergy += std::pow(10.0, day.ldenDb / 10.0);
    }
}

// Leq is 10·log10(energy / valid seconds / reference pressure squared); a period with no valid
// seconds has no level. Two days with Lden 60 and 70 give a mean energy of 5.5e6, so the range's
// Lden is about 67.4 dB.
void FinishPeriods(DayFigures *range, int ldenDays, double ldenEnergy)
{
    for (PeriodFigures &p : range->period) {
        p.hasLevel = p.validS > 0.0;
        if (p.hasLevel)
            p.leqDb = 10.0 * std::log10(p.energyPa2s / p.validS / RefPressureSquaredPa2);
    }
    range->hasLden = ldenDays > 0;
    if (range->hasLden)
        range->ldenDb = 10.0 * std::log10(ldenEnergy / ldenDays);
}

// Spans are half-open: the start is inside, the end is not.
bool InSpans(const std::vector<GapSpan> &spans, int64_t t)
{
    for (const GapSpan &s : spans)
        if (t >= s.startMs && t < s.endMs)
            return true;
    return false;
}

} // namespace

// checks holds every calibration marker in input order. Drift compares the first and last of those
// that have a measured value, so it needs at least two.
Calibration CalibrationOf(const std::vector<Marker> &markers)
{
    Calibration c;
    for (const Marker &m : markers)
        if (m.kind == "calibration")
            c.checks.push_back(m);
    const Marker *first = nullptr, *last = nullptr;
    for (const Marker &m : c.checks)
        if (m.hasMeasured) {
            if (!first)
                first = &m;
            last = &m;
        }
    if (first && last != first) {
        // In tenths, as the meter shows them: 0.5 dB itself is no drift to flag.
        const long tenths =
            std::lround(last->measuredDb * 10) - std::lround(first->measuredDb * 10);
        c.hasDrift = true;
        c.driftDb = tenths / 10.0;
        // For example, 93.96 and 94.52 round to 940 and 945, so tenths is 5 and driftDb is 0.5. It
        // is flagged only when |tenths| exceeds the limit in tenths.
        c.flagged = std::labs(tenths) > std::lround(DriftLimitDb * 10);
    }
    return c;
}

bool Replay::run(const ReplayOptions &opts, RangeReport *range, std::string *error)
{
    LocalZone zone;
    if (!zone.find(opts.zone, error))
        return false;
    std::string from = opts.from, to = opts.to;
    // A missing --from takes the folder's first date, or --to if that is earlier. A missing --to
    // takes the last date, or --from if the last date is not later.
    if (from.empty() || to.empty()) {
        std::string first, last;
        if (!FolderDates(opts.dir, &first, &last, error))
            return false;
        if (from.empty())
            from = to.empty() || first < to ? first : to;
        if (to.empty())
            to = last > from ? last : from;
    }
    int64_t fromMs, toMs;
    // Parses from again only to name which of the two strings is wrong.
    if (!ParseDate(from, &fromMs) || !ParseDate(to, &toMs)) {
        *error = "dates are YYYY-MM-DD, not \"" + (ParseDate(from, &fromMs) ? to : from) + "\"";
        return false;
    }
    if (toMs < fromMs) {
        *error = "--to " + to + " is before --from " + from;
        return false;
    }
    // ParseDate gives UTC midnights, so stepping by DayMs visits each date once; each becomes the
    // local day holding its noon.
    std::vector<LocalDay> days;
    for (int64_t d = fromMs; d <= toMs; d += DayMs)
        days.push_back(DayOfDate(zone, d));
    const int64_t rangeStart = days.front().startMs, rangeEnd = days.back().endMs;
    // Rows from one rolling window before the range fill the window, so the first seconds of the
    // range have full windows.
    const int64_t preRoll = rangeStart - int64_t(RollingWindowS) * 1000;

    // Captures nothing, so it converts to the RowRefusedFn function pointer; self is this Replay.
    const auto refused = [](const std::string &where, const std::string &reason, void *self) {
        Replay *r = static_cast<Replay *>(self);
        if (r->onRefused)
            r->onRefused(where, reason);
    };
    std::vector<Marker> markers;
    // Reads markers from a day before the pre-roll, so a span that began earlier but reaches into
    // the range is still left out.
    ReadMarkers(opts.dir, preRoll - DayMs, rangeEnd, &markers, refused, this);
    std::vector<GapSpan> calibration, excluded;
    // Calibration spans are left out of both pipelines; exclude spans only from the residual one.
    for (const Marker &m : markers) {
        if (m.kind == "calibration")
            calibration.push_back(GapSpan{m.startMs, m.endMs});
        if (m.kind == "calibration" || m.kind == "exclude")
            excluded.push_back(GapSpan{m.startMs, m.endMs});
    }
    std::vector<GapSpan> excludeOnly;
    for (const Marker &m : markers)
        if (m.kind == "exclude")
            excludeOnly.push_back(GapSpan{m.startMs, m.endMs});

    MeasureOptions mo;
    // The session always gets an interval so the plot has steps; listing intervals depends on the
    // user's own value, through wantIntervals_.
    mo.intervalS = opts.intervalS > 0 ? opts.intervalS : DefaultPlotStepS;
    mo.hasLimit = opts.hasLimit;
    mo.limitDb = opts.limitDb;
    mo.rollingS = RollingWindowS;
    mo.periods.zone = zone.name();
    Pipeline full(mo, zone, calibration, true);
    full.wantIntervals_ = opts.intervalS > 0;
    std::unique_ptr<Pipeline> residual;
    if (opts.excludeMarked)
        residual.reset(new Pipeline(mo, zone, excluded, false));
    std::vector<Pipeline *> pipelines = {&full};
    if (residual)
        pipelines.push_back(residual.get());

    range->from = from;
    range->to = to;
    range->zone = zone.name();
    range->dir = opts.dir;
    range->startMs = rangeStart;
    range->endMs = rangeEnd;
    range->hasLimit = opts.hasLimit;
    range->limitDb = opts.limitDb;
    range->intervalS = opts.intervalS;
    range->days = int(days.size());
    range->hasResidual = bool(residual);
    for (const Marker &m : markers)
        if (m.startMs >= rangeStart && m.startMs < rangeEnd)
            range->markers.push_back(m);

    for (Pipeline *p : pipelines)
        p->begin(preRoll);
    bool started = false;
    size_t dayIndex = 0;
    bool halfTaken = false;
    uint64_t rowsTaken = 0;
    // Index 0 accumulates the full pipeline, index 1 the residual.
    Summary sums[2];
    DayFigures periodSums[2];
    int ldenDays[2] = {0, 0};
    double ldenEnergy[2] = {0.0, 0.0};
    bool failed = false;
    for (Pipeline *p : pipelines)
        p->setDay(days[0]);

    const auto endDay = [&]() {
        const LocalDay &d = days[dayIndex];
        const bool last = dayIndex + 1 == days.size();
        DayReport report;
        report.date = d.date;
        report.startMs = d.startMs;
        report.endMs = d.endMs;
        full.endDay(last, &report.full, &report);
        if (residual) {
            report.hasResidual = true;
            residual->endDay(last, &report.residual, nullptr);
        }
        // A local day can overlap two UTC days, so every events file touching it is read and rows
        // outside the day are dropped. For a zone at UTC+1 the day starts at 23:00 UTC of the
        // previous date.
        for (int64_t f = UtcDayOf(d.startMs); f < d.endMs; f += DayMs)
            ReadAlarms(opts.dir, f, &report.alarms, refused, this);
        report.alarms.erase(std::remove_if(report.alarms.begin(), report.alarms.end(),
                                           [&d](const AlarmRow &a) {
                                               return a.startMs < d.startMs || a.startMs >= d.endMs;
                                           }),
                            report.alarms.end());
        report.full.events = report.alarms.size();
        for (const AlarmRow &a : report.alarms)
            report.residual.events += !InSpans(excludeOnly, a.startMs);
        for (const Marker &m : markers)
            if (m.startMs >= d.startMs && m.startMs < d.endMs)
                report.markers.push_back(m);
        report.calibration = CalibrationOf(report.markers);
        range->daysWithData += report.full.span.readings > 0;
        for (int i = 0; i < int(pipelines.size()); i++) {
            const Summary &s = i == 0 ? report.full : report.residual;
            AddPeriods(&periodSums[i], s.periods, &ldenDays[i], &ldenEnergy[i]);
            sums[i].events += s.events;
            // Strict > keeps the earliest day among equal maxima.
            if (s.hasRolling && (!sums[i].hasRolling || s.maxRollingDb > sums[i].maxRollingDb)) {
                sums[i].hasRolling = true;
                sums[i].maxRollingDb = s.maxRollingDb;
                sums[i].maxRollingStartMs = s.maxRollingStartMs;
            }
        }
        if (onDay)
            onDay(report);
        dayIndex++;
        halfTaken = false;
        // The last day gets no setDay, so the pipelines keep its state for finish().
        if (!last)
            for (Pipeline *p : pipelines)
                p->setDay(days[dayIndex]);
    };
    // Everything due by t: the range's start, the plot's half days, the days' ends.
    const auto passTo = [&](int64_t t) {
        // Leave-out spans before the range start are applied first, then each session starts at
        // rangeStart. A failure stops the replay.
        if (!started && rangeStart <= t) {
            for (Pipeline *p : pipelines) {
                p->passTo(rangeStart);
                if (!p->startRange(rangeStart, error))
                    failed = true;
            }
            started = true;
        }
        // Loops so that several days can close at once when rows skip them, for example when a
        // day's file is missing. A day's half-way capture comes before its end.
        while (dayIndex < days.size()) {
            const LocalDay &d = days[dayIndex];
            const int64_t half = d.startMs + HalfDayMs;
            if (!halfTaken && half < d.endMs && half <= t) {
                full.takePlot(half);
                halfTaken = true;
            } else if (d.endMs <= t) {
                endDay();
            } else {
                break;
            }
        }
        for (Pipeline *p : pipelines)
            p->passTo(t);
    };

    std::vector<std::string> fields;
    // Starts at the UTC day of the pre-roll, so rows before the first local day reach the rolling
    // window.
    for (int64_t fileDay = UtcDayOf(preRoll); fileDay < rangeEnd && !failed; fileDay += DayMs) {
        CsvReader in;
        std::string readError;
        if (!in.open(DayFilePath(opts.dir, "readings", fileDay), &readError)) {
            if (!readError.empty())
                refused(in.path(), readError, this);
            continue; // a day without a file is a gap
        }
        ReadingsLayout layout;
        std::string reason;
        if (!in.next(&fields))
            continue;
        if (!layout.read(fields, &reason)) {
            refused(in.path() + ":1", reason, this);
            continue;
        }
        ReadingRow row;
        while (in.next(&fields) && !failed) {
            if (!layout.parse(fields, &row, &reason)) {
                refused(in.path() + ":" + std::to_string(in.line()), reason, this);
                continue;
            }
            // Rows outside [preRoll, rangeEnd) are skipped; they may sit in the first or last file
            // read.
            if (row.timeMs < preRoll || row.timeMs >= rangeEnd)
                continue;
            // Fires everything due before the row, so a day's end or a leave-out start takes
            // effect before the row is taken.
            passTo(row.timeMs);
            bool took = false;
            for (Pipeline *p : pipelines)
                took = p->take(row) || took;
            // Counts rows from the range start that some pipeline took, not counting gaps; it
            // decides the no-readings error below.
            rowsTaken += took && !row.gap && row.timeMs >= rangeStart;
        }
    }
    // Closes the days left open after the last row, up to the range end.
    if (!failed)
        passTo(rangeEnd);
    if (failed)
        return false;
    // The span and exposure come from the session. Events, rolling maxima and periods are replaced
    // by the sums over the days, with periods labelled "from/to".
    for (int i = 0; i < int(pipelines.size()); i++) {
        Summary &s = i == 0 ? range->full : range->residual;
        pipelines[i]->finish(rangeEnd, &s, i == 0 ? &range->exposure : &range->residualExposure);
        s.events = sums[i].events;
        s.hasRolling = sums[i].hasRolling;
        s.maxRollingDb = sums[i].maxRollingDb;
        s.maxRollingStartMs = sums[i].maxRollingStartMs;
        s.periods = periodSums[i];
        s.periods.date = from + "/" + to;
        s.periods.zone = zone.name();
        s.periods.startMs = rangeStart;
        s.periods.endMs = rangeEnd;
        FinishPeriods(&s.periods, ldenDays[i], ldenEnergy[i]);
    }
    // Tested after the days were already reported through onDay and the range filled in.
    if (rowsTaken == 0) {
        *error =
            "no readings in " + opts.dir + " from " + from + " to " + to + " (" + zone.name() + ")";
        return false;
    }
    return true;
}
