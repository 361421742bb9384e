// The recorder's console: the intervals header and one row per closed block
// on standard output (unless quiet), flushed row by row so a pipe sees each
// block when it closes; the whole run as the last row; messages about the
// device, the clock and the recording, and at the end the run's exposure, on
// standard error.
#ifndef CONSOLEREPORT_H
#define CONSOLEREPORT_H

#include <cstdio>
#include <string>

#include "recorder.h"

class ConsoleReport : public RecorderListener {
public:
    // out: null for --quiet. device: the device path, for messages.
    ConsoleReport(std::FILE *out, std::FILE *err, const std::string &device)
        : out_(out), err_(err), device_(device)
    {
    }

    void onStart(int64_t startMs) override;
    void onBlock(const SpanFigures &block) override;
    void onDevice(bool present, int64_t nowMs) override;
    void onClockStep(int64_t lastMs, int64_t nowMs, int64_t stepMs) override;
    void onRecordingStopped(const std::string &why) override;
    void onRunEnd(const SpanFigures &run) override;
    void onExposure(const ExposureFigures &exposure) override;

private:
    void row(const std::string &text);

    std::FILE *out_;
    std::FILE *err_;
    std::string device_;
};

#endif
