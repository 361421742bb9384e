#include "levelhistory.h"

#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "levelfeed.h"

namespace {

std::string Db(double db)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

// One column per word: "." empty; "70.0" one level; "70.0-80.0=77.4" lowest,
// highest and Leq; "^95.0" appended for a peak.
std::string Columns(const LevelHistory &history, int64_t t0, int64_t t1, int n)
{
    std::vector<HistoryColumn> cols(static_cast<size_t>(n));
    history.decimate(Base + t0, Base + t1, cols.data(), n);
    std::string out;
    for (const HistoryColumn &c : cols) {
        if (!out.empty())
            out += ' ';
        if (c.hasLevel)
            out += c.minDb == c.maxDb ? Db(c.minDb)
                                      : Db(c.minDb) + "-" + Db(c.maxDb) + "=" + Db(c.leqDb);
        if (c.hasPeak)
            out += "^" + Db(c.peakDb);
        if (!c.hasLevel && !c.hasPeak)
            out += ".";
    }
    return out;
}

// A level every second from fromS (inclusive) to toS (exclusive).
void Steady(std::vector<Reading> &feed, int fromS, int toS, int tenths)
{
    for (int s = fromS; s < toS; ++s)
        feed.push_back(LevelAt(s * 1000LL, tenths));
}

struct DecimationCase {
    const char *name;
    std::vector<Reading> feed;
    int64_t endMs; // time passed at the end; the device vanishes there
    int64_t t0, t1;
    int columns;
    const char *expected;
};

std::vector<DecimationCase> Cases()
{
    std::vector<DecimationCase> cases;
    {
        DecimationCase c{"more seconds than columns", {}, 6000, 0, 6000, 3, ""};
        Steady(c.feed, 0, 1, 700);
        Steady(c.feed, 1, 2, 800);
        Steady(c.feed, 2, 6, 600);
        c.feed.push_back(PeakAt(4500, 953));
        c.expected = "70.0-80.0=77.4 60.0 60.0^95.3";
        cases.push_back(c);
    }
    {
        DecimationCase c{"fewer seconds than columns", {}, 2000, 0, 2000, 8, ""};
        Steady(c.feed, 0, 1, 700);
        Steady(c.feed, 1, 2, 800);
        c.expected = "70.0 70.0 70.0 70.0 80.0 80.0 80.0 80.0";
        cases.push_back(c);
    }
    {
        // Columns across second boundaries show both seconds.
        DecimationCase c{"columns off the seconds", {}, 3000, 250, 2750, 5, ""};
        Steady(c.feed, 0, 1, 700);
        Steady(c.feed, 1, 3, 800);
        c.expected = "70.0 70.0-80.0=77.4 80.0 80.0 80.0";
        cases.push_back(c);
    }
    {
        // A reading holds 2000 ms; the silence after is empty, and so is
        // the time of a reading out of range.
        DecimationCase c{
            "gaps", {LevelAt(0, 700), LevelAt(5000, 0, ReadingFlag::Under), LevelAt(6000, 800)},
            8000,   0,
            8000,   8,
            ""};
        c.expected = "70.0 70.0 . . . . 80.0 80.0";
        cases.push_back(c);
    }
    {
        DecimationCase c{"a span before anything was measured",
                         {LevelAt(0, 700)},
                         2000,
                         -10000,
                         0,
                         4,
                         ". . . ."};
        cases.push_back(c);
    }
    return cases;
}

TEST(LevelHistory, Decimation)
{
    for (const DecimationCase &c : Cases()) {
        LevelHistory history;
        for (const Reading &r : c.feed)
            history.onReading(r);
        history.onDeviceVanished(Base + c.endMs);
        history.advance(Base + c.endMs + 60000);
        EXPECT_EQ(Columns(history, c.t0, c.t1, c.columns), c.expected) << c.name;
    }
}

// After 24 hours a second's slot holds the same second of the next day: the
// old second reads as empty, never as the new one's level.
TEST(LevelHistory, RingWrapsAfterADay)
{
    const int64_t day = 86400000;
    LevelHistory history;
    std::vector<Reading> feed;
    Steady(feed, 0, 4, 700);
    for (const Reading &r : feed)
        history.onReading(r);
    history.onReading(LevelAt(day + 1000, 800));
    history.onReading(LevelAt(day + 2000, 810));
    history.onDeviceVanished(Base + day + 3000);

    EXPECT_EQ(Columns(history, 0, 4000, 4), "70.0 . . 70.0");
    EXPECT_EQ(Columns(history, day, day + 4000, 4), ". 80.0 81.0 .");
}

} // namespace
