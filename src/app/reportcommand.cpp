/*
 * Builds the report program's command line as a vector of separate arguments, finds that program
 * beside the running executable, and lists the dates that have readings files in a folder.
 */
#include "reportcommand.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "figures.h"

std::vector<std::string> ReportArguments(const ReportRequest &r)
{
    // With hasLimit and excludeMarked false, the result is: program, folder, --from, date, --to,
    // date, --format, html, --interval, 60, --out, path.
    std::vector<std::string> args = {r.program,    r.folder,
                                     "--from",     r.fromDate,
                                     "--to",       r.toDate,
                                     "--format",   r.pdf ? "pdf" : "html",
                                     "--interval", std::to_string(r.intervalS)};
    if (r.hasLimit) {
        std::string limit;
        AppendFixed(limit, r.limitDb, 1);
        args.insert(args.end(), {"--limit", limit});
    }
    if (r.excludeMarked)
        args.push_back("--exclude-marked");
    args.insert(args.end(), {"--out", r.outPath});
    return args;
}

std::string ReportProgram(const std::string &exePath)
{
    // For "/opt/app/orvel" the candidate is "/opt/app/orvel-report"; a path with no slash goes
    // straight to the PATH name.
    const size_t slash = exePath.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = exePath.substr(0, slash + 1) + "orvel-report";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "orvel-report";
}

std::vector<std::string> RecordedDates(const std::string &folder)
{
    std::vector<std::string> dates;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return dates;
    // "readings-" + "YYYY-MM-DD" + ".csv"
    const std::string prefix = "readings-", suffix = ".csv";
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        // A name must be exactly 23 characters (9 + 10 + 4); the ten date characters are taken as
        // they are, not checked.
        if (name.size() == prefix.size() + 10 + suffix.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            dates.push_back(name.substr(prefix.size(), 10));
    }
    closedir(dir);
    // readdir gives no order, and YYYY-MM-DD strings sort in date order.
    std::sort(dates.begin(), dates.end());
    return dates;
}
