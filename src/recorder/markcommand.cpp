/*
 * Turns the words after `mark` into a checked Marker and supplies the usage text. CLI11 does the
 * parsing, and small predicates wrapped as validators reject a bad kind, time or level at parse
 * time, so the later conversions of the same strings cannot fail. ParseMarkOptions then fills the
 * marker in order: the kind, the start (now unless given), the end (the start unless given) and
 * the calibration levels. CheckMarker has the last word on the assembled marker.
 */
#include "markcommand.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

const char *MarkUsage()
{
    return "Usage: orvel-log mark DIR --kind KIND --text TEXT [--start TIME [--end TIME]]\n"
           "                         [--reference DB --measured DB]\n"
           "Appends a marker to markers-YYYY-MM-DD.csv (the UTC day of its start) in the\n"
           "record folder DIR, also while a recorder is writing there.\n"
           "\n"
           "  --kind KIND        event (a note on a moment or span), exclude (a span to\n"
           "                     leave out of the residual figures) or calibration (a\n"
           "                     check with a calibrator)\n"
           "  --text TEXT        what happened, up to 1000 bytes of UTF-8 (may be empty)\n"
           "  --start TIME       RFC 3339, in UTC or with its offset, such as\n"
           "                     2026-12-15T10:25:00Z or 2026-12-15T11:25:00+01:00\n"
           "                     (default: now)\n"
           "  --end TIME         the same (default: the start); not before the start\n"
           "  --reference DB     calibration: the calibrator's level, such as 94.0\n"
           "  --measured DB      calibration: the Leq the meter showed over the span\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 marked, 2 bad options, 4 the record folder cannot be written\n"
           "(other users may write it, the markers file is a link or no regular file).\n";
}

namespace {

// A decimal level with at most one decimal, 0.0 to 200.0.
bool IsLevel(const std::string &v)
{
    const std::size_t point = v.find('.');
    const std::string whole = v.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : v.substr(point + 1);
    const auto digits = [](const std::string &s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Accepts one to three digits, then optionally a point and exactly one digit. "94.0" and "94"
    // pass; "94." (a point with no fraction), ".5" (no whole part), "94.25" and "1000" fail. The
    // 200.0 bound is checked last, on the value, so "201" passes the form but fails here.
    if (whole.empty() || whole.size() > 3 || !digits(whole) || !digits(fraction) ||
        fraction.size() > 1 || (point != std::string::npos && fraction.empty()))
        return false;
    return std::strtod(v.c_str(), nullptr) <= 200.0;
}

bool IsTime(const std::string &v)
{
    int64_t ms;
    return ParseRfc3339Ms(v, &ms);
}

bool IsKind(const std::string &v)
{
    MarkerKind kind;
    return ParseMarkerKind(v, &kind);
}

// Wraps a predicate as a CLI11 validator. An empty string means the value is accepted; any other
// text is the reason CLI11 puts in its parse error.
CLI::Validator check(bool (*accepts)(const std::string &), const char *reason)
{
    return CLI::Validator(
        [accepts, reason](std::string &v) { return accepts(v) ? std::string() : reason; }, "");
}

} // namespace

bool ParseMarkOptions(int argc, const char *const *argv, int64_t nowMs, MarkOptions *o,
                      std::string *error)
{
    CLI::App app{"", "orvel-log mark"};
    // Removes CLI11's own help flag, which would end parsing with an exception. That leaves --help
    // below as a plain flag, so parsing always returns to the caller.
    app.set_help_flag();
    // A repeated option keeps its last value instead of failing: --kind event --kind exclude gives
    // exclude.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string kind, start, end, reference, measured;
    app.add_flag("-h,--help", o->help);
    app.add_option("DIR", o->dir, "");
    app.add_option("--kind", kind)->check(check(IsKind, "event, exclude or calibration"));
    app.add_option("--text", o->marker.text);
    CLI::Option *startOption = app.add_option("--start", start)
                                   ->check(check(IsTime, "an RFC 3339 time such as "
                                                         "2026-12-15T10:25:00Z"));
    // needs(startOption) makes --end without --start a parse error.
    app.add_option("--end", end)
        ->check(check(IsTime, "an RFC 3339 time such as 2026-12-15T10:25:00Z"))
        ->needs(startOption);
    const char *level = "a level from 0.0 to 200.0 dB, with at most one decimal";
    app.add_option("--reference", reference)->check(check(IsLevel, level));
    app.add_option("--measured", measured)->check(check(IsLevel, level));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    if (o->help)
        return true;
    Marker &m = o->marker;
    // --text is checked by count, not by emptiness, because an empty text is allowed once given:
    // --text "" passes, while a missing --text does not.
    if (o->dir.empty() || kind.empty() || app.count("--text") == 0) {
        *error = "a record folder, --kind and --text are needed";
        return false;
    }
    // These results go unchecked because the validators have already accepted the same strings.
    ParseMarkerKind(kind, &m.kind);
    m.startMs = nowMs;
    if (!start.empty())
        ParseRfc3339Ms(start, &m.startMs);
    m.endMs = m.startMs;
    if (!end.empty())
        ParseRfc3339Ms(end, &m.endMs);
    const bool calibration = m.kind == MarkerKind::Calibration;
    // Both levels belong to a calibration and neither to any other kind. For kind event with
    // --reference 94.0, calibration is false and !reference.empty() is true; the two differ, so
    // the second message is given.
    if (calibration != !reference.empty() || calibration != !measured.empty()) {
        *error = calibration ? "a calibration needs --reference and --measured"
                             : "--reference and --measured are for a calibration only";
        return false;
    }
    if (calibration) {
        m.referenceDb = std::strtod(reference.c_str(), nullptr);
        m.measuredDb = std::strtod(measured.c_str(), nullptr);
    }
    return CheckMarker(m, error);
}
