#include "plotaxis.h"

#include <algorithm>
#include <cmath>

namespace {

const double MinSpanDb = 10.0;
const int MaxSteps = 8;
const double Steps[] = {1.0, 2.0, 5.0, 10.0, 20.0};
// Levels are tenths: a value within this of a multiple of a step is on it.
const double Tolerance = 1e-6;

} // namespace

DbAxis FitDbAxis(double lowDb, double highDb)
{
    if (!(lowDb <= highDb))
        return DbAxis{30.0, 110.0, 10.0};
    DbAxis axis{0.0, 0.0, 0.0};
    for (double step : Steps) {
        double low = std::floor(lowDb / step + Tolerance) * step;
        double high = std::ceil(highDb / step - Tolerance) * step;
        // Grown a step at a time, below first, so the values stay central.
        while (high - low < MinSpanDb - Tolerance) {
            low -= step;
            if (high - low < MinSpanDb - Tolerance)
                high += step;
        }
        axis = DbAxis{low, high, step};
        if ((high - low) / step <= MaxSteps + Tolerance)
            break;
    }
    return axis;
}

int PlotY(double db, const DbAxis &axis, int heightPx)
{
    if (heightPx <= 1 || !(axis.highDb > axis.lowDb))
        return 0;
    const double fraction = (axis.highDb - db) / (axis.highDb - axis.lowDb);
    const double row = std::round(fraction * (heightPx - 1));
    return int(std::clamp(row, 0.0, double(heightPx - 1)));
}

int PlotX(int64_t timeMs, int64_t t0Ms, int64_t t1Ms, int widthPx)
{
    if (widthPx <= 0 || t1Ms <= t0Ms)
        return 0;
    if (timeMs <= t0Ms)
        return 0;
    if (timeMs >= t1Ms)
        return widthPx - 1;
    // Column c covers [t0 + span * c / n, t0 + span * (c + 1) / n).
    const int64_t span = t1Ms - t0Ms;
    int c = int((timeMs - t0Ms) * widthPx / span);
    while (c + 1 < widthPx && t0Ms + span * (c + 1) / widthPx <= timeMs)
        ++c;
    while (c > 0 && t0Ms + span * c / widthPx > timeMs)
        --c;
    return c;
}

int PlotRefreshIntervalMs(int spanMinutes)
{
    if (spanMinutes <= 1)
        return 100;
    if (spanMinutes <= 5)
        return 200;
    if (spanMinutes <= 15)
        return 250;
    return 500;
}
