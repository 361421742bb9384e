// Markers: what an acoustician adds by hand to a record folder. A note on a
// moment or span (`event`), a span to leave out of the residual figures
// (`exclude`), or a check with a calibrator (`calibration`: the calibrator's
// reference level and the Leq the meter showed over the span). Each is one
// line of markers-YYYY-MM-DD.csv, the file of the UTC day of its start.
// The window and `orvel-log mark` append to that file, also while a recorder
// holds the folder: the recorder never writes it, and the markers' writers
// take turns by a lock on the file, each appending one whole line in one
// write().
#ifndef MARKERS_H
#define MARKERS_H

#include <cstdint>
#include <string>

enum class MarkerKind { Event, Exclude, Calibration };

struct Marker {
    int64_t startMs = 0; // UTC, milliseconds since the epoch
    int64_t endMs = 0;   // the same as startMs for a moment
    MarkerKind kind = MarkerKind::Event;
    std::string text; // UTF-8; commas, quotes, tabs and line ends allowed
    // A calibration's levels, written with one decimal; other kinds have none.
    double referenceDb = 0.0;
    double measuredDb = 0.0;
};

// A marker's text is at most this long, so that its line, quoted, stays one
// short write of less than PIPE_BUF bytes.
const size_t MaxMarkerTextBytes = 1000;

// "start_utc,end_utc,kind,text,reference_db,measured_db"
const char *MarkersCsvHeader();
// "event", "exclude", "calibration".
const char *MarkerKindName(MarkerKind kind);
// The kind named `name`; false for any other name.
bool ParseMarkerKind(const std::string &name, MarkerKind *kind);
// "markers-YYYY-MM-DD.csv" of the UTC day of startMs.
std::string MarkersFileName(int64_t startMs);

// True when the marker can be written; else false with the reason: an end
// before the start, a text that is no UTF-8, holds a control character
// other than a tab or a line feed, or is longer than MaxMarkerTextBytes, or
// a calibration level outside 0.0 to 200.0 dB.
bool CheckMarker(const Marker &m, std::string *why);
// The marker's line without its line end, the text quoted as RFC 4180 says.
std::string FormatMarkerCsvRow(const Marker &m);

// Appends the marker's line to its file in the record folder `dir` (created
// with its parents when missing), opened as the recording opens its files:
// no link followed, a regular file of one name, a folder other users may not
// write. False with the reason in *error.
bool AppendMarker(const std::string &dir, const Marker &m, std::string *error);

// An RFC 3339 time, "2026-12-15T10:25:58Z", with a fraction of a second
// (milliseconds kept) and in UTC ("Z") or with an offset ("+01:00"); false
// for anything else.
bool ParseRfc3339Ms(const std::string &text, int64_t *ms);

#endif
