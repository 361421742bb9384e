// The report's figures as named fields, in the record files' column names
// and written forms: the one table that feeds the JSON, the CSV and the
// HTML and PDF tables. Each comes from the engine's own row formatter (the
// intervals, periods and exposure rows), so a report writes a figure exactly
// as the files do.
#ifndef REPORTFIELDS_H
#define REPORTFIELDS_H

#include <string>
#include <vector>

#include "reportdata.h"

struct Field {
    std::string name;
    std::string value; // as the files write it; empty: the figure has none
    bool text = false; // a time or a name, not a number
};
typedef std::vector<Field> Fields;

// The intervals file's columns of a span.
Fields SpanFields(const SpanFigures &span);
// A day's or the range's figures: the span's columns (events from the
// events files), the periods' (lday_db ... night_s), max_rolling_leq_db and
// max_rolling_start_utc.
Fields SummaryFields(const Summary &s);
// lex8h_db, dose_eu_pct, dose_osha_pct, twa_osha_db, projected_dose_eu_pct,
// projected_dose_osha_pct.
Fields ExposureFieldsOf(const ExposureFigures &e);
// start_utc, end_utc, kind, text, reference_db, measured_db.
Fields MarkerFields(const Marker &m);
// The events file's columns of an alarm.
Fields AlarmFields(const AlarmRow &a);
// start_utc, end_utc, duration_s.
Fields GapFields(const GapSpan &g);
// The value of the field called name ("" when absent or empty).
std::string FieldValue(const Fields &fields, const char *name);

#endif
