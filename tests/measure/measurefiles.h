// Helpers of the measurement tests: a temporary folder removed with its
// contents, files read back whole or by lines, records of a message, and the
// two ways a write is cut short: a full file system, a file size limit.
#ifndef MEASUREFILES_H
#define MEASUREFILES_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kdrwser.h"

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/measure-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        nftw(
            path_.c_str(),
            [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A 64 KiB tmpfs over a folder for as long as it lives (mounting needs root).
struct SmallTmpfs {
    explicit SmallTmpfs(const std::string &at) : path(at)
    {
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            reason = strerror(errno);
    }
    ~SmallTmpfs()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    std::string path, reason;
    bool mounted;
};

// Files of this process cannot grow beyond `bytes` for as long as it lives;
// SIGXFSZ is ignored meanwhile, so a write beyond the limit fails instead of
// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit saved_;
    sighandler_t oldHandler_;
};

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteWhole(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The file's lines without their line ends (a last line without one too).
inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadWhole(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline DATA_MSGPROT Msg(char code, uint32_t raw)
{
    return DATA_MSGPROT{static_cast<uint32_t>(code), raw, {0, 0, 0}};
}

// 2026-12-15T00:00:00.000Z
const int64_t Dec15 = 20802LL * 86400000;

#endif
