// An append-only CSV file that survives faults: every line goes out in one
// write() on an O_APPEND descriptor, so a crash leaves whole lines behind; a
// file found ending in a partial line is cut back to its last whole line
// before anything is appended; a short or failed write cuts the file back
// the same way and leaves the file closed with the reason in error().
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

    // Opens `path` for appending, creating it with the `header` line when it
    // is missing or empty. False with error() set when it cannot.
    bool open(const std::string &path, const std::string &header);
    // Appends `line` and its line end. False (the file closed, error() set)
    // on a failed or short write, after cutting the file back.
    bool append(const std::string &line);
    // fdatasync; false (the file closed, error() set) when it fails.
    bool sync();
    void close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

private:
    bool fail(const char *what, int err);
    bool cutBackToWholeLine();

    int fd_ = -1;
    int64_t size_ = 0; // bytes of whole lines in the file
    std::string path_;
    std::string error_;
};

// A field as RFC 4180 writes it: quoted, with doubled quotes, when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string &text);

#endif
