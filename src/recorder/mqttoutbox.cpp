/*
 * Implements MqttOutbox over an open folder descriptor: open() reads or creates the mark,
 * readAfter() walks the intervals files in date order from a start_utc key, and saveMark()
 * replaces the mark. Reading keeps one file open with its header and a byte offset after the last
 * whole line, so a call with the key the last call reached goes on where it stopped without
 * rescanning. Keys are compared as text, which orders them by time because of their fixed format.
 * Each row becomes JSON under its file's own header through CsvRowJson.
 */
#include "mqttoutbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "figures.h"
#include "mqttpayload.h"

namespace {

const char kIntervalsPrefix[] = "intervals-";
const char kCsvSuffix[] = ".csv";
// Also the leading part of a start_utc key, which readAfter takes as the date of the file to start
// from.
const size_t kDateLength = 10; // "2026-12-15"
// readAfter's buffer size: a line longer than this can never be taken as a row.
const size_t kChunkBytes = 16384;
const size_t kMaxMarkBytes = 70000; // a time and the longest prefix MQTT allows

// No link followed, no terminal taken, no wait for a FIFO's other end.
const int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// FNV-1a: a short, stable file name for a prefix of any length and bytes.
std::string PrefixHash(const std::string &prefix)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : prefix) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    // Sixteen zero-padded hex digits, so every mark name has the same length; the buffer holds
    // them and the terminator.
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// "2026-12-15T10:26:00.000Z": a start_utc as the files write it, whose text
// order is its time order.
bool IsUtcTime(const std::string &text)
{
    // Only the length and two fixed characters are checked, enough to tell a row's key from a
    // header or stray line; the digits are not verified.
    return text.size() == 24 && text[10] == 'T' && text[23] == 'Z';
}

// The date of "intervals-YYYY-MM-DD.csv", or "".
std::string IntervalsFileDate(const char *name)
{
    // The name must be exactly the prefix, ten date characters and the suffix. Being fixed-width,
    // the dates compare as text in calendar order.
    const size_t prefix = sizeof kIntervalsPrefix - 1, suffix = sizeof kCsvSuffix - 1;
    if (strlen(name) != prefix + kDateLength + suffix ||
        strncmp(name, kIntervalsPrefix, prefix) != 0 ||
        strcmp(name + prefix + kDateLength, kCsvSuffix) != 0)
        return std::string();
    return std::string(name + prefix, kDateLength);
}

// A regular file opened in the folder, or -1 with errno set.
int OpenRegular(int dirFd, const std::string &name)
{
    // The type is checked on the opened descriptor rather than by name beforehand, so the file
    // checked is the file read; a FIFO, device or folder is closed again and reported as EINVAL.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | kOpenFlags);
    struct stat st;
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string &text)
{
    // Goes on after short writes and retries on EINTR; a zero-byte write counts as failure so the
    // loop cannot spin.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

MqttOutbox::~MqttOutbox()
{
    closeFile();
    if (dirFd_ >= 0)
        close(dirFd_);
}

bool MqttOutbox::open(const std::string &dir, const std::string &prefix, int64_t runStartMs,
                      std::string *error)
{
    dir_ = dir;
    prefix_ = prefix;
    // The name depends only on the prefix, so each prefix sharing a folder keeps its own delivery
    // position.
    markName_ = "mqtt-delivered-" + PrefixHash(prefix);
    // Every later open, listing and rename goes relative to this descriptor.
    dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        *error = "cannot open the record folder " + dir + ": " + strerror(errno);
        return false;
    }
    if (!readMark(error))
        return false;
    // A new mark is one millisecond before the run's start: readAfter takes keys strictly after
    // it, so a block starting exactly at runStartMs is sent but no older row is. A start at
    // 10:26:00.000 gives the mark 10:25:59.999.
    return !mark_.empty() || saveMark(FormatUtcMs(runStartMs - 1), error);
}

// An empty mark_ when the folder has none for the prefix.
bool MqttOutbox::readMark(std::string *error)
{
    // The path is for messages only; the file is opened through dirFd_.
    const std::string path = dir_ + "/" + markName_;
    const int fd = OpenRegular(dirFd_, markName_);
    if (fd < 0) {
        // A missing mark is no error: mark_ stays empty and open() writes one.
        if (errno == ENOENT)
            return true;
        *error = "cannot read the delivery mark " + path + ": " +
                 (errno == ELOOP ? "it is a symbolic link" : strerror(errno));
        return false;
    }
    // One pread from offset 0 is taken as the whole mark.
    std::string text(kMaxMarkBytes, '\0');
    const ssize_t n = pread(fd, &text[0], text.size(), 0);
    // Kept before close() can change errno.
    const int readErrno = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read the delivery mark " + path + ": " + strerror(readErrno);
        return false;
    }
    text.resize(size_t(n));
    const size_t nl = text.find('\n');
    const std::string key = text.substr(0, nl);
    // The mark must be a time line followed by exactly this prefix and a line end; two prefixes
    // with the same hash, or a cut-short file, are refused rather than used.
    if (nl == std::string::npos || !IsUtcTime(key) || text.substr(nl + 1) != prefix_ + "\n") {
        *error = "the delivery mark " + path + " is not this prefix's: remove it to start again";
        return false;
    }
    mark_ = key;
    return true;
}

bool MqttOutbox::saveMark(const std::string &key, std::string *error)
{
    const std::string temp = markName_ + ".new";
    // A name planted in the folder is removed, never written through.
    if (unlinkat(dirFd_, temp.c_str(), 0) != 0 && errno != ENOENT) {
        *error = "cannot replace " + dir_ + "/" + temp + ": " + strerror(errno);
        return false;
    }
    int err = 0;
    // O_EXCL fails if the name reappears after the unlink, so only a file made here is written.
    const int fd = openat(dirFd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0644);
    if (fd < 0) {
        err = errno;
    } else {
        // Cleared so a failure that sets no errno still gives a reason, EIO.
        errno = 0;
        if (!WriteAll(fd, key + "\n" + prefix_ + "\n") || fsync(fd) != 0)
            err = errno ? errno : EIO;
        close(fd);
    }
    // Renamed only once the content is synced, so the mark file is either the old one or the
    // complete new one.
    if (err == 0 && renameat(dirFd_, temp.c_str(), dirFd_, markName_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        *error = "cannot save the delivery mark " + dir_ + "/" + markName_ + ": " + strerror(err);
        // On any failure the temporary file goes and mark_ keeps its old key.
        unlinkat(dirFd_, temp.c_str(), 0);
        return false;
    }
    fsync(dirFd_); // the rename itself outlives a power cut
    mark_ = key;
    return true;
}

bool MqttOutbox::readAfter(const std::string &after, size_t maxRows, std::vector<Row> *rows,
                           std::string *error)
{
    // The open file and offset are reused only when the caller goes on from the key last reached;
    // any other key reopens the file of that key's date, or the next later one, and scans it from
    // its header.
    if (fd_ < 0 || after != positionKey_) {
        closeFile();
        if (!openFileAfter(after.substr(0, kDateLength), true, error))
            return error->empty();
        positionKey_ = after;
    }
    size_t taken = 0;
    char buf[kChunkBytes];
    while (taken < maxRows) {
        // pread at offset_ ignores the descriptor's own position, so a file still being appended
        // to is read again later from there.
        const ssize_t n = pread(fd_, buf, sizeof buf, offset_);
        if (n < 0) {
            *error = "cannot read " + dir_ + "/" + kIntervalsPrefix + fileDate_ + kCsvSuffix +
                     ": " + strerror(errno);
            closeFile();
            return false;
        }
        size_t at = 0;
        while (taken < maxRows) {
            // Only whole lines are taken; a last line still being written stays after offset_ for
            // a later read.
            const char *nl = static_cast<const char *>(memchr(buf + at, '\n', size_t(n) - at));
            if (!nl)
                break;
            const std::string line(buf + at, size_t(nl - (buf + at)));
            at = size_t(nl - buf) + 1;
            const std::string key = line.substr(0, line.find(','));
            // Skips non-rows and, after a reopen from a date, that day's rows up to the key.
            if (!IsUtcTime(key) || key <= positionKey_)
                continue;
            rows->push_back({key, CsvRowJson(header_, line)});
            positionKey_ = key;
            ++taken;
        }
        // Moves past whole lines only, skipped ones included.
        offset_ += int64_t(at);
        if (at > 0)
            continue;
        if (size_t(n) == sizeof buf) {
            offset_ += n; // a line longer than any row: not a row
            continue;
        }
        // This file ends here for now; a later day's file means it is done.
        if (!openFileAfter(fileDate_, false, error))
            return error->empty();
    }
    return true;
}

bool MqttOutbox::openFileAfter(const std::string &date, bool orSame, std::string *error)
{
    error->clear();
    // A duplicate is listed because closedir closes the descriptor it is given; rewinddir is
    // needed since the duplicate shares its position with dirFd_.
    const int listFd = dup(dirFd_);
    DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        *error = "cannot list the record folder " + dir_ + ": " + strerror(errno);
        return false;
    }
    rewinddir(dir);
    std::string next;
    while (const dirent *e = readdir(dir)) {
        const std::string d = IntervalsFileDate(e->d_name);
        // Keeps the smallest date after `date` (or equal with orSame) over all entries, whatever
        // readdir's order.
        if (!d.empty() && (d > date || (orSame && d == date)) && (next.empty() || d < next))
            next = d;
    }
    closedir(dir);
    if (next.empty())
        return false;
    const std::string name = kIntervalsPrefix + next + kCsvSuffix;
    const int fd = OpenRegular(dirFd_, name);
    char buf[1024];
    // The header must end within the first 1024 bytes; a file whose first line end lies further on
    // is not taken.
    const ssize_t n = fd >= 0 ? pread(fd, buf, sizeof buf, 0) : -1;
    const char *nl = n > 0 ? static_cast<const char *>(memchr(buf, '\n', size_t(n))) : nullptr;
    if (!nl) {
        // Not a file of rows (yet): looked at again at the next read.
        if (fd < 0)
            *error = "cannot read " + dir_ + "/" + name + ": " + strerror(errno);
        else
            close(fd);
        return false;
    }
    // The old file is given up only once the new one's header is known.
    closeFile();
    fd_ = fd;
    fileDate_ = next;
    header_.assign(buf, size_t(nl - buf));
    // Rows start right after the header line.
    offset_ = nl - buf + 1;
    return true;
}

void MqttOutbox::closeFile()
{
    // Reset, so a later call, such as the destructor's, closes nothing twice.
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
