/*
 * Scans the configuration file's folder for hidden save temporaries of that file and deletes those
 * whose writer process has ended. WriterOf parses the writer's process id out of a file name,
 * Running asks whether that process still exists, and RemoveStaleSaveFiles removes and counts the
 * rest.
 */
#include "staletemps.h"

#include <errno.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool AllDigits(const std::string &s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The writer's process of a save's temporary file of `base`, or 0 when the
// name is not one.
pid_t WriterOf(const std::string &name, const std::string &base)
{
    // With base "a.cfg", ".a.cfg.812-3.tmp" gives middle "812-3" and writer 812; ".a.cfg.812.tmp"
    // has no dash and gives 0.
    const std::string head = "." + base + ".";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = middle.find('-');
    // At most 9 digits may come before the dash, so atol's value fits a pid.
    if (dash == std::string::npos || !AllDigits(middle.substr(0, dash)) ||
        !AllDigits(middle.substr(dash + 1)) || dash > 9)
        return 0;
    return (pid_t)std::atol(middle.substr(0, dash).c_str());
}

// A process that exists may be writing; only one that is gone is not.
bool Running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

} // namespace

int RemoveStaleSaveFiles(const std::string &target)
{
    const fs::path path(target);
    // A bare file name has no parent path, so its folder is the current directory.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string base = path.filename().string();
    std::error_code ec;
    int removed = 0;
    // The error_code forms never throw: an unreadable folder or a failed step ends the scan with
    // the count of what was removed so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = WriterOf(it->path().filename().string(), base);
        // A file that is not regular, such as a directory, is skipped.
        if (writer <= 0 || Running(writer) || !it->is_regular_file(ec))
            continue;
        if (fs::remove(it->path(), ec))
            removed++;
    }
    return removed;
}
