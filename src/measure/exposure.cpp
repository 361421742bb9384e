/*
 * Turns a run's valid held levels, kept in a LevelStats as time per 0.1 dB step, into EU and OSHA
 * exposure figures and writes them as name=value fields. figures() walks the levels once for the
 * OSHA dose, then takes Leq and the valid time from the stats' own span figures.
 */
#include "exposure.h"

#include <cmath>

#include "figures.h"

namespace {

const double EightHoursS = 8 * 3600.0;

} // namespace

// Kept in tenths so it compares with the stats' integer levels: 80.0 dB gives 800.
Exposure::Exposure(const ExposureSettings &settings)
    : thresholdTenths_(int(std::lround(settings.oshaThresholdDb * 10.0)))
{
}

ExposureFigures Exposure::figures() const
{
    ExposureFigures e;
    // Each level's share of the OSHA dose: its time over the time allowed at it.
    double oshaDose = 0.0;
    // In tenths, 2^((L - 90) / 5) is 2^((tenths - 900) / 50), so 95.0 dB held for 4 h adds 0.5 x 2
    // = 1, a dose of 100 %.
    stats_.forEachLevel([&](int tenths, int64_t ms) {
        if (tenths >= thresholdTenths_)
            oshaDose += ms / 1000.0 / EightHoursS * std::pow(2.0, (tenths - 900) / 50.0);
    });
    e.oshaDosePct = 100.0 * oshaDose;
    e.hasTwa = oshaDose > 0.0;
    if (e.hasTwa)
        e.twaDb = 16.61 * std::log10(oshaDose) + 90.0;

    // Only the level fields are read here, so the span's start and end do not matter.
    const SpanFigures f = stats_.figures(0, 0);
    e.validS = f.validS;
    e.hasLevel = f.hasLevel;
    if (!e.hasLevel)
        return e;
    e.leqDb = f.leqDb;
    // Leq 88.0 dB over 4 h gives about 85.0 dB, an EU dose near 100 % and a projected dose near
    // 200 %.
    e.lex8hDb = f.leqDb + 10.0 * std::log10(f.validS / EightHoursS);
    e.euDosePct = 100.0 * std::pow(10.0, (e.lex8hDb - 85.0) / 10.0);
    e.euDose8hPct = e.euDosePct * EightHoursS / f.validS;
    e.oshaDose8hPct = e.oshaDosePct * EightHoursS / f.validS;
    return e;
}

std::string FormatExposureFields(const ExposureFigures &e)
{
    const struct {
        const char *name;
        bool has;
        double value;
    } fields[] = {
        {"lex8h_db", e.hasLevel, e.lex8hDb},
        {"dose_eu_pct", e.hasLevel, e.euDosePct},
        {"dose_osha_pct", true, e.oshaDosePct},
        {"twa_osha_db", e.hasTwa, e.twaDb},
        {"projected_dose_eu_pct", e.hasLevel, e.euDose8hPct},
        {"projected_dose_osha_pct", e.hasLevel, e.oshaDose8hPct},
    };
    std::string text;
    for (const auto &f : fields) {
        if (!text.empty())
            text += ' ';
        text += f.name;
        text += '=';
        if (f.has)
            AppendFixed(text, f.value, 1);
    }
    return text;
}
