#include "csvfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool CsvFile::open(int dirFd, const std::string &dir, const std::string &name,
                   const std::string &header, Writers writers)
{
    close();
    path_ = dir + "/" + name;
    header_.clear();
    error_.clear();
    // No link followed, no terminal taken, no wait for a FIFO's other end.
    fd_ = ::openat(dirFd, name.c_str(),
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                   0644);
    if (fd_ < 0)
        return errno == ELOOP ? refuse("it is a symbolic link") : fail("cannot open", errno);
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return fail("cannot read", errno);
    if (!S_ISREG(st.st_mode))
        return refuse("it is not a regular file");
    if (st.st_nlink != 1)
        return refuse("it has other names (hard links)");
    // The size, the repair and the header are only known for sure once no
    // other writer can append.
    if (writers == TakingTurns) {
        if (!takeTurn())
            return false;
        if (fstat(fd_, &st) != 0)
            return fail("cannot read", errno);
    }
    size_ = st.st_size;
    if (!cutBackToWholeLine())
        return false;
    if (size_ > 0)
        return readFirstLine();
    header_ = header;
    return append(header) && flush();
}

// Another writer holds the file for the few microseconds of one line; one
// that holds it much longer (anyone who can read the file can lock it) must
// not hang the caller.
bool CsvFile::takeTurn()
{
    enum { TRIES = 2000, PAUSE_US = 1000 }; // about 2 s
    for (int i = 0; i < TRIES; i++) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail("cannot lock", errno);
        usleep(PAUSE_US);
    }
    return giveUp("cannot lock " + path_ + ": another program holds it");
}

bool CsvFile::readFirstLine()
{
    // A header is one short line; a longer first line is kept in part.
    char buf[1024];
    const ssize_t n = pread(fd_, buf, sizeof buf, 0);
    if (n < 0)
        return fail("cannot read", errno);
    const void *nl = memchr(buf, '\n', static_cast<size_t>(n));
    header_.assign(buf, nl ? static_cast<size_t>(static_cast<const char *>(nl) - buf) : size_t(n));
    return true;
}

bool CsvFile::cutBackToWholeLine()
{
    // Look backwards from the end for the last line end; everything after it
    // is a line a crash left unfinished.
    int64_t end = size_;
    char buf[4096];
    while (end > 0) {
        const int64_t from =
            end > static_cast<int64_t>(sizeof buf) ? end - static_cast<int64_t>(sizeof buf) : 0;
        const ssize_t n = pread(fd_, buf, static_cast<size_t>(end - from), from);
        if (n != end - from)
            return fail("cannot read", n < 0 ? errno : EIO);
        const void *nl = memrchr(buf, '\n', static_cast<size_t>(n));
        if (nl) {
            end = from + (static_cast<const char *>(nl) - buf) + 1;
            break;
        }
        end = from;
    }
    if (end == size_)
        return true;
    if (ftruncate(fd_, end) != 0)
        return fail("cannot repair", errno);
    size_ = end;
    return true;
}

bool CsvFile::append(const std::string &line)
{
    enum { FLUSH_BYTES = 16384 };
    if (fd_ < 0)
        return false;
    pending_ += line;
    pending_ += '\n';
    return pending_.size() < FLUSH_BYTES || flush();
}

bool CsvFile::flush()
{
    if (fd_ < 0)
        return false;
    if (pending_.empty())
        return true;
    ssize_t n;
    do
        n = write(fd_, pending_.data(), pending_.size());
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(pending_.size())) {
        size_ += n;
        pending_.clear();
        return true;
    }
    // A short write (a full disk, a size limit) leaves part of a line: cut
    // the file back to its last whole line before giving up. It is not tried
    // again to learn its reason (under a file size limit that would raise
    // SIGXFSZ): a full file system shows in its free blocks.
    int err = errno;
    if (n >= 0) {
        struct statvfs vfs;
        err = fstatvfs(fd_, &vfs) == 0 && vfs.f_bavail == 0 ? ENOSPC : EFBIG;
    }
    std::string cutError;
    if (n > 0 && ftruncate(fd_, size_) != 0)
        cutError = std::string(" (cannot cut back the partial line: ") + strerror(errno) + ")";
    fail("cannot write", err);
    error_ += cutError;
    return false;
}

bool CsvFile::sync()
{
    if (!flush())
        return false;
    if (fdatasync(fd_) != 0)
        return fail("cannot sync", errno);
    return true;
}

void CsvFile::close()
{
    if (fd_ >= 0 && flush())
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

bool CsvFile::fail(const char *what, int err)
{
    return giveUp(std::string(what) + ' ' + path_ + ": " + strerror(err));
}

bool CsvFile::refuse(const char *why) { return giveUp("will not append to " + path_ + ": " + why); }

bool CsvFile::giveUp(const std::string &reason)
{
    error_ = reason;
    pending_.clear();
    close();
    return false;
}

std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
    return out;
}
