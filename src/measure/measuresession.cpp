#include "measuresession.h"

#include <algorithm>
#include <climits>

#include "blockclock.h"

bool MeasureSession::start(const MeasureOptions &opts, int64_t nowMs, std::string *error)
{
    recording_.close();
    block_.clear();
    closed_.clear();
    heardAny_ = gapWritten_ = hasLatestLevel_ = hasLatestPeak_ = running_ = false;
    spanRunning_ = false;
    if (opts.intervalS < MinIntervalS || opts.intervalS > MaxIntervalS) {
        *error = "the interval must be 1 to 86400 seconds, not " + std::to_string(opts.intervalS);
        return false;
    }
    opts_ = opts;
    if (!opts.recordDir.empty() && !recording_.open(opts.recordDir, nowMs, error))
        return false;
    running_ = true;
    runStartMs_ = lastMs_ = blockStartMs_ = lastSyncMs_ = nowMs;
    held_.restart(nowMs);
    blockEndMs_ = NextBlockEndMs(nowMs, opts.intervalS);
    return true;
}

void MeasureSession::setBlockListener(BlockClosedFn fn, void *user)
{
    listener_ = fn;
    listenerUser_ = user;
}

void MeasureSession::onReading(const Reading &reading)
{
    if (!running_)
        return;
    advanceTo(reading.timeMs);
    Reading r = reading; // stamped before the latest time seen: counts then
    r.timeMs = lastMs_;
    heardAny_ = true;
    gapWritten_ = false;
    lastMessageMs_ = lastMs_;
    if (r.quantity == Quantity::Level) {
        feed([&r](LevelStats &st) {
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
    if (recording_.active())
        recording_.writeReading(r);
}

void MeasureSession::onDeviceVanished(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    held_.drop();
    if (!gapWritten_ && recording_.active())
        recording_.writeGap(lastMs_);
    gapWritten_ = true;
}

void MeasureSession::poll(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    // The rows of the messages since the last poll go out together.
    if (recording_.active())
        recording_.flush();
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
    if (heardAny_ && !gapWritten_ && lastMessageMs_ + HoldMs + 1 < due)
        due = lastMessageMs_ + HoldMs + 1;
    if (recording_.active() && recording_.dirty() && lastSyncMs_ + SyncEveryMs < due)
        due = lastSyncMs_ + SyncEveryMs;
    return due;
}

void MeasureSession::stop(int64_t nowMs)
{
    if (!running_)
        return;
    advanceTo(nowMs);
    if (lastMs_ > blockStartMs_)
        closeBlock(lastMs_);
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
    if (!recording_.open(dir, lastMs_, error))
        return false;
    opts_.recordDir = dir;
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
    LevelStats all = closed_;
    all.merge(block_);
    return all.figures(runStartMs_, lastMs_);
}

SpanFigures MeasureSession::blockFigures() const { return block_.figures(blockStartMs_, lastMs_); }

void MeasureSession::startSpan(int64_t nowMs)
{
    // The time up to nowMs goes to the blocks alone: the span takes only the
    // held level's part after its start.
    if (running_)
        advanceTo(nowMs);
    span_.clear();
    spanRunning_ = true;
    spanStartMs_ = running_ ? lastMs_ : nowMs;
}

SpanFigures MeasureSession::spanFigures() const
{
    return span_.figures(spanStartMs_, std::max(spanStartMs_, lastMs_));
}

SpanFigures MeasureSession::endSpan(int64_t nowMs)
{
    if (!spanRunning_)
        return SpanFigures();
    if (running_)
        advanceTo(nowMs);
    // A stopped run measures no more, but the span still lasts until nowMs.
    const int64_t endMs = std::max(spanStartMs_, running_ ? lastMs_ : nowMs);
    const SpanFigures f = span_.figures(spanStartMs_, endMs);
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
    const auto add = [this](const LevelPiece &p) { addPiece(p); };
    while (blockEndMs_ <= lastMs_) {
        held_.advance(blockEndMs_, add);
        closeBlock(blockEndMs_);
    }
    held_.advance(lastMs_, add);
    if (heardAny_ && !gapWritten_ && lastMs_ - lastMessageMs_ > HoldMs)
        writeSilenceGap();
}

void MeasureSession::addPiece(const LevelPiece &p)
{
    const int64_t ms = p.toMs - p.fromMs;
    if (p.kind == HeldKind::Valid)
        feed([&p, ms](LevelStats &st) { st.addLevel(p.tenths, ms); });
    else if (p.kind == HeldKind::OutOfRange)
        feed([ms](LevelStats &st) { st.addOutOfRangeTime(ms); });
}

void MeasureSession::closeBlock(int64_t endMs)
{
    const SpanFigures f = block_.figures(blockStartMs_, endMs);
    closed_.merge(block_);
    block_.clear();
    blockStartMs_ = endMs;
    blockEndMs_ = NextBlockEndMs(endMs, opts_.intervalS);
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
