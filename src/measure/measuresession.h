// One measurement run: readings in, figures of UTC-aligned blocks and of the
// whole run out, and (when asked) the record folder's CSV files. The one held
// level's pieces go to the blocks' (and the countdown span's) statistics and
// to the rolling level, the local hours and days, the run's exposure and,
// with a limit, the venue's block budget and the limit alarm that counts the
// alarms of each span. A listener of the acquisition in the headless recorder
// and the window; no threads, no clock of its own: every call carries the
// UTC time in milliseconds.
#ifndef MEASURESESSION_H
#define MEASURESESSION_H

#include <cstdint>
#include <string>

#include "alarm.h"
#include "exposure.h"
#include "figures.h"
#include "heldlevel.h"
#include "levelstats.h"
#include "periodlevels.h"
#include "reading.h"
#include "readinglistener.h"
#include "recording.h"
#include "rollinglevel.h"
#include "venuebudget.h"

// Recorded rows reach the disk at most this often.
const int64_t SyncEveryMs = 1000;

typedef void (*BlockClosedFn)(const SpanFigures &block, void *user);

struct MeasureOptions {
    int intervalS = 60;    // 1..86400, blocks aligned to the UTC clock
    std::string recordDir; // empty: no recording to files
    // The limit: each span's time above it and alarms (by the limit alarm's
    // rule on the watched value), and the venue's block budget. None unless
    // hasLimit.
    bool hasLimit = false;
    double limitDb = 85.0;     // 30.0..140.0, compared in tenths
    double hysteresisDb = 1.0; // 0.0..20.0
    int minDurationS = 1;      // 0..3600
    // What the alarm watches: the level, or the running interval's or the
    // rolling Leq as they stand at each whole UTC second.
    AlarmSource alarmSource = AlarmSource::Level;
    int rollingS = 900;    // the rolling level's window, 1..86400
    int venueBlockS = 900; // the venue limit's block, 1..86400
    // Local hours and days; a zone left empty is the system's, or UTC when
    // the system's cannot be told.
    PeriodSettings periods;
    ExposureSettings exposure;
};

// The valid level's held seconds and energy (Pa^2 s) of a run so far: for
// counters, which must never decrease while the run goes on.
struct EnergyTotals {
    double validS = 0.0;
    double energyPa2s = 0.0;
};

class MeasureSession : public ReadingListener {
public:
    // Starts the run at nowMs. With a record folder: creates it if missing
    // and checks it can be written; false with a clear message in *error
    // when not, when the interval or the rolling window is out of range, or
    // the zone or the periods' hours are refused.
    bool start(const MeasureOptions &opts, int64_t nowMs, std::string *error);
    // Called for every closed block, in order (also the cut-short last one).
    void setBlockListener(BlockClosedFn fn, void *user);
    // Called for every ended local hour and day with any reading, the ones
    // cut short by stop() included; while recording they are also rows of
    // the hours and periods files. An hour's row starts at its own start:
    // the run's, when the run started in it.
    void setHourListener(HourEndedFn fn, void *user);
    void setDayListener(DayEndedFn fn, void *user);
    // Called for every ended alarm of the limit (stop() ends one in
    // progress); recordAlarmEvent writes its row.
    void setAlarmListener(AlarmEndedFn fn, void *user);
    // The limit changed while the session runs: from nowMs on the alarm
    // watches the new one (ending an alarm in progress with the limit it
    // had), and the spans' time above it and the block budget follow it.
    void setLimit(const AlarmSettings &limit, int64_t nowMs);
    // Every reading, in arrival order; one stamped before the latest time
    // seen counts (and is written) at that time.
    void onReading(const Reading &r) override;
    // A gap row at once; the held level ends here.
    void onDeviceVanished(int64_t nowMs) override;
    // A break in the run: at lastMs a gap row, and the open block, hour and
    // day close there; from nowMs blocks align to the new time, the rolling
    // window and the venue's block start afresh. The run's start moves by the
    // step, so the run lasts the time measured.
    void onClockStepped(int64_t lastMs, int64_t nowMs) override;
    // Closes blocks whose end passed, writes the silence gap row once the
    // instrument has been silent more than HoldMs, syncs at most once a second.
    void poll(int64_t nowMs);
    void onAdvance(int64_t nowMs) override { poll(nowMs); }
    // The latest time poll must run next (block end, gap due, sync due).
    int64_t nextDeadlineMs() const;
    // Closes the cut-short block, writes it, final sync.
    void stop(int64_t nowMs);

    // Recording switched on in a running session: the run's figures go on,
    // rows from nowMs on go to dir. False with the reason in *error when the
    // folder cannot be written or the session is not running.
    bool startRecording(const std::string &dir, int64_t nowMs, std::string *error);
    // Recording switched off: the files are synced and closed, the run goes on.
    void stopRecording();

    // The whole run up to the latest time seen (after stop: the whole run).
    SpanFigures runFigures() const;
    // The run's valid time and energy up to the latest time seen: the closed
    // blocks' energies summed, plus the open block's, so neither ever
    // decreases, not even when a block closes (which runFigures' merged sum
    // could, by a rounding).
    EnergyTotals runEnergy() const;
    // The exposure over the run up to the latest time seen.
    ExposureFigures runExposure() const { return exposure_.figures(); }
    // The rolling level at the latest whole second seen.
    const RollingFigures &rollingFigures() const { return rolling_.latest(); }
    // The venue's block budget at the latest time seen; nothing allowed or
    // projected without a limit.
    BudgetFigures budgetFigures() const;
    // The local day so far (its periods' levels and Lden up to the latest
    // time seen).
    DayFigures daySoFar() const { return periods_.daySoFar(); }
    // The limit alarm: whether one is in progress, and its figures so far.
    const LimitAlarm &alarm() const { return alarm_; }
    // The open block from its start up to the latest time seen (poll first
    // for figures up to now): the running interval's figures so far.
    SpanFigures blockFigures() const;
    bool recording() const { return recording_.active(); }
    // Why recording stopped ("" when it did not).
    const std::string &recordError() const { return recording_.error(); }

    // A span of its own within the run (the countdown's measurement), fed
    // exactly as the blocks are. startSpan starts it afresh at nowMs; stop()
    // and a vanished device do not end it (its silence lowers its coverage),
    // start() drops it.
    void startSpan(int64_t nowMs);
    bool spanRunning() const { return spanRunning_; }
    // The span from its start up to the latest time seen; meaningful while
    // spanRunning().
    SpanFigures spanFigures() const;
    // Ends the span at nowMs and returns its figures; while recording, also
    // one row of the measurements file. Empty figures when none was running.
    SpanFigures endSpan(int64_t nowMs);

    // An ended alarm: one row of the events file while recording; false
    // (nothing written) when not recording, or when the write stopped it.
    bool recordAlarmEvent(const AlarmEvent &e);

    // The latest level and peak readings; false while there is none. A live
    // display shows the level as current while levelHeld(nowMs).
    bool latestLevel(Reading *out) const;
    bool latestPeak(Reading *out) const;
    bool levelHeld(int64_t nowMs) const;

private:
    static void alarmStarted(const AlarmEvent &e, void *self);
    static void alarmEnded(const AlarmEvent &e, void *self);
    static void hourEnded(const HourFigures &h, void *self);
    static void dayEnded(const DayFigures &d, void *self);
    bool configureFigures(const MeasureOptions &opts, int64_t nowMs, std::string *error);
    void advanceTo(int64_t nowMs);
    void advanceHeld(int64_t toMs);
    void addPiece(const LevelPiece &p);
    void addPart(const LevelPiece &p);
    // A whole UTC second passed: the alarm's watched Leq as it stands then.
    void secondPassed(const RollingFigures &rolling);
    // The span's statistics' figures with the limit's, the alarms counted
    // and the rolling level now.
    SpanFigures spanOf(const LevelStats &st, int64_t startMs, int64_t endMs, uint64_t events) const;
    void closeBlock(int64_t endMs);
    void writeSilenceGap();
    // Applies `add` to the open block's statistics and, while it runs, the span's.
    template <class Add>
    void feed(Add &&add)
    {
        add(block_);
        if (spanRunning_)
            add(span_);
    }

    MeasureOptions opts_;
    bool running_ = false;
    int64_t runStartMs_ = 0, lastMs_ = 0;
    int64_t blockStartMs_ = 0, blockEndMs_ = 0;
    LevelStats block_, closed_;     // the open block; every closed block merged
    double closedEnergyPa2s_ = 0.0; // the closed blocks' energies summed
    BlockClosedFn listener_ = nullptr;
    void *listenerUser_ = nullptr;

    bool spanRunning_ = false;
    int64_t spanStartMs_ = 0;
    LevelStats span_;

    // The held level, accounted into the open block (and the span) and the
    // figures below up to lastMs_; the alarm holds its own by the same rule
    // and is passed the same times. The session's alarm is the run's one
    // alarm: its events are the spans' counts and the events file's rows.
    HeldLevel held_;
    RollingLevel rolling_;
    VenueBudget budget_;
    PeriodLevels periods_;
    Exposure exposure_;
    LimitAlarm alarm_;
    // Alarms confirmed in the open block, in the closed ones, in the span.
    uint64_t blockEvents_ = 0, closedEvents_ = 0, spanEvents_ = 0;
    HourEndedFn hourListener_ = nullptr;
    void *hourUser_ = nullptr;
    DayEndedFn dayListener_ = nullptr;
    void *dayUser_ = nullptr;
    AlarmEndedFn alarmListener_ = nullptr;
    void *alarmUser_ = nullptr;

    bool heardAny_ = false; // a message arrived since the start
    int64_t lastMessageMs_ = 0;
    bool gapWritten_ = false; // the current silence already has its gap row
    Reading latestLevel_, latestPeak_;
    bool hasLatestLevel_ = false, hasLatestPeak_ = false;

    Recording recording_;
    int64_t lastSyncMs_ = 0;
};

#endif
