// The report as an A4 PDF drawn with cairo: the same content as the HTML
// page (header, summary, exposure, then a page per day with its plot, hours,
// alarms, markers, calibration and gaps), without a browser.
#ifndef PDFREPORT_H
#define PDFREPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "reportdata.h"

bool WritePdfReport(FILE *out, const RangeReport &range, const std::vector<DayReport> &days,
                    std::string *error);

#endif
