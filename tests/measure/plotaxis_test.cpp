/*
 * Checks the plot helpers: FitDbAxis picks a dB range and step around the levels in view, PlotY
 * maps a level to a pixel row with row 0 at the top, PlotX maps a time to a column, and
 * PlotRefreshIntervalMs picks the redraw interval from the span shown.
 */
#include "plotaxis.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Truncates each bound to whole dB so that axes compare as text such as 60..70/2.
std::string Text(const DbAxis &a)
{
    return std::to_string(int(a.lowDb)) + ".." + std::to_string(int(a.highDb)) + "/" +
           std::to_string(int(a.stepDb));
}

TEST(PlotAxis, FittedToWhatIsInView)
{
    // The axis is kept at least 10 dB wide. A low bound above the high bound, as in 1..0, means
    // nothing is in view and gives 30..110/10.
    const struct {
        double low, high;
        const char *axis;
    } cases[] = {
        {80.0, 80.0, "74..84/2"}, // a steady level: 10 dB at least
        {62.3, 67.9, "60..70/2"},    {42.3, 97.8, "40..100/10"},
        {55.0, 75.0, "55..75/5"},                              // on the steps already: no more
        {30.0, 140.0, "20..140/20"}, {1.0, 0.0, "30..110/10"}, // nothing in view
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(FitDbAxis(c.low, c.high)), c.axis) << c.low << ".." << c.high;
}

TEST(PlotAxis, RowOfALevel)
{
    // 60–80 dB over 201 rows is 10 rows per dB, so 75 dB is row 50. Levels outside the axis are
    // held at the first or last row.
    const DbAxis axis{60.0, 80.0, 5.0};
    const struct {
        double db;
        int heightPx, row;
    } cases[] = {
        {80.0, 201, 0},  {60.0, 201, 200}, {70.0, 201, 100},
        {75.0, 201, 50}, {70.0, 100, 50},  // 49.5 rounds down
        {90.0, 201, 0},  {10.0, 201, 200}, // held at the edges
        {70.0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlotY(c.db, axis, c.heightPx), c.row) << c.db << " dB in " << c.heightPx;
}

TEST(PlotAxis, ColumnOfATimeAsTheDecimationDividesTheSpan)
{
    // Column c starts at 60000 × c / columns cut to an integer. 60000 × 3 / 7 gives 25714, so
    // 25714 is column 3 even though 25714 × 7 / 60000 is just under 3. Times outside the span
    // clamp to 0 and 599.
    const struct {
        int64_t t;
        int columns, column;
    } cases[] = {
        {0, 600, 0},  {99, 600, 0},  {100, 600, 1}, {59999, 600, 599}, {60000, 600, 599},
        {-5, 600, 0}, {19999, 7, 2}, {25713, 7, 2}, {25714, 7, 3}, // 60000 * 3 / 7 = 25714.3
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlotX(c.t, 0, 60000, c.columns), c.column) << c.t << " in " << c.columns;
}

TEST(PlotAxis, RefreshesAtMostTenASecondAtOneMinuteAndTwoAtAnHour)
{
    // A 1-minute span gives 100 ms, or ten redraws a second, and a 60-minute span gives 500 ms.
    const struct {
        int spanMinutes, intervalMs;
    } cases[] = {{1, 100}, {5, 200}, {15, 250}, {60, 500}};
    for (const auto &c : cases)
        EXPECT_EQ(PlotRefreshIntervalMs(c.spanMinutes), c.intervalMs) << c.spanMinutes;
}

} // namespace
