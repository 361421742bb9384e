#include "figures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "measurefiles.h"
#include "recording.h"

namespace {

SpanFigures Sample()
{
    SpanFigures f;
    f.startMs = Dec15 + 10 * 3600000LL + 26 * 60000;
    f.endMs = f.startMs + 60000;
    f.durationS = 60.0;
    f.coveredS = 59.5;
    f.coveragePct = 99.16666;
    f.hasLevel = true;
    f.leqDb = 77.3849;
    f.lmaxDb = 90.0;
    f.lminDb = 50.0;
    f.l10Db = 70.0;
    f.l50Db = 70.0;
    f.l90Db = 50.0;
    f.leDb = 95.15;
    f.hasPeak = true;
    f.lpeakDb = 101.7;
    f.readings = 120;
    f.under = 2;
    f.over = 1;
    f.validS = 59.5;
    f.energyPa2s = 1.3033677; // 59.5 s p0^2 10^7.73849
    f.hasLimit = true;
    f.aboveS = 3.25;
    f.events = 2;
    f.hasRolling = true;
    f.rollingLeqDb = 76.96;
    return f;
}

const char *SampleRow =
    "2026-12-15T10:26:00.000Z,2026-12-15T10:27:00.000Z,60.000,99.2,77.4,90.0,50.0,70.0,70.0,"
    "50.0,101.7,95.2,120,2,1,59.500,1.30337,3.250,2,77.0";

// Switches to a locale whose decimal separator is a comma for as long as it
// lives: an installed one, else one compiled into a temporary folder.
class CommaLocale {
public:
    CommaLocale()
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"})
            if (use(name))
                return;
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 " + dir_.file("de_DE.UTF-8") + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == -1)
            return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        use("de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    bool use(const char *name)
    {
        active_ = setlocale(LC_ALL, name) && localeconv()->decimal_point[0] == ',';
        return active_;
    }
    TempDir dir_;
    bool active_ = false;
};

} // namespace

TEST(Figures, UtcTimes)
{
    EXPECT_EQ(FormatUtcMs(Dec15 + 10 * 3600000LL + 26 * 60000 + 125), "2026-12-15T10:26:00.125Z");
    EXPECT_EQ(FormatUtcMs(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatUtcMs(Dec15 - 1), "2026-12-14T23:59:59.999Z");
}

TEST(Figures, IntervalRows)
{
    EXPECT_EQ(FormatIntervalCsvRow(Sample()), SampleRow);

    // Without a limit, above_s and events are empty; without a rolling
    // level, its field.
    SpanFigures silent = Sample();
    silent.hasLevel = silent.hasPeak = silent.hasLimit = silent.hasRolling = false;
    silent.coveragePct = 0.0;
    silent.readings = silent.under = silent.over = 0;
    silent.validS = silent.energyPa2s = 0.0;
    EXPECT_EQ(FormatIntervalCsvRow(silent),
              "2026-12-15T10:26:00.000Z,2026-12-15T10:27:00.000Z,60.000,0.0,,,,,,,,,0,0,0,"
              "0.000,0,,,");
    EXPECT_STREQ(IntervalCsvHeader(),
                 "start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,l10_db,"
                 "l50_db,l90_db,lpeak_db,le_db,readings,under,over,"
                 "valid_s,energy_pa2s,above_s,events,rolling_leq_db");
}

// Energies with 6 significant digits, as %.6g writes them: 60 s at 80 dB,
// that and 60 s at 70 dB, the sample, a second at 30 dB, 0.6 s at 60 dB, a
// day at 120 dB.
TEST(Figures, EnergyWithSixSignificantDigits)
{
    const struct {
        double pa2s;
        const char *text;
    } cases[] = {
        {2.4, "2.4"},         {2.64, "2.64"},       {1.3033677, "1.30337"},
        {4e-7, "4e-07"},      {0.00024, "0.00024"}, {34560000.0, "3.456e+07"},
        {123456.7, "123457"}, {0.0, "0"},
    };
    for (const auto &c : cases) {
        std::string text;
        AppendEnergy(text, c.pa2s);
        EXPECT_EQ(text, c.text) << c.pa2s;
    }
}

// Numbers keep their point under a locale that writes a comma.
TEST(Figures, PointUnderACommaLocale)
{
    const CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP()
            << "no locale with a decimal comma is installed or can be compiled (package locales)";
    char text[16];
    snprintf(text, sizeof text, "%.1f", 93.5);
    ASSERT_STREQ(text, "93,5");
    EXPECT_EQ(FormatIntervalCsvRow(Sample()), SampleRow);
    Reading r;
    ASSERT_TRUE(MakeReading(Msg('C', 935), Dec15, &r));
    EXPECT_EQ(FormatReadingCsvRow(&r, 0), "2026-12-15T00:00:00.000Z,C,level,HI,93.5,ok");
}
