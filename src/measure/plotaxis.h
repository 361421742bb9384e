// Where a level-vs-time plot puts things: the dB axis fitted to what is in
// view, rounded to steps a reader takes in at a glance, and the pixel row of
// a dB value or the pixel column of a time. Pure functions; no drawing.
#ifndef PLOTAXIS_H
#define PLOTAXIS_H

#include <cstdint>

struct DbAxis {
    double lowDb, highDb; // bottom and top of the plot, multiples of stepDb
    double stepDb;        // between two labelled lines: 1, 2, 5, 10 or 20 dB
};

// The axis for values from lowDb to highDb: at least 10 dB tall (a steady
// level is not drawn as noise filling the plot), at most 8 steps. With
// nothing in view (lowDb > highDb) the axis is 30..110 dB.
DbAxis FitDbAxis(double lowDb, double highDb);

// The pixel row of db on an axis drawn over heightPx rows: row 0 is the top
// (axis.highDb), row heightPx - 1 the bottom (axis.lowDb); values outside the
// axis are held at its edges.
int PlotY(double db, const DbAxis &axis, int heightPx);

// The pixel column of timeMs in the span [t0Ms, t1Ms) drawn over widthPx
// columns: the column whose time range holds it, as LevelHistory::decimate
// divides the span; times outside are held at the edges.
int PlotX(int64_t timeMs, int64_t t0Ms, int64_t t1Ms, int widthPx);

// The shortest time between two paints of a plot showing spanMinutes:
// 100 ms at 1 minute (a column is about 100 ms wide) up to 500 ms at 60
// minutes (a column is seconds wide); the newest column still moves.
int PlotRefreshIntervalMs(int spanMinutes);

#endif
