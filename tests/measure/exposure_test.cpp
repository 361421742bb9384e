#include "exposure.h"

#include <gtest/gtest.h>

#include "levelfeed.h"

namespace {

const int64_t Hour = 3600000;

void Hold(Exposure &e, int64_t fromMs, int64_t ms, int tenths, HeldKind kind = HeldKind::Valid)
{
    e.add(LevelPiece{Base + fromMs, Base + fromMs + ms, kind, tenths});
}

// Only the valid time counts as exposure time, and only the levels at or
// above the threshold add to the OSHA dose.
TEST(Exposure, ValidTimeAndTheThreshold)
{
    ExposureSettings at90;
    at90.oshaThresholdDb = 90.0;
    Exposure e80, e90(at90);
    for (Exposure *e : {&e80, &e90}) {
        Hold(*e, 0, 2 * Hour, 850);
        Hold(*e, 2 * Hour, Hour, 0, HeldKind::Gap);
        Hold(*e, 3 * Hour, Hour, 0, HeldKind::OutOfRange);
        Hold(*e, 4 * Hour, 2 * Hour, 899);
    }
    const ExposureFigures f80 = e80.figures(), f90 = e90.figures();
    EXPECT_EQ(f80.validS, 4 * 3600.0);
    // 85 dB and 89.9 dB for 2 h each: 100 (2/8) (2^-1 + 2^-0.02).
    EXPECT_NEAR(f80.oshaDosePct, 37.156, 0.001);
    EXPECT_NEAR(f80.oshaDose8hPct, 74.312, 0.001);
    EXPECT_NEAR(f80.twaDb, 82.86, 0.005);
    EXPECT_EQ(f90.oshaDosePct, 0.0);
    EXPECT_FALSE(f90.hasTwa);
    EXPECT_EQ(f90.lex8hDb, f80.lex8hDb);
}

TEST(Exposure, NothingValid)
{
    Exposure e;
    Hold(e, 0, Hour, 0, HeldKind::OutOfRange);
    const ExposureFigures f = e.figures();
    EXPECT_FALSE(f.hasLevel);
    EXPECT_FALSE(f.hasTwa);
    EXPECT_EQ(f.validS, 0.0);
    EXPECT_EQ(f.oshaDosePct, 0.0);
}

} // namespace

// The recorder's closing line: 4 h at 88 dB (LEX,8h 84.99 dB, EU dose
// 100 10^-0.00103, OSHA 100 (4/8) 2^-0.4, both projected to 8 h), and a run
// without a valid level.
TEST(Exposure, Fields)
{
    Exposure e;
    Hold(e, 0, 4 * Hour, 880);
    EXPECT_EQ(FormatExposureFields(e.figures()),
              "lex8h_db=85.0 dose_eu_pct=99.8 dose_osha_pct=37.9 twa_osha_db=83.0 "
              "projected_dose_eu_pct=199.5 projected_dose_osha_pct=75.8");
    EXPECT_EQ(FormatExposureFields(Exposure().figures()),
              "lex8h_db= dose_eu_pct= dose_osha_pct=0.0 twa_osha_db= projected_dose_eu_pct= "
              "projected_dose_osha_pct=");
}
