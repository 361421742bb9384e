// The report's file, written whole or not at all: the text goes to a new
// temporary file beside it (created exclusively, so a link planted under its
// name is never followed) and is renamed over the file at the end. Standard
// output when no file is named.
#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile(); // an uncommitted temporary file is removed
    // False with the reason when the temporary file cannot be made.
    bool open(const std::string &path, std::string *error);
    FILE *stream() const { return stream_; }
    // Flushes, syncs and renames into place; false with the reason.
    bool commit(std::string *error);

private:
    std::string path_, temp_;
    FILE *stream_ = nullptr;
};

#endif
