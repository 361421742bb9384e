// The geometry of a day's plot, shared by the HTML (SVG) and the PDF
// (cairo): one pixel (point) per column of the day's level, local hours on
// the time axis, and a decibel scale in steps of 10 dB that holds the day's
// levels and the limit.
#ifndef PLOTSCALE_H
#define PLOTSCALE_H

#include <string>
#include <vector>

#include "reportdata.h"

class PlotScale {
public:
    PlotScale(const RangeReport &range, const DayReport &day);
    struct Tick {
        double pos;
        std::string label;
    };
    double left() const { return 40.0; }
    double right() const { return left() + columns_; }
    double top() const { return 8.0; }
    double bottom() const { return 208.0; }
    double width() const { return right() + 20.0; }
    double height() const { return bottom() + 20.0; }
    double lowDb() const { return lowDb_; }
    double highDb() const { return highDb_; }
    double x(int64_t ms) const;
    double y(double db) const;
    std::vector<Tick> levelTicks() const;
    // Every third local hour (a label per hour of the local clock).
    std::vector<Tick> timeTicks() const;

private:
    const DayReport &day_;
    std::string zone_;
    double columns_;
    double lowDb_ = 30.0, highDb_ = 100.0;
};

#endif
