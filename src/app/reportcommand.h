// What the "Report..." button runs: `orvel-report` with an argument vector
// (never through a shell, so no folder or file name is ever read as a
// command), found beside the window's program or else on PATH.
#ifndef REPORTCOMMAND_H
#define REPORTCOMMAND_H

#include <string>
#include <vector>

struct ReportRequest {
    std::string program;          // orvel-report's path, or its name to look up on PATH
    std::string folder;           // the record folder
    std::string fromDate, toDate; // local dates, "2026-12-15"
    bool pdf = false;             // else HTML
    std::string outPath;
    bool hasLimit = false; // the window's alarm limit, when the alarm is on
    double limitDb = 85.0;
    int intervalS = 60; // the recording's interval
    bool excludeMarked = false;
};

// The argument vector, the program first.
std::vector<std::string> ReportArguments(const ReportRequest &r);

// orvel-report beside the program `exePath` when there is an executable
// file of that name, else "orvel-report" (looked up on PATH).
std::string ReportProgram(const std::string &exePath);

// The dates of the folder's readings files (readings-YYYY-MM-DD.csv),
// oldest first; none when the folder cannot be read.
std::vector<std::string> RecordedDates(const std::string &folder);

#endif
