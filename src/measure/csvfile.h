// An append-only CSV file that survives faults: lines are gathered and go out
// together in one write() of whole lines on an O_APPEND descriptor (at the
// caller's flush, or once 16 KiB are waiting), so a crash leaves whole lines
// behind and a busy line costs one system call per batch, not per row; a
// file found ending in a partial line is cut back to its last whole line
// before anything is appended; a short or failed write cuts the file back
// the same way and leaves the file closed with the reason in error().
// The file is opened inside a folder already open, without following a
// symbolic link, and only a regular file of one name is taken: where others
// can write the folder, a link or a second name planted there must not lead
// the repair or the rows into another file.
#ifndef CSVFILE_H
#define CSVFILE_H

#include <cstdint>
#include <string>

class CsvFile {
public:
    CsvFile() = default;
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;
    ~CsvFile() { close(); }

    // Who appends to the file: the one recorder holding the folder's lock,
    // or any of several programs (the markers), which take turns by a lock
    // on the file itself from open to close.
    enum Writers { OneWriter, TakingTurns };

    // Opens `name` in the folder open as `dirFd` (whose path is `dir`, for
    // messages) for appending, creating it with the `header` line when it is
    // missing or empty. False with error() set when it cannot, or when the
    // name is a symbolic link or anything but a regular file of one name.
    bool open(int dirFd, const std::string &dir, const std::string &name, const std::string &header,
              Writers writers = OneWriter);
    // Adds `line` and its line end to the lines waiting for flush(). False
    // when the file is closed, or when a flush it makes fails.
    bool append(const std::string &line);
    // Writes the waiting lines in one write(). False (the file closed,
    // error() set) on a failed or short write, after cutting the file back.
    bool flush();
    // flush() and fdatasync; false (the file closed, error() set) when either fails.
    bool sync();
    // Flushes what waits, then closes.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    // The file's first line, as open() found it or wrote it.
    const std::string &header() const { return header_; }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

private:
    bool fail(const char *what, int err);
    bool takeTurn();
    bool refuse(const char *why);
    bool giveUp(const std::string &reason);
    bool cutBackToWholeLine();
    bool readFirstLine();

    int fd_ = -1;
    int64_t size_ = 0;    // bytes of whole lines in the file
    std::string pending_; // whole lines not yet written
    std::string path_;
    std::string header_;
    std::string error_;
};

// A field as RFC 4180 writes it: quoted, with doubled quotes, when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string &text);

#endif
