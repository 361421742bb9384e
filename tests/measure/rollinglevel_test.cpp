#include "rollinglevel.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "levelfeed.h"
#include "levelstats.h"

namespace {

LevelPiece Valid(int64_t fromMs, int64_t toMs, int tenths)
{
    return LevelPiece{Base + fromMs, Base + toMs, HeldKind::Valid, tenths};
}

LevelPiece Gap(int64_t fromMs, int64_t toMs)
{
    return LevelPiece{Base + fromMs, Base + toMs, HeldKind::Gap, 0};
}

// "second:valid_s:leq" per whole second, "-" for no level.
std::string Seconds(RollingLevel &rolling, const std::vector<LevelPiece> &pieces)
{
    std::string out;
    for (const LevelPiece &p : pieces)
        rolling.add(p, [&out](const RollingFigures &f) {
            char buf[64];
            snprintf(buf, sizeof buf, "%lld:%.1f:", static_cast<long long>((f.atMs - Base) / 1000),
                     f.validS);
            out += buf;
            out += f.hasLevel ? std::to_string(std::lround(f.leqDb * 10.0)) : "-";
            out += ' ';
        });
    return out;
}

// Every whole second the pieces reach has a value, counted over the window
// ending there; it has a level once a valid level held half the window.
TEST(RollingLevel, EveryWholeSecondOverTheWindow)
{
    RollingLevel rolling(10);
    EXPECT_EQ(Seconds(rolling, {Valid(500, 5500, 700), Gap(5500, 7000), Valid(7000, 8000, 800),
                                Gap(8000, 12000)}),
              "1:0.5:- 2:1.5:- 3:2.5:- 4:3.5:- 5:4.5:- 6:5.0:700 7:5.0:700 8:6.0:740 "
              "9:6.0:740 10:6.0:740 11:5.5:742 12:4.5:- ");
    EXPECT_EQ(rolling.latest().atMs, Base + 12000);
    EXPECT_FALSE(rolling.latest().hasLevel);
}

// Over a long run of levels far apart, the window's running sums stay those
// of the pieces inside it.
TEST(RollingLevel, LongRunMatchesTheWindowsPieces)
{
    const int windowS = 900;
    RollingLevel rolling(windowS);
    std::vector<LevelPiece> pieces;
    uint32_t seed = 11;
    int64_t t = 0;
    while (t < 200000 * 1000LL) {
        seed = seed * 1103515245u + 12345u;
        const int64_t ms = 1 + (seed >> 8) % 2000;
        const int tenths = (seed >> 20) % 2 ? 300 : 1300;
        pieces.push_back((seed >> 4) % 50 == 0 ? Gap(t, t + ms) : Valid(t, t + ms, tenths));
        t += ms;
    }
    // Quiet at the end: what is left of the loud pieces must not linger.
    pieces.push_back(Valid(t, (t / 1000 + windowS + 1) * 1000, 300));
    int checked = 0;
    for (const LevelPiece &p : pieces)
        rolling.add(p, [&](const RollingFigures &f) {
            if ((f.atMs - Base) % 9973000 != 0 && f.atMs != pieces.back().toMs)
                return;
            double energy = 0.0;
            int64_t validMs = 0;
            for (const LevelPiece &q : pieces) {
                const int64_t from = std::max(q.fromMs, f.atMs - int64_t(windowS) * 1000);
                const int64_t to = std::min(q.toMs, f.atMs);
                if (q.kind == HeldKind::Valid && to > from) {
                    energy += (to - from) * LevelEnergy(q.tenths);
                    validMs += to - from;
                }
            }
            ASSERT_EQ(f.validS, validMs / 1000.0);
            ASSERT_TRUE(f.hasLevel);
            EXPECT_NEAR(f.leqDb, 10.0 * std::log10(energy / validMs), 1e-9) << f.atMs - Base;
            checked++;
        });
    EXPECT_NEAR(rolling.latest().leqDb, 30.0, 1e-9);
    EXPECT_GE(checked, 20);
}

} // namespace
