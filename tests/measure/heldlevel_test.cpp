/*
 * Tests how HeldLevel turns readings into pieces of time. A level reading is held forward until
 * the next reading, a drop, or the hold limit that the cases show as 2000 ms. Each piece goes to
 * the callback passed to advance. Pieces replays the readings in order, so every piece is emitted
 * before the reading that ends it is taken.
 */
#include "heldlevel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "levelfeed.h"

namespace {

// "from-to:what" per piece, times from Base, levels in tenths.
std::string Pieces(HeldLevel &held, const std::vector<Reading> &readings, int64_t endMs,
                   int64_t dropAtMs = -1)
{
    std::string out;
    // Each piece is rendered as "from-to:what " with times relative to Base. Valid pieces show
    // tenths, out-of-range pieces "range", and any other kind "gap".
    auto note = [&out](const LevelPiece &p) {
        out += std::to_string(p.fromMs - Base) + "-" + std::to_string(p.toMs - Base) + ":" +
               (p.kind == HeldKind::Valid        ? std::to_string(p.tenths)
                : p.kind == HeldKind::OutOfRange ? std::string("range")
                                                 : std::string("gap")) +
               " ";
    };
    for (const Reading &r : readings) {
        // The drop is applied just before the first reading later than dropAtMs. Advancing to the
        // drop time first ends the held level exactly there, and resetting dropAtMs to -1 makes
        // the drop happen once.
        if (dropAtMs >= 0 && r.timeMs - Base > dropAtMs) {
            held.advance(Base + dropAtMs, note);
            held.drop();
            dropAtMs = -1;
        }
        // Advancing to the reading's time before taking it closes the previous reading's piece at
        // that time.
        held.advance(r.timeMs, note);
        held.take(r);
    }
    // Without this final advance, the last held level would never be emitted.
    held.advance(Base + endMs, note);
    return out;
}

TEST(HeldLevel, PiecesOfTheHoldRule)
{
    // In the last case the clock goes back from 1000 to 600. No piece is emitted, and the new
    // reading holds from the latest time reached, which gives "1000-1200:810".
    const struct {
        const char *name;
        std::vector<Reading> readings;
        int64_t endMs, dropAtMs;
        const char *pieces;
    } cases[] = {
        {"each reading holds until the next",
         {LevelAt(0, 800), LevelAt(500, 810)},
         1000,
         -1,
         "0-500:800 500-1000:810 "},
        {"at most 2000 ms, then a gap",
         {LevelAt(0, 800), LevelAt(4000, 700)},
         4500,
         -1,
         "0-2000:800 2000-4000:gap 4000-4500:700 "},
        {"a reading out of range holds as one",
         {LevelAt(0, 0, ReadingFlag::Over)},
         2500,
         -1,
         "0-2000:range 2000-2500:gap "},
        {"peaks do not hold",
         {LevelAt(0, 800), PeakAt(1000, 950)},
         1500,
         -1,
         "0-1000:800 1000-1500:800 "},
        {"a drop ends the held level",
         {LevelAt(0, 800), LevelAt(3000, 820)},
         3500,
         700,
         "0-700:800 700-3000:gap 3000-3500:820 "},
        {"a clock set back passes no time",
         {LevelAt(1000, 800), LevelAt(600, 810)},
         1200,
         -1,
         "1000-1200:810 "},
    };
    // Each case uses a fresh HeldLevel, so no held reading carries over between cases.
    for (const auto &c : cases) {
        HeldLevel held;
        EXPECT_EQ(Pieces(held, c.readings, c.endMs, c.dropAtMs), c.pieces) << c.name;
    }
}

} // namespace
