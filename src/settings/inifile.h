// In-memory store of one INI text file: header comments, then sections
// ("keys") each with comments and ordered name=value pairs, kept in file
// order. Byte strings only; no wx, no exceptions.
#ifndef INIFILE_H
#define INIFILE_H

#include <string>
#include <vector>

#include <sys/types.h>

// The system calls through which WriteFile puts the new file on the disk.
// Tests replace them to make a write, flush, close or rename fail.
struct IniWriteOps {
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
};
// Null restores the system's own calls.
void IniSetWriteOps(const IniWriteOps *ops);

// Where and why a reading of the file stopped short of its end.
struct IniReadStop {
    unsigned line = 0;  // the line it stopped at, counted from 1; 0 when none was read
    int byte = -1;      // the byte that is not printable and begins that line; -1 otherwise
    std::string reason; // empty when the whole file was read
};

// What a reading does with a UTF-8 byte order mark at the start of the file.
enum class IniByteOrderMark { Stops, Skipped };

class CIniFile {
public:
    struct key {
        std::vector<std::string> valueNames;
        std::vector<std::string> values;
        std::vector<std::string> comments;
    };

    explicit CIniFile(std::string const iniPath = "");
    virtual ~CIniFile() {}

    // File and whole store.
    void Path(std::string const newPath) { path = newPath; }
    std::string Path() const { return path; }
    bool ReadFile();
    // Reads as ReadFile() does, with the same result, for a caller that
    // reports a stop itself: no line goes to standard output, and *stop says
    // where and why reading stopped (its reason is empty when the whole file
    // was read). A byte order mark that Windows editors write may be skipped.
    bool ReadFile(IniReadStop *stop, IniByteOrderMark byteOrderMark);
    bool WriteFile();
    std::string Render() const; // the text that WriteFile writes
    void Erase();
    std::string CheckCase(std::string s) const;

    // Sections and values.
    long FindKey(std::string const keyname) const;
    long FindValue(unsigned const keyID, std::string const valuename) const;
    unsigned NumKeys() const { return (unsigned)keyNames.size(); }
    unsigned AddKeyName(std::string const keyname);
    std::string KeyName(unsigned const keyID) const;
    unsigned NumValues(unsigned const keyID);
    unsigned NumValues(std::string const keyname);
    std::string ValueName(unsigned const keyID, unsigned const valueID) const;
    std::string ValueName(std::string const keyname, unsigned const valueID) const;
    bool SetValue(unsigned const keyID, unsigned const valueID, std::string const value);
    bool SetValue(std::string const keyname, std::string const valuename, std::string const value,
                  bool const create = true);
    bool SetValueI(std::string const keyname, std::string const valuename, int const value,
                   bool const create = true);
    bool SetValueF(std::string const keyname, std::string const valuename, double const value,
                   bool const create = true);
    bool SetValueB(std::string const keyname, std::string const valuename, bool const value,
                   bool const create = true);
    bool SetValueV(std::string const keyname, std::string const valuename, char const *format, ...)
        __attribute__((format(printf, 4, 5)));
    std::string GetValue(unsigned const keyID, unsigned const valueID,
                         std::string const defValue = "") const;
    std::string GetValue(std::string const keyname, std::string const valuename,
                         std::string const defValue = "") const;
    int GetValueI(std::string const keyname, std::string const valuename,
                  int const defValue = 0) const;
    double GetValueF(std::string const keyname, std::string const valuename,
                     double const defValue = 0.0) const;
    bool GetValueB(std::string const keyname, std::string const valuename,
                   bool const defValue = false) const;
    int GetValueV(std::string const keyname, std::string const valuename, char *format,
                  void *v1 = 0, void *v2 = 0, void *v3 = 0, void *v4 = 0, void *v5 = 0,
                  void *v6 = 0, void *v7 = 0, void *v8 = 0, void *v9 = 0, void *v10 = 0,
                  void *v11 = 0, void *v12 = 0, void *v13 = 0, void *v14 = 0, void *v15 = 0,
                  void *v16 = 0);
    bool DeleteValue(std::string const keyname, std::string const valuename);
    bool DeleteKey(std::string const keyname);

    // Comments.
    unsigned NumHeaderComments() const { return (unsigned)headerComments.size(); }
    void HeaderComment(std::string const comment);
    std::string HeaderComment(unsigned const commentID) const;
    bool DeleteHeaderComment(unsigned commentID);
    unsigned NumKeyComments(unsigned const keyID) const;
    unsigned NumKeyComments(std::string const keyname) const;
    bool KeyComment(unsigned const keyID, std::string const comment);
    bool KeyComment(std::string const keyname, std::string const comment);
    std::string KeyComment(unsigned const keyID, unsigned const commentID) const;
    std::string KeyComment(std::string const keyname, unsigned const commentID) const;
    bool DeleteKeyComment(unsigned const keyID, unsigned const commentID);
    bool DeleteKeyComment(std::string const keyname, unsigned const commentID);
    bool DeleteKeyComments(unsigned const keyID);
    bool DeleteKeyComments(std::string const keyname);

private:
    bool ignoreCase;
    std::string path;
    std::vector<key> keys;
    std::vector<std::string> keyNames;
    std::vector<std::string> headerComments;
};

#endif
