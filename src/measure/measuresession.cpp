/*
 * Drives one measurement run from timestamped calls. Each call first moves lastMs_ forward through
 * advanceTo, which closes every UTC block whose end has passed. It also feeds the held level's
 * pieces, cut at whole seconds, into the block and span statistics, the rolling level, local
 * periods, exposure, budget and alarm. Readings then update counts and the latest values.
 * Listeners registered with this object receive closed blocks, hours, days and ended alarms, and
 * the matching rows go to the recording when it is active. Most calls do nothing until start
 * succeeds, and stop closes the cut-short block before closing the files.
 */
#include "measuresession.h"

#include <algorithm>
#include <climits>

#include "blockclock.h"

namespace {

// enabled follows hasLimit, so a session without a limit configures a disabled alarm.
AlarmSettings AlarmSettingsOf(const MeasureOptions &opts)
{
    AlarmSettings alarm;
    alarm.enabled = opts.hasLimit;
    alarm.limitDb = opts.limitDb;
    alarm.source = opts.alarmSource;
    alarm.hysteresisDb = opts.hysteresisDb;
    alarm.minDurationS = opts.minDurationS;
    return alarm;
}

} // namespace

bool MeasureSession::start(const MeasureOptions &opts, int64_t nowMs, std::string *error)
{
    // Everything is reset before validation, so a failed start leaves the session stopped, with no
    // files open and no span left from an earlier run.
    recording_.close();
    block_.clear();
    closed_.clear();
    closedEnergyPa2s_ = 0.0;
    heardAny_ = gapWritten_ = hasLatestLevel_ = hasLatestPeak_ = running_ = false;
    spanRunning_ = false;
    blockEvents_ = closedEvents_ = spanEvents_ = 0;
    if (opts.intervalS < MinIntervalS || opts.intervalS > MaxIntervalS) {
        *error = "the interval must be 1 to 86400 seconds, not " + std::to_string(opts.intervalS);
        return false;
    }
    if (!configureFigures(opts, nowMs, error))
        return false;
    opts_ = opts;
    if (!opts.recordDir.empty() && !recording_.open(opts.recordDir, nowMs, error))
        return false;
    running_ = true;
    // All clocks start at nowMs, and the first block runs only to the next end NextBlockEndMs
    // gives.
    runStartMs_ = lastMs_ = blockStartMs_ = lastSyncMs_ = nowMs;
    held_.restart(nowMs);
    blockEndMs_ = NextBlockEndMs(nowMs, opts.intervalS);
    return true;
}

bool MeasureSession::configureFigures(const MeasureOptions &opts, int64_t nowMs, std::string *error)
{
    const int windows[] = {opts.rollingS, opts.venueBlockS};
    for (int w : windows)
        if (w < MinIntervalS || w > MaxIntervalS) {
            *error = "the rolling window and the venue's block must be 1 to 86400 seconds, not " +
                     std::to_string(w);
            return false;
        }
    PeriodSettings periods = opts.periods;
    std::string unknown;
    // A throwaway zone probes the system's zone, and its error text is discarded. UTC stands in
    // when the system's zone cannot be told, so periods_.configure does not refuse the run for it.
    if (periods.zone.empty() && !LocalZone().find("", &unknown))
        periods.zone = "UTC";
    if (!periods_.configure(periods, error))
        return false;
    // The listeners hold this object's address, so the session must stay at one place in memory
    // while it runs.
    periods_.setHourListener(hourEnded, this);
    periods_.setDayListener(dayEnded, this);
    rolling_ = RollingLevel(opts.rollingS);
    budget_ = VenueBudget(VenueLimit{opts.limitDb, opts.venueBlockS});
    exposure_ = Exposure(opts.exposure);
    // Replaced before the listeners are set and configure is called, so a restart drops the
    // previous alarm's state.
    alarm_ = LimitAlarm();
    alarm_.setStartedListener(alarmStarted, this);
    alarm_.setEndedListener(alarmEnded, this);
    alarm_.configure(AlarmSettingsOf(opts), nowMs);
    return true;
}

void MeasureSession::setLimit(const AlarmSettings &limit, int64_t nowMs)
{
    // Advancing first judges the time up to nowMs under the old limit.
    if (running_)
        advanceTo(nowMs);
    opts_.hasLimit = limit.enabled;
    opts_.limitDb = limit.limitDb;
    opts_.hysteresisDb = limit.hysteresisDb;
    opts_.minDurationS = limit.minDurationS;
    opts_.alarmSource = limit.source;
    alarm_.configure(limit, running_ ? lastMs_ : nowMs);
    budget_.setLimitDb(limit.limitDb);
}

void MeasureSession::setBlockListener(BlockClosedFn fn, void *user)
{
    listener_ = fn;
    listenerUser_ = user;
}

void MeasureSession::setHourListener(HourEndedFn fn, void *user)
{
    hourListener_ = fn;
    hourUser_ = user;
}

void MeasureSession::setDayListener(DayEndedFn fn, void *user)
{
    dayListener_ = fn;
    dayUser_ = user;
}

void MeasureSession::setAlarmListener(AlarmEndedFn fn, void *user)
{
    alarmListener_ = fn;
    alarmUser_ = user;
}

// An alarm counts in the open block, where it started unless it started
// less than the minimum duration before the block's end (that block's row is
// written); in the span when it started there.
void MeasureSession::alarmStarted(const AlarmEvent &e, void *self)
{
    MeasureSession *s = static_cast<MeasureSession *>(self);
    s->blockEvents_++;
    // The span counts only alarms that started at or after the span's start.
    if (s->spanRunning_ && e.startMs >= s->spanStartMs_)
        s->spanEvents_++;
}

void MeasureSession::alarmEnded(const AlarmEvent &e, void *self)
{
    MeasureSession *s = static_cast<MeasureSession *>(self);
    if (s->alarmListener_)
        s->alarmListener_(e, s->alarmUser_);
}

void MeasureSession::hourEnded(const HourFigures &h, void *self)
{
    MeasureSession *s = static_cast<MeasureSession *>(self);
    HourFigures row = h;
    // An hour the run started in is reported from the run's start, with its local time formatted
    // again.
    if (row.span.startMs != row.startMs) { // the run started in the hour
        row.startMs = row.span.startMs;
        row.localStart = s->periods_.zone().format(row.startMs);
    }
    if (s->recording_.active())
        s->recording_.writeHour(row);
    if (s->hourListener_)
        s->hourListener_(row, s->hourUser_);
}

void MeasureSession::dayEnded(const DayFigures &d, void *self)
{
    MeasureSession *s = static_cast<MeasureSession *>(self);
    if (s->recording_.active())
        s->recording_.writePeriods(d);
    if (s->dayListener_)
        s->dayListener_(d, s->dayUser_);
}

void MeasureSession::onReading(const Reading &reading)
{
    if (!running_)
        return;
    advanceTo(reading.timeMs);
    Reading r = reading; // stamped before the latest time seen: counts then
    // After advanceTo, lastMs_ is at least the reading's time. A reading stamped 900 when lastMs_
    // is 1500 counts, and is written, at 1500.
    r.timeMs = lastMs_;
    heardAny_ = true;
    // A reading ends the silence, so the next silence can write its own gap row.
    gapWritten_ = false;
    lastMessageMs_ = lastMs_;
    if (r.quantity == Quantity::Level) {
        feed([&r](LevelStats &st) {
            // Every level reading is counted, valid or not. A valid one is added with zero
            // duration, since its time arrives later as held pieces.
            st.countReading(r.flag == ReadingFlag::Under, r.flag == ReadingFlag::Over);
        });
        held_.take(r);
        if (r.flag == ReadingFlag::Valid)
            feed([&r](LevelStats &st) { st.addLevel(r.tenths, 0); });
        latestLevel_ = r;
        hasLatestLevel_ = true;
    } else {
        if (r.flag == ReadingFlag::Valid)
            feed([&r](LevelStats &st) { st.addPeak(r.tenths); });
        latestPeak_ = r;
        hasLatestPeak_ = true;
    }
    // The local periods and the alarm see the reading after the statistics have taken it.
    periods_.onReading(r);
    alarm_.onReading(r);
    if (recording_.active())
        recording_.writeReading(r);
}

void MeasureSession::onDeviceVanished(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    // Dropping the held level stops any more time being credited after the device vanished.
    held_.drop();
    alarm_.onDeviceVanished(lastMs_);
    // gapWritten_ gives each silence one gap row, whether it came from a vanished device or from a
    // timeout.
    if (!gapWritten_ && recording_.active())
        recording_.writeGap(lastMs_);
    gapWritten_ = true;
}

void MeasureSession::onClockStepped(int64_t lastMs, int64_t nowMs)
{
    if (!running_)
        return;
    onDeviceVanished(lastMs);
    alarm_.onClockStepped(lastMs_, nowMs);
    periods_.finish();
    // A block with no time since its start is not closed, so no empty row is written.
    if (lastMs_ > blockStartMs_)
        closeBlock(lastMs_);
    // The time between the two clocks never passed.
    const int64_t stepMs = nowMs - lastMs_;
    runStartMs_ += stepMs;
    if (spanRunning_)
        spanStartMs_ += stepMs;
    lastMs_ = blockStartMs_ = lastSyncMs_ = nowMs;
    blockEndMs_ = NextBlockEndMs(nowMs, opts_.intervalS);
    held_.restart(nowMs);
    // The rolling window and the venue's block restart empty rather than being shifted by the
    // step.
    rolling_.clear();
    budget_ = VenueBudget(VenueLimit{opts_.limitDb, opts_.venueBlockS});
}

void MeasureSession::poll(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    // The rows of the messages since the last poll go out together.
    if (recording_.active())
        recording_.flush();
    // A sync happens at most once per SyncEveryMs of session time.
    if (recording_.active() && lastMs_ - lastSyncMs_ >= SyncEveryMs) {
        recording_.sync();
        lastSyncMs_ = lastMs_;
    }
}

int64_t MeasureSession::nextDeadlineMs() const
{
    if (!running_)
        return INT64_MAX;
    int64_t due = blockEndMs_;
    // The +1 matches advanceTo's strict test: the gap is due at the first millisecond past HoldMs
    // of silence.
    if (heardAny_ && !gapWritten_ && lastMessageMs_ + HoldMs + 1 < due)
        due = lastMessageMs_ + HoldMs + 1;
    // A sync deadline counts only while there are unsynced rows.
    if (recording_.active() && recording_.dirty() && lastSyncMs_ + SyncEveryMs < due)
        due = lastSyncMs_ + SyncEveryMs;
    return due;
}

void MeasureSession::stop(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    // The alarm and the local hour and day end first, so that their rows
    // still go to the open files.
    alarm_.stop(lastMs_);
    periods_.finish();
    // A zero-length final block is not written.
    if (lastMs_ > blockStartMs_)
        closeBlock(lastMs_);
    // The files close after the last block's row, and running_ going false makes the later feeding
    // calls return early. An open span stays running.
    recording_.close();
    running_ = false;
}

bool MeasureSession::startRecording(const std::string &dir, int64_t nowMs, std::string *error)
{
    if (!running_) {
        *error = "cannot record in " + dir + ": no measurement is running";
        return false;
    }
    advanceTo(nowMs);
    // The files open at lastMs_, which can be later than nowMs after the clock stepped back.
    if (!recording_.open(dir, lastMs_, error))
        return false;
    opts_.recordDir = dir;
    // The sync timer starts from the opening.
    lastSyncMs_ = lastMs_;
    return true;
}

void MeasureSession::stopRecording()
{
    recording_.close();
    opts_.recordDir.clear();
}

SpanFigures MeasureSession::runFigures() const
{
    // A copy, so closed_ stays unchanged while the open block is merged in.
    LevelStats all = closed_;
    all.merge(block_);
    return spanOf(all, runStartMs_, lastMs_, closedEvents_ + blockEvents_);
}

EnergyTotals MeasureSession::runEnergy() const
{
    EnergyTotals totals;
    totals.validS = (closed_.validMs() + block_.validMs()) / 1000.0;
    totals.energyPa2s = closedEnergyPa2s_ + block_.energyPa2s();
    return totals;
}

SpanFigures MeasureSession::blockFigures() const
{
    return spanOf(block_, blockStartMs_, lastMs_, blockEvents_);
}

BudgetFigures MeasureSession::budgetFigures() const
{
    // Without a limit the figures stay default.
    return opts_.hasLimit ? budget_.figures(rolling_.latest()) : BudgetFigures();
}

SpanFigures MeasureSession::spanOf(const LevelStats &st, int64_t startMs, int64_t endMs,
                                   uint64_t events) const
{
    // The limit is passed in tenths, and only when the session has one.
    SpanFigures f = opts_.hasLimit ? st.figures(startMs, endMs, LimitTenths(opts_.limitDb))
                                   : st.figures(startMs, endMs);
    f.events = events;
    const RollingFigures &rolling = rolling_.latest();
    f.hasRolling = rolling.hasLevel;
    f.rollingLeqDb = rolling.leqDb;
    return f;
}

void MeasureSession::startSpan(int64_t nowMs)
{
    // The time up to nowMs goes to the blocks alone: the span takes only the
    // held level's part after its start.
    if (running_)
        advanceTo(nowMs);
    span_.clear();
    spanEvents_ = 0;
    spanRunning_ = true;
    spanStartMs_ = running_ ? lastMs_ : nowMs;
}

SpanFigures MeasureSession::spanFigures() const
{
    // max keeps the end from falling before the start when the span started at a nowMs later than
    // lastMs_.
    return spanOf(span_, spanStartMs_, std::max(spanStartMs_, lastMs_), spanEvents_);
}

SpanFigures MeasureSession::endSpan(int64_t nowMs)
{
    if (!spanRunning_)
        return SpanFigures();
    if (running_)
        advanceTo(nowMs);
    // A stopped run measures no more, but the span still lasts until nowMs.
    const int64_t endMs = std::max(spanStartMs_, running_ ? lastMs_ : nowMs);
    const SpanFigures f = spanOf(span_, spanStartMs_, endMs, spanEvents_);
    spanRunning_ = false;
    if (recording_.active())
        recording_.writeMeasurement(f);
    return f;
}

bool MeasureSession::recordAlarmEvent(const AlarmEvent &e) { return recording_.writeEvent(e); }

bool MeasureSession::latestLevel(Reading *out) const
{
    if (hasLatestLevel_)
        *out = latestLevel_;
    return hasLatestLevel_;
}

bool MeasureSession::latestPeak(Reading *out) const
{
    if (hasLatestPeak_)
        *out = latestPeak_;
    return hasLatestPeak_;
}

bool MeasureSession::levelHeld(int64_t nowMs) const { return held_.holdsAt(nowMs); }

void MeasureSession::advanceTo(int64_t nowMs)
{
    // The wall clock may be stepped back: time then stands still until it
    // has caught up, so no span ever runs backwards.
    if (nowMs > lastMs_)
        lastMs_ = nowMs;
    // Each block end already passed first gets the held level up to that end, then closes. If 185
    // s pass with a 60 s interval, the loop closes three blocks.
    while (blockEndMs_ <= lastMs_) {
        advanceHeld(blockEndMs_);
        closeBlock(blockEndMs_);
    }
    advanceHeld(lastMs_);
    if (heardAny_ && !gapWritten_ && lastMs_ - lastMessageMs_ > HoldMs)
        writeSilenceGap();
}

void MeasureSession::advanceHeld(int64_t toMs)
{
    // held_ hands out the pieces up to toMs, and each one goes through addPiece.
    held_.advance(toMs, [this](const LevelPiece &p) { addPiece(p); });
    // Fed also without a limit, so that a limit set later finds the held level.
    alarm_.advance(toMs);
}

// Pieces are taken in parts that end at the latest at a whole second, so
// that the open block's Leq at each second covers the time up to it exactly.
void MeasureSession::addPiece(const LevelPiece &p)
{
    LevelPiece part = p;
    do {
        // Example: a piece from 1500 to 3200 becomes the parts 1500-2000, 2000-3000 and 3000-3200.
        // Because this is a do-while, an empty piece still passes one empty part.
        part.toMs = std::min(p.toMs, (part.fromMs / 1000 + 1) * 1000);
        addPart(part);
        part.fromMs = part.toMs;
    } while (part.fromMs < p.toMs);
}

void MeasureSession::addPart(const LevelPiece &p)
{
    const int64_t ms = p.toMs - p.fromMs;
    // Valid time adds the level weighted by its milliseconds, and out-of-range time is counted on
    // its own. Any other kind adds to neither, but it still reaches the rolling level, periods,
    // exposure and budget below.
    if (p.kind == HeldKind::Valid)
        feed([&p, ms](LevelStats &st) { st.addLevel(p.tenths, ms); });
    else if (p.kind == HeldKind::OutOfRange)
        feed([ms](LevelStats &st) { st.addOutOfRangeTime(ms); });
    // secondPassed is passed to rolling_ as the callback that takes its figures.
    rolling_.add(p, [this](const RollingFigures &rolling) { secondPassed(rolling); });
    periods_.add(p);
    exposure_.add(p);
    budget_.add(p);
}

// The Leq sources are compared as they stand at each whole second: the same
// figures whatever pace the readings come at.
void MeasureSession::secondPassed(const RollingFigures &rolling)
{
    // Without a limit no Leq is compared.
    if (!opts_.hasLimit)
        return;
    // With AlarmSource::Level neither branch runs: the alarm works from the readings and times
    // passed to it in onReading and advanceHeld.
    if (opts_.alarmSource == AlarmSource::RollingLeq) {
        alarm_.onLeq(rolling.atMs, rolling.hasLevel, rolling.leqDb);
    } else if (opts_.alarmSource == AlarmSource::IntervalLeq) {
        // The open block's Leq from its start up to this second.
        const SpanFigures block = block_.figures(blockStartMs_, rolling.atMs);
        alarm_.onLeq(rolling.atMs, block.hasLevel, block.leqDb);
    }
}

void MeasureSession::closeBlock(int64_t endMs)
{
    // The figures are taken before the block is merged and cleared.
    const SpanFigures f = spanOf(block_, blockStartMs_, endMs, blockEvents_);
    // The energy is summed from each block's figures rather than read from the merged closed_, so
    // runEnergy never decreases.
    closedEnergyPa2s_ += f.energyPa2s;
    closed_.merge(block_);
    block_.clear();
    closedEvents_ += blockEvents_;
    blockEvents_ = 0;
    // Each block starts exactly where the last one ended, so blocks are contiguous.
    blockStartMs_ = endMs;
    blockEndMs_ = NextBlockEndMs(endMs, opts_.intervalS);
    // The row is written before the listener hears of the block.
    if (recording_.active())
        recording_.writeInterval(f);
    if (listener_)
        listener_(f, listenerUser_);
}

void MeasureSession::writeSilenceGap()
{
    // Stamped when the silence became a gap: the held level ended there.
    if (recording_.active())
        recording_.writeGap(lastMessageMs_ + HoldMs);
    gapWritten_ = true;
}
