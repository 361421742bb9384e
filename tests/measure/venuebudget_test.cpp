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

} // namespace
