/*
 * Splits a time-ordered stream of held-level pieces and readings into the local hours and days of
 * the configured zone. add and onReading feed the open hour's LevelStats. endHour folds the hour's
 * valid time and energy into the day's per-period sums, and endDay hands the day row to its
 * listener and clears those sums. Nothing is counted until configure has found a zone; a run
 * starts at the first piece or reading and lasts until finish.
 */
#include "periodlevels.h"

#include <algorithm>
#include <cmath>

#include "csvfile.h"

bool PeriodLevels::configure(const PeriodSettings &settings, std::string *error)
{
    // Any open run is dropped without reaching the listeners, even when the checks below fail; the
    // next piece or reading starts a new run.
    running_ = false;
    const int day = settings.dayStartH, evening = settings.eveningStartH,
              night = settings.nightStartH;
    // The last test rules out a day start of 0 with a night start of 24, which would leave the
    // night no hours.
    if (!(0 <= day && day < evening && evening < night && night <= 24 && night - day < 24)) {
        *error = "the day, evening and night must start at local hours 0 <= day < evening < "
                 "night <= 24 with a night of an hour or more, not " +
                 std::to_string(day) + ", " + std::to_string(evening) + ", " +
                 std::to_string(night);
        return false;
    }
    LocalZone zone;
    if (!zone.find(settings.zone, error))
        return false;
    // Assigned only after find succeeds, so a failed configure keeps the earlier zone.
    zone_ = zone;
    startH_[int(DayPeriod::Day)] = day;
    startH_[int(DayPeriod::Evening)] = evening;
    startH_[int(DayPeriod::Night)] = night;
    nominalH_[int(DayPeriod::Day)] = evening - day;
    nominalH_[int(DayPeriod::Evening)] = night - evening;
    // The night wraps past midnight: with 7, 19 and 23 it holds 24 - 23 + 7 = 8 hours, against 12
    // for the day and 4 for the evening.
    nominalH_[int(DayPeriod::Night)] = 24 - night + day;
    return true;
}

void PeriodLevels::setHourListener(HourEndedFn fn, void *user)
{
    hourListener_ = fn;
    hourUser_ = user;
}

void PeriodLevels::setDayListener(DayEndedFn fn, void *user)
{
    dayListener_ = fn;
    dayUser_ = user;
}

void PeriodLevels::add(const LevelPiece &p)
{
    if (!zone_.found())
        return;
    if (!running_)
        startRun(p.fromMs);
    // Each pass credits the part of the piece inside the open hour. When the piece reaches the
    // hour's end, the pass closes that hour, closes the day too if the hour's end is also the
    // day's, and opens the next hour there; a piece spanning three hours takes three passes.
    for (;;) {
        const int64_t from = std::max(p.fromMs, hour_.startMs);
        const int64_t to = std::min(p.toMs, hour_.endMs);
        // Gap pieces still move the hours on, but add nothing and do not mark the hour heard.
        if (to > from && p.kind != HeldKind::Gap) {
            hourHeard_ = true;
            if (p.kind == HeldKind::Valid)
                hourStats_.addLevel(p.tenths, to - from);
            else
                hourStats_.addOutOfRangeTime(to - from);
        }
        // A piece ending exactly at the hour's end does not break, so that hour closes at once.
        if (p.toMs < hour_.endMs)
            break;
        const int64_t end = hour_.endMs;
        endHour(end);
        if (end >= day_.endMs) {
            endDay(end);
            // dayAt at the old day's end gives the next local day.
            day_ = zone_.dayAt(end);
        }
        enterHour(end);
    }
    // Kept as the maximum so that a piece ending earlier never moves the time reached back.
    doneMs_ = std::max(doneMs_, p.toMs);
}

void PeriodLevels::onReading(const Reading &r)
{
    if (!zone_.found())
        return;
    if (!running_)
        startRun(r.timeMs);
    // Any reading, valid or not, marks the hour heard, so an hour holding only readings still
    // sends a row.
    hourHeard_ = true;
    if (r.quantity == Quantity::Level)
        hourStats_.countReading(r.flag == ReadingFlag::Under, r.flag == ReadingFlag::Over);
    else if (r.flag == ReadingFlag::Valid)
        hourStats_.addPeak(r.tenths);
}

HourFigures PeriodLevels::hourSoFar() const { return running_ ? hourRow(doneMs_) : HourFigures(); }

DayFigures PeriodLevels::daySoFar() const
{
    return running_ ? dayRow(doneMs_, true) : DayFigures();
}

void PeriodLevels::finish()
{
    if (!running_)
        return;
    // The hour closes first so its sums join the day before the day row is built.
    endHour(doneMs_);
    endDay(doneMs_);
    running_ = false;
}

void PeriodLevels::startRun(int64_t ms)
{
    running_ = true;
    // hourRow starts the first hour's span at runStartMs_, not at the hour's start.
    runStartMs_ = doneMs_ = ms;
    day_ = zone_.dayAt(ms);
    dayHeard_ = false;
    std::fill(periodValidMs_, periodValidMs_ + DayPeriods, 0);
    std::fill(periodEnergyPa2s_, periodEnergyPa2s_ + DayPeriods, 0.0);
    enterHour(ms);
}

void PeriodLevels::enterHour(int64_t ms)
{
    hour_ = zone_.hourAt(ms);
    hourStats_.clear();
    hourHeard_ = false;
}

void PeriodLevels::endHour(int64_t endMs)
{
    // An unheard hour sends no row and adds nothing to the day.
    if (!hourHeard_)
        return;
    const HourFigures h = hourRow(endMs);
    // The hour's local number picks the period; with the default hours, 23 is Night.
    const int p = int(periodOf(hour_.hour));
    periodValidMs_[p] += hourStats_.validMs();
    periodEnergyPa2s_[p] += h.span.energyPa2s;
    dayHeard_ = true;
    hourHeard_ = false;
    if (hourListener_)
        hourListener_(h, hourUser_);
}

void PeriodLevels::endDay(int64_t endMs)
{
    if (dayHeard_ && dayListener_)
        dayListener_(dayRow(endMs, false), dayUser_);
    dayHeard_ = false;
    std::fill(periodValidMs_, periodValidMs_ + DayPeriods, 0);
    std::fill(periodEnergyPa2s_, periodEnergyPa2s_ + DayPeriods, 0.0);
}

HourFigures PeriodLevels::hourRow(int64_t endMs) const
{
    HourFigures h;
    h.startMs = hour_.startMs;
    h.localStart = zone_.format(hour_.startMs);
    h.span = hourStats_.figures(std::max(hour_.startMs, runStartMs_), endMs);
    return h;
}

DayFigures PeriodLevels::dayRow(int64_t endMs, bool withOpenHour) const
{
    DayFigures d;
    d.date = day_.date;
    d.zone = zone_.name();
    d.startMs = day_.startMs;
    d.endMs = endMs;
    int64_t validMs[DayPeriods];
    double energy[DayPeriods];
    std::copy(periodValidMs_, periodValidMs_ + DayPeriods, validMs);
    std::copy(periodEnergyPa2s_, periodEnergyPa2s_ + DayPeriods, energy);
    if (withOpenHour && hourHeard_) {
        const int p = int(periodOf(hour_.hour));
        validMs[p] += hourStats_.validMs();
        // Working copies take the open hour's share, so daySoFar leaves the day's sums as they
        // are.
        energy[p] += hourStats_.figures(hour_.startMs, endMs).energyPa2s;
    }
    // Lden's penalties for the evening and the night, in dB.
    static const double penaltyDb[DayPeriods] = {0.0, 5.0, 10.0};
    double weighted = 0.0;
    d.hasLden = true;
    for (int p = 0; p < DayPeriods; p++) {
        PeriodFigures &f = d.period[p];
        f.validS = validMs[p] / 1000.0;
        f.energyPa2s = energy[p];
        f.hasLevel = validMs[p] > 0;
        if (f.hasLevel) {
            // Leq = 10 lg(E / T / p0²), with T the period's valid seconds.
            f.leqDb = 10.0 * std::log10(energy[p] / f.validS / RefPressureSquaredPa2);
            // Weighted by nominal hours, not by the time the period held. Ld 60, Le 55 and Ln 50
            // give 12·10^6 + 4·10^6 + 8·10^6 = 24·10^6, so Lden is 60 dB.
            weighted += nominalH_[p] * std::pow(10.0, (f.leqDb + penaltyDb[p]) / 10.0);
        }
        d.hasLden = d.hasLden && f.hasLevel;
    }
    if (d.hasLden)
        d.ldenDb = 10.0 * std::log10(weighted / 24.0);
    return d;
}

DayPeriod PeriodLevels::periodOf(int localHour) const
{
    // Hours before the day's start or from the night's start on fall to Night: 3 gives Night.
    if (localHour >= startH_[int(DayPeriod::Day)] && localHour < startH_[int(DayPeriod::Evening)])
        return DayPeriod::Day;
    if (localHour >= startH_[int(DayPeriod::Evening)] && localHour < startH_[int(DayPeriod::Night)])
        return DayPeriod::Evening;
    return DayPeriod::Night;
}

const char *HourCsvHeader() { return "start_local,start_utc,leq_db,lmax_db,valid_s,energy_pa2s"; }

std::string FormatHourCsvRow(const HourFigures &h)
{
    std::string row = CsvField(h.localStart);
    row += ',';
    row += FormatUtcMs(h.startMs);
    // AppendDbField writes its own leading comma; AppendFixed and AppendEnergy need one written
    // before them.
    AppendDbField(row, h.span.hasLevel, h.span.leqDb);
    AppendDbField(row, h.span.hasLevel, h.span.lmaxDb);
    row += ',';
    AppendFixed(row, h.span.validS, 3);
    row += ',';
    AppendEnergy(row, h.span.energyPa2s);
    return row;
}

const char *PeriodsCsvHeader()
{
    return "date,timezone,lday_db,levening_db,lnight_db,lden_db,day_s,evening_s,night_s";
}

std::string FormatPeriodsCsvRow(const DayFigures &d)
{
    std::string row = CsvField(d.date);
    row += ',';
    row += CsvField(d.zone);
    // The Leq columns run in DayPeriod order: day, evening, night.
    for (const PeriodFigures &p : d.period)
        AppendDbField(row, p.hasLevel, p.leqDb);
    AppendDbField(row, d.hasLden, d.ldenDb);
    for (const PeriodFigures &p : d.period) {
        row += ',';
        AppendFixed(row, p.validS, 3);
    }
    return row;
}
