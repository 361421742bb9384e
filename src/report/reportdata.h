// What a report holds: the figures of each local day and of the whole range,
// as the engine computed them from the replayed readings, with the rows the
// record folder adds (alarms, markers). The writers (JSON, CSV, HTML, PDF)
// only show these.
#ifndef REPORTDATA_H
#define REPORTDATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "exposure.h"
#include "figures.h"
#include "levelhistory.h"
#include "periodlevels.h"
#include "recordfiles.h"

// The figures of a local day or of the range.
struct Summary {
    SpanFigures span;   // Leq, Lmax, Lmin, L10/50/90, Lpeak, coverage, above_s, ...
    DayFigures periods; // Lday, Levening, Lnight, Lden and the periods' valid seconds
    // The highest rolling level of a window ending in the span, and the
    // window's start.
    bool hasRolling = false;
    double maxRollingDb = 0.0;
    int64_t maxRollingStartMs = 0;
    uint64_t events = 0; // alarms of the events files that started in the span
};

// One local hour (or the part of one with a single offset).
struct HourSlot {
    int64_t startMs = 0, endMs = 0;
    std::string startLocal;
    bool heard = false; // a reading arrived or held in it: span is meaningful
    SpanFigures span;
};

struct GapSpan {
    int64_t startMs = 0, endMs = 0;
};

// The calibration checks of a day and the drift between its first and last.
struct Calibration {
    std::vector<Marker> checks;
    bool hasDrift = false;
    double driftDb = 0.0;
    bool flagged = false; // |drift| above DriftLimitDb
};
const double DriftLimitDb = 0.5;
// The drift of the checks (their measured levels, first to last) and its flag.
Calibration CalibrationOf(const std::vector<Marker> &markers);

// A step of the plot's interval Leq.
struct PlotStep {
    int64_t startMs = 0, endMs = 0;
    bool hasLevel = false;
    double leqDb = 0.0;
};

struct DayReport {
    std::string date;
    int64_t startMs = 0, endMs = 0; // UTC: local midnight and the next
    Summary full;
    bool hasResidual = false; // --exclude-marked: the figures without the exclude spans
    Summary residual;
    std::vector<HourSlot> hours;
    std::vector<SpanFigures> intervals; // with --interval
    std::vector<AlarmRow> alarms;
    std::vector<GapSpan> gaps;
    std::vector<Marker> markers;
    Calibration calibration;
    int64_t plotColumnMs = 0;
    std::vector<HistoryColumn> plot; // the day in columns of plotColumnMs
    std::vector<PlotStep> steps;
};

struct RangeReport {
    std::string from, to, zone, title, dir;
    int64_t startMs = 0, endMs = 0;
    bool hasLimit = false;
    double limitDb = 0.0;
    int intervalS = 0; // 0: no intervals asked for
    int days = 0, daysWithData = 0;
    Summary full;
    ExposureFigures exposure;
    bool hasResidual = false;
    Summary residual;
    ExposureFigures residualExposure;
    std::vector<Marker> markers;
};

#endif
