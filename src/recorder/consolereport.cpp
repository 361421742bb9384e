/*
 * Implements the recorder listener for a terminal. onStart, onBlock and onRunEnd go through row to
 * out_ as the CSV header and rows. Notices about the device, clock steps, a stopped recording and
 * the exposure are printed to err_, and each is flushed at once.
 */
#include "consolereport.h"

void ConsoleReport::row(const std::string &text)
{
    // With out_ null the header and rows are dropped, but the err_ notices still print because
    // they never pass through row.
    if (!out_)
        return;
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ConsoleReport::onStart(int64_t) { row(IntervalCsvHeader()); }

void ConsoleReport::onBlock(const SpanFigures &block) { row(FormatIntervalCsvRow(block)); }

void ConsoleReport::onDevice(bool present, int64_t nowMs)
{
    if (present)
        std::fprintf(err_, "orvel-log: %s is back at %s\n", device_.c_str(),
                     FormatUtcMs(nowMs).c_str());
    else
        std::fprintf(err_, "orvel-log: %s vanished at %s; looking for it once a second\n",
                     device_.c_str(), FormatUtcMs(nowMs).c_str());
    std::fflush(err_);
}

void ConsoleReport::onClockStep(int64_t lastMs, int64_t nowMs, int64_t stepMs)
{
    // %+.3f keeps the step's sign, e.g. -1.500 s for a clock set back.
    std::fprintf(err_,
                 "orvel-log: the clock stepped by %+.3f s after %s; the interval closed there, "
                 "the next ones align to %s\n",
                 stepMs / 1000.0, FormatUtcMs(lastMs).c_str(), FormatUtcMs(nowMs).c_str());
    std::fflush(err_);
}

void ConsoleReport::onRecordingStopped(const std::string &why)
{
    std::fprintf(err_, "orvel-log: recording to files stopped: %s; reading goes on\n", why.c_str());
    std::fflush(err_);
}

void ConsoleReport::onRunEnd(const SpanFigures &run) { row(FormatIntervalCsvRow(run)); }

void ConsoleReport::onExposure(const ExposureFigures &exposure)
{
    std::fprintf(err_, "orvel-log: %s\n", FormatExposureFields(exposure).c_str());
    std::fflush(err_);
}
