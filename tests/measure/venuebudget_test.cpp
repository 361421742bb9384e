#include "venuebudget.h"

#include <gtest/gtest.h>

#include "levelfeed.h"
#include "utctime.h"

namespace {

// Blocks aligned to UTC as the recording blocks are: a piece that reaches a
// block's end starts the next block there, with nothing used.
TEST(VenueBudget, BlocksFollowTheUtcClock)
{
    VenueBudget budget(VenueLimit{100.0, 900});
    const RollingFigures noLevel;
    budget.add(LevelPiece{Base + 7 * 60000, Base + 16 * 60000, HeldKind::Valid, 1040});
    BudgetFigures f = budget.figures(noLevel);
    EXPECT_EQ(f.blockStartMs, Base + 15 * 60000);
    EXPECT_EQ(f.blockEndMs, Base + 30 * 60000);
    EXPECT_DOUBLE_EQ(f.goneS, 60.0);
    EXPECT_NEAR(f.energyPa2s, 602.853, 0.001);
    ASSERT_TRUE(f.hasAllowed);
    EXPECT_NEAR(f.allowedDb, 99.50, 0.005);
    EXPECT_FALSE(f.hasProjection);

    budget.add(LevelPiece{Base + 16 * 60000, Base + 30 * 60000, HeldKind::Gap, 0});
    f = budget.figures(noLevel);
    EXPECT_EQ(f.blockStartMs, Base + 30 * 60000);
    EXPECT_EQ(f.goneS, 0.0);
    EXPECT_EQ(f.energyPa2s, 0.0);
    EXPECT_NEAR(f.allowedDb, 100.0, 1e-9);
}

// A block length that does not divide the day ends the day with a shorter
// block, as the recording blocks do.
TEST(VenueBudget, TheDaysLastBlockIsShorter)
{
    VenueBudget budget(VenueLimit{100.0, 7 * 3600});
    budget.add(LevelPiece{UtcMs(2026, 12, 15, 22), UtcMs(2026, 12, 15, 23), HeldKind::Gap, 0});
    const BudgetFigures f = budget.figures(RollingFigures());
    EXPECT_EQ(f.blockStartMs, UtcMs(2026, 12, 15, 21));
    EXPECT_EQ(f.blockEndMs, UtcMs(2026, 12, 16, 0));
    EXPECT_EQ(f.goneS, 7200.0);
}

// The projection passes the limit when it does in tenths; a limit changed
// during the block keeps the block's energy. 300 s at 104 dB of a 900 s
// block, the rolling level 98 dB: 10 lg((300 10^10.4 + 600 10^9.8) / 900)
// = 101.0 dB.
TEST(VenueBudget, ProjectionPassesTheLimitInTenths)
{
    VenueBudget budget(VenueLimit{100.0, 900});
    budget.add(LevelPiece{Base, Base + 300000, HeldKind::Valid, 1040});
    RollingFigures rolling;
    rolling.hasLevel = true;
    rolling.leqDb = 98.0;
    const struct {
        double limitDb;
        bool above;
    } cases[] = {{100.0, true}, {100.9, true}, {101.0, false}, {110.0, false}};
    for (const auto &c : cases) {
        budget.setLimitDb(c.limitDb);
        const BudgetFigures f = budget.figures(rolling);
        EXPECT_NEAR(f.projectedDb, 101.00, 0.05);
        EXPECT_EQ(f.projectionAbove, c.above) << c.limitDb;
    }
    // 10 lg((900 10^11 - 300 10^10.4) / 600) = 111.4 dB still allowed at 110 dB.
    EXPECT_NEAR(budget.figures(rolling).allowedDb, 111.38, 0.05);
}

} // namespace
