// The report's formats. A text format is written in three parts so that days
// can go out as the replay finishes them (the caller keeps them aside until
// the range is known): the head with the range's figures, each day, the
// tail.
#ifndef REPORTWRITER_H
#define REPORTWRITER_H

#include <memory>
#include <string>

#include "reportdata.h"

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual std::string head(const RangeReport &range) = 0;
    // `first`: the first day (for separators).
    virtual std::string day(const RangeReport &range, const DayReport &day, bool first) = 0;
    virtual std::string tail(const RangeReport &range) = 0;
};

std::unique_ptr<ReportWriter> MakeJsonWriter();
std::unique_ptr<ReportWriter> MakeCsvWriter();
std::unique_ptr<ReportWriter> MakeHtmlWriter();

// "1.1": the program version, for the reports' headers.
const char *ReportVersion();

#endif
