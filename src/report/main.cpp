// orvel-report: a report of a record folder's readings. See ReportUsage()
// for the options and the exit codes.
#include <cstdio>
#include <vector>

#include "outputfile.h"
#include "pdfreport.h"
#include "replay.h"
#include "reportoptions.h"
#include "reportwriter.h"
#include "version.h"

namespace {

// 0 on success, 1 when the run fails, and 2 for bad options, which also prints the usage to
// standard error.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Returns ExitFailed, so a failure can be reported and returned in one statement.
int Fail(const std::string &reason)
{
    std::fprintf(stderr, "orvel-report: %s\n", reason.c_str());
    return ExitFailed;
}

bool CopyStream(FILE *from, FILE *to)
{
    char buf[1 << 16];
    // The spool has just been written, so reading must start from its beginning. The copy goes in
    // 64 KiB blocks and stops with false at the first short write or on a read error.
    std::rewind(from);
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, from)) > 0)
        if (std::fwrite(buf, 1, n, to) != n)
            return false;
    return !std::ferror(from);
}

} // namespace

int main(int argc, char **argv)
{
    ReportOptions opts;
    std::string error;
    if (!ParseReportOptions(argc, argv, &opts, &error)) {
        std::fprintf(stderr, "orvel-report: %s\n\n%s", error.c_str(), ReportUsage());
        return ExitUsage;
    }
    if (opts.help) {
        std::fputs(ReportUsage(), stdout);
        return ExitOk;
    }
    if (opts.version) {
        std::printf("orvel-report %s\n", ORVEL_VERSION);
        return ExitOk;
    }

    // Days go out as the replay finishes them: to a spool for the text
    // formats (the head needs the range's figures), kept for the PDF.
    std::unique_ptr<ReportWriter> writer = opts.format == ReportFormat::Json  ? MakeJsonWriter()
                                           : opts.format == ReportFormat::Csv ? MakeCsvWriter()
                                                                              : MakeHtmlWriter();
    FILE *spool = std::tmpfile();
    if (!spool)
        return Fail("cannot make a temporary file");
    RangeReport range;
    range.title = opts.title;
    std::vector<DayReport> pdfDays;
    bool first = true;
    Replay replay;
    replay.onRefused = [](const std::string &where, const std::string &reason) {
        std::fprintf(stderr, "%s: %s\n", where.c_str(), reason.c_str());
    };
    replay.onDay = [&](const DayReport &day) {
        if (opts.format == ReportFormat::Pdf) {
            // PDF days are kept whole in memory, minus their intervals, which the PDF writer never
            // reads.
            pdfDays.push_back(day);
            pdfDays.back().intervals.clear();
            return;
        }
        // first is true only for the first day written, so the writer can leave out the separator
        // before it.
        const std::string text = writer->day(range, day, first);
        first = false;
        std::fwrite(text.data(), 1, text.size(), spool);
    };
    if (!replay.run(opts.replay, &range, &error))
        return Fail(error);

    // The output is opened only after the replay has succeeded, so a failed replay leaves no
    // temporary file beside the target.
    OutputFile out;
    if (!out.open(opts.out, &error))
        return Fail(error);
    if (opts.format == ReportFormat::Pdf) {
        if (!WritePdfReport(out.stream(), range, pdfDays, &error))
            return Fail(error);
    } else {
        // The head is built only now because it carries the range's figures. It is written before
        // the spooled days, and the tail after them.
        const std::string head = writer->head(range), tail = writer->tail(range);
        // The flush pushes the spooled day text into the temporary file and reports a failed write
        // before the copy starts.
        if (std::fflush(spool) != 0 ||
            std::fwrite(head.data(), 1, head.size(), out.stream()) != head.size() ||
            !CopyStream(spool, out.stream()) ||
            std::fwrite(tail.data(), 1, tail.size(), out.stream()) != tail.size())
            return Fail("cannot write the report");
    }
    if (!out.commit(&error))
        return Fail(error);
    return ExitOk;
}
