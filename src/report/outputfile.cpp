/*
 * Writes the report to a hidden temporary file beside the target and, on commit, syncs it and
 * renames it over the target; an empty path means standard output instead. open must come before
 * stream and commit. commit clears temp_ whether it succeeds or fails, so the destructor only
 * closes and deletes a temporary file that was never committed.
 */
#include "outputfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

OutputFile::~OutputFile()
{
    if (!temp_.empty()) {
        std::fclose(stream_);
        unlink(temp_.c_str());
    }
}

bool OutputFile::open(const std::string &path, std::string *error)
{
    path_ = path;
    if (path.empty()) {
        stream_ = stdout;
        return true;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/day.json" the template is "out/.day.json.XXXXXX"; a path without a slash puts the
    // template in the working directory.
    std::string name = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkstemp creates with O_CREAT|O_EXCL: never through a symbolic link.
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    temp_ = buf.data();
    // umask can only be read by setting it, so it is restored at once. The fchmod then gives the
    // file the mode a plain create would have had, instead of mkstemp's owner-only mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "w");
    return true;
}

bool OutputFile::commit(std::string *error)
{
    if (temp_.empty())
        return std::fflush(stream_) == 0 ||
               (*error = std::string("cannot write the report: ") + std::strerror(errno), false);
    const bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    // errno is saved before fclose can change it, for the message when the flush or the sync
    // failed.
    const int err = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed || rename(temp_.c_str(), path_.c_str()) != 0) {
        *error = "cannot write " + path_ + ": " + std::strerror(written && closed ? errno : err);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}
