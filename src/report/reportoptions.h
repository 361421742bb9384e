// orvel-report's command line.
#ifndef REPORTOPTIONS_H
#define REPORTOPTIONS_H

#include <string>

#include "replay.h"

enum class ReportFormat { Html, Pdf, Json, Csv };

struct ReportOptions {
    ReplayOptions replay;
    ReportFormat format = ReportFormat::Html;
    std::string out; // empty: standard output
    std::string title;
    bool help = false, version = false;
};

const char *ReportUsage();
// False with the reason in *error for an option the program cannot take.
bool ParseReportOptions(int argc, const char *const *argv, ReportOptions *opts, std::string *error);

#endif
