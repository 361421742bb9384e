/*
 * Parses orvel-report's command line with CLI11 into ReportOptions. DIR and most options go
 * straight into the replay settings, and CLI11 checks the numeric ranges and the format's names.
 * The checks it cannot make, a missing DIR and the dates' form, follow the parse. Help and version
 * return before those checks, so either works without DIR. The limit and the format reach the
 * options only after the parse: the limit as a value plus a flag for whether it was given, the
 * format as the enum.
 */
#include "reportoptions.h"

#include <CLI/CLI.hpp>

#include "recordfiles.h"

// The ranges this text states are the ones ParseReportOptions hands to CLI11 as checks.
const char *ReportUsage()
{
    return "Usage: orvel-report DIR [options]\n"
           "Makes a report of the readings recorded in DIR (orvel-log --record, or the\n"
           "window's recording): each local day's and the range's figures, recomputed from\n"
           "the readings files by the same engine that recorded them.\n"
           "\n"
           "  --from DATE        the first local date, YYYY-MM-DD (default: the first\n"
           "                     readings file's date)\n"
           "  --to DATE          the last local date (default: the last file's date)\n"
           "  --timezone ZONE    the zone of the local dates, hours and periods, Area/City\n"
           "                     such as Europe/Berlin (default: the system's)\n"
           "  --limit DB         a limit, 30.0 to 140.0 dB: the time above it\n"
           "  --interval S       also list the figures of every S seconds, 1 to 86400,\n"
           "                     aligned to the UTC clock (JSON)\n"
           "  --format F         html (default), pdf, json or csv\n"
           "  --out FILE         write the report to FILE (replaced as a whole; default:\n"
           "                     standard output)\n"
           "  --title TEXT       the report's title\n"
           "  --exclude-marked   also give the figures without the spans marked exclude\n"
           "  --version          print the version and exit\n"
           "  -h, --help         print this help and exit\n"
           "\n"
           "A row that cannot be read is reported on standard error as FILE:LINE: reason\n"
           "and left out. Exit status: 0 a report was made, 1 no readings in the range or\n"
           "the report could not be written, 2 bad options.\n";
}

bool ParseReportOptions(int argc, const char *const *argv, ReportOptions *opts, std::string *error)
{
    CLI::App app("orvel-report");
    // Called without a name, this removes CLI11's own help flag, so -h and --help only set
    // opts->help instead of ending the parse with an exception.
    app.set_help_flag();
    std::string format = "html";
    double limit = 0.0;
    app.add_option("DIR", opts->replay.dir);
    app.add_option("--from", opts->replay.from);
    app.add_option("--to", opts->replay.to);
    app.add_option("--timezone", opts->replay.zone);
    // The limit goes into a local so that whether it was given can be read from the option's count
    // after the parse; a value outside 30 to 140 fails the parse.
    CLI::Option *limitOpt = app.add_option("--limit", limit)->check(CLI::Range(30.0, 140.0));
    // Without --interval, intervalS keeps its default of 0, which means no interval rows.
    app.add_option("--interval", opts->replay.intervalS)->check(CLI::Range(1, 86400));
    app.add_option("--format", format)->check(CLI::IsMember({"html", "pdf", "json", "csv"}));
    app.add_option("--out", opts->out);
    app.add_option("--title", opts->title);
    app.add_flag("--exclude-marked", opts->replay.excludeMarked);
    app.add_flag("--version", opts->version);
    app.add_flag("-h,--help", opts->help);
    try {
        // A bad value or an unknown option throws; its message becomes the reason and the caller
        // gets false.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    if (opts->help || opts->version)
        return true;
    if (opts->replay.dir.empty()) {
        *error = "the record folder DIR is missing";
        return false;
    }
    int64_t ms;
    // Only the form is checked here. The parsed time is discarded, and an empty date is left for
    // the replay to fill from the folder's first or last day.
    for (const std::string *date : {&opts->replay.from, &opts->replay.to})
        if (!date->empty() && !ParseDate(*date, &ms)) {
            *error = "a date is YYYY-MM-DD, not \"" + *date + "\"";
            return false;
        }
    // Whether a limit was given comes from the count, not the value, so no number has to stand for
    // "no limit".
    opts->replay.hasLimit = limitOpt->count() > 0;
    opts->replay.limitDb = limit;
    // IsMember has already limited the text to these four names, so the final Html branch is
    // reached only by "html".
    opts->format = format == "pdf"    ? ReportFormat::Pdf
                   : format == "json" ? ReportFormat::Json
                   : format == "csv"  ? ReportFormat::Csv
                                      : ReportFormat::Html;
    return true;
}
