// A person's noise exposure over a run, from the valid levels held: the
// daily exposure level LEX,8h and the EU dose (against 85 dB over 8 h, 3 dB
// per doubling), and the OSHA dose and TWA (90 dB over 8 h, 5 dB per
// halving of the allowed time). The meter's weighting is taken as it is.
#ifndef EXPOSURE_H
#define EXPOSURE_H

#include <string>

#include "heldlevel.h"
#include "levelstats.h"

struct ExposureSettings {
    // Levels below this take no part in the OSHA dose (80 or 90 dB).
    double oshaThresholdDb = 80.0;
};

struct ExposureFigures {
    double validS = 0.0; // Te: the time a valid level held
    // Everything but the OSHA dose is meaningful only when hasLevel (Te > 0).
    bool hasLevel = false;
    double leqDb = 0.0;
    double lex8hDb = 0.0;     // Leq + 10 lg(Te / 8 h)
    double euDosePct = 0.0;   // 100 10^((LEX,8h - 85) / 10)
    double euDose8hPct = 0.0; // the dose if the exposure went on to 8 h: dose 8 h / Te
    // 100 sum(dt / T(L)) over the levels at or above the threshold,
    // T(L) = 8 h / 2^((L - 90) / 5).
    double oshaDosePct = 0.0;
    double oshaDose8hPct = 0.0; // dose 8 h / Te
    // 16.61 lg(dose / 100) + 90; none at a dose of 0.
    bool hasTwa = false;
    double twaDb = 0.0;
};

class Exposure {
public:
    explicit Exposure(const ExposureSettings &settings = ExposureSettings());
    // A new run.
    void clear() { stats_.clear(); }
    // One piece of the held level.
    void add(const LevelPiece &p)
    {
        if (p.kind == HeldKind::Valid)
            stats_.addLevel(p.tenths, p.toMs - p.fromMs);
    }
    ExposureFigures figures() const;

private:
    int thresholdTenths_;
    LevelStats stats_;
};

// "lex8h_db=85.0 dose_eu_pct=99.8 dose_osha_pct=37.9 twa_osha_db=83.0
// projected_dose_eu_pct=199.5 projected_dose_osha_pct=75.8": one decimal, the
// value empty where the figure has none (no valid level; the TWA at a dose
// of 0).
std::string FormatExposureFields(const ExposureFigures &e);

#endif
