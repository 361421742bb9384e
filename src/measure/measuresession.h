// One measurement run: readings in, figures of UTC-aligned blocks and of the
// whole run out, and (when asked) the record folder's CSV files. A listener of
// the acquisition in the headless recorder and the window; no threads, no
// clock of its own: every call carries the UTC time in milliseconds.
#ifndef MEASURESESSION_H
#define MEASURESESSION_H

#include <cstdint>
#include <string>

#include "figures.h"
#include "heldlevel.h"
#include "levelstats.h"
#include "reading.h"
#include "readinglistener.h"
#include "recording.h"

struct AlarmEvent;

// Recorded rows reach the disk at most this often.
const int64_t SyncEveryMs = 1000;

typedef void (*BlockClosedFn)(const SpanFigures &block, void *user);

struct MeasureOptions {
    int intervalS = 60;    // 1..86400, blocks aligned to the UTC clock
    std::string recordDir; // empty: no recording to files
};

class MeasureSession : public ReadingListener {
public:
    // Starts the run at nowMs. With a record folder: creates it if missing
    // and checks it can be written; false with a clear message in *error
    // when not, or when the interval is out of range.
    bool start(const MeasureOptions &opts, int64_t nowMs, std::string *error);
    // Called for every closed block, in order (also the cut-short last one).
    void setBlockListener(BlockClosedFn fn, void *user);
    // Every reading, in arrival order; one stamped before the latest time
    // seen counts (and is written) at that time.
    void onReading(const Reading &r) override;
    // A gap row at once; the held level ends here.
    void onDeviceVanished(int64_t nowMs) override;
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
    void advanceTo(int64_t nowMs);
    void addPiece(const LevelPiece &p);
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
    LevelStats block_, closed_; // the open block; every closed block merged
    BlockClosedFn listener_ = nullptr;
    void *listenerUser_ = nullptr;

    bool spanRunning_ = false;
    int64_t spanStartMs_ = 0;
    LevelStats span_;

    // The held level, accounted into the open block (and the span) up to
    // lastMs_.
    HeldLevel held_;

    bool heardAny_ = false; // a message arrived since the start
    int64_t lastMessageMs_ = 0;
    bool gapWritten_ = false; // the current silence already has its gap row
    Reading latestLevel_, latestPeak_;
    bool hasLatestLevel_ = false, hasLatestPeak_ = false;

    Recording recording_;
    int64_t lastSyncMs_ = 0;
};

#endif
