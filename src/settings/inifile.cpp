// CIniFile: the INI text store. Reading follows the line rules of the
// configuration file exactly; writing replaces the file atomically, so a
// failed or interrupted write never leaves a truncated configuration behind.
#include "inifile.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only these four calls go through writeOps. open, fchmod, unlink and the directory's fsync call
// the system directly, so ops set through IniSetWriteOps affect just the write, the file's fsync,
// its close and the rename.
const IniWriteOps systemOps = {::write, ::fsync, ::close, ::rename};
const IniWriteOps *writeOps = &systemOps;

// Folds only ASCII A to Z; every other byte, including those above 0x7F, compares unchanged.
char FoldAZ(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Equality after CheckCase of both sides, without building the folded copies:
// look-ups run once per line while reading, so they must stay cheap.
bool NamesMatch(const std::string &a, const std::string &b, bool ignoreCase)
{
    // Folding maps one byte to one byte, so names of different lengths can never match and are
    // refused before any byte is compared.
    if (a.size() != b.size())
        return false;
    if (!ignoreCase)
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAZ(a[i]) != FoldAZ(b[i]))
            return false;
    return true;
}

std::string DirName(const std::string &p)
{
    // The part before the last slash: "a.ini" gives ".", "/a.ini" gives "/", and "x/y/a.ini" gives
    // "x/y".
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string BaseName(const std::string &p)
{
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Follows symbolic links from p to the file they finally name (which need not
// exist yet), so that a rewrite replaces that file and keeps the links.
bool ResolveLinks(std::string p, std::string &target)
{
    // Forty steps bound the walk, so a loop of links ends in failure instead of running forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        // A path that does not exist or is not a link ends the walk there, so a file that is not
        // there yet is still a valid target for a first write.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = p;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t n = readlink(p.c_str(), &link[0], link.size());
        // readlink does not terminate its text and fills at most the buffer. A result that fills
        // the buffer may have been cut, so the walk fails rather than follow a shortened path.
        if (n <= 0 || size_t(n) >= link.size())
            return false;
        link.resize(size_t(n));
        // A relative link is resolved against the directory of the link itself, not against the
        // working directory.
        p = (link[0] == '/') ? link : DirName(p) + "/" + link;
    }
    return false;
}

bool WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = writeOps->write(fd, data.data() + done, data.size() - done);
        // A call interrupted by a signal is retried. A zero return counts as a failure, so a
        // device that accepts nothing cannot keep the loop spinning.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write moves on by what was taken, and the next pass writes the rest.
        done += size_t(n);
    }
    return true;
}

// Creates a new, empty file beside the target. The kernel applies the umask
// to a file that did not exist before, as it would to a first write in place.
int CreateTemp(const std::string &target, std::string &tempPath)
{
    // With the process id, the counter gives each attempt a fresh name: for dir/app.ini the first
    // is dir/.app.ini.<pid>-1.tmp.
    static unsigned counter;
    std::string stem = DirName(target) + "/." + BaseName(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
        // With O_EXCL, open fails on an existing name instead of reusing it. Only that failure
        // tries the next name; any other error returns -1 at once with errno set.
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes the directory entry of the rename durable. The new file is already in
// place when this runs, so a failure here is not a failed write.
void SyncDirectory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

// Null restores the system calls. The pointer itself is stored, so the table it points to must
// outlive every write made with it.
void IniSetWriteOps(const IniWriteOps *ops) { writeOps = ops ? ops : &systemOps; }

// Case folding starts on, so section and value names match without regard to ASCII case.
CIniFile::CIniFile(std::string const iniPath) : ignoreCase(true) { Path(iniPath); }

// ---------------------------------------------------------------------------
// File and whole store
// ---------------------------------------------------------------------------

bool CIniFile::ReadFile()
{
    IniReadStop stop;
    const bool read = ReadFile(&stop, IniByteOrderMark::Stops);
    // Only a stop on a leading byte is printed; the reason text stays in stop and is not shown.
    if (stop.byte >= 0) {
        printf("Failing on char %d\n", stop.byte);
        fflush(stdout);
    }
    return read;
}

bool CIniFile::ReadFile(IniReadStop *stop, IniByteOrderMark byteOrderMark)
{
    *stop = IniReadStop();
    // A directory opens like a file here but holds no text to read.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        stop->reason = "is a folder, not a file";
        return false;
    }
    // errno is cleared so that the message after a failed open reflects that open only; if the
    // open sets none, the reason is called unknown.
    errno = 0;
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        stop->reason =
            std::string("cannot be opened: ") + (errno ? strerror(errno) : "the reason is unknown");
        return false;
    }

    // The store is not cleared first, so reading adds to what it already holds. Lines before the
    // first header go to the section with the empty name, if one exists.
    std::string keyname;
    long keyID = FindKey(keyname); // cached FindKey(keyname): sections are only appended here
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && byteOrderMark == IniByteOrderMark::Skipped &&
            line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        // A trailing carriage return is dropped, so CRLF files read the same as LF ones; a line
        // holding only a carriage return then counts as blank.
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1);
        if (line.empty())
            continue;
        unsigned char first = (unsigned char)line[0];
        // Only a line that starts with printable ASCII is read. A leading tab (byte 9) or 0x7F
        // stops the read as a control character, and any byte from 0x80 up as not printable.
        // Sections read before the stop stay in the store.
        if (first < 0x20 || first > 0x7E) {
            stop->line = number;
            stop->byte = first;
            stop->reason = "the line begins with byte " + std::to_string(first) +
                           (first < 0x20 || first == 0x7F ? ", a control character"
                                                          : ", which is not printable ASCII");
            return false;
        }
        // The first of the four signs decides the line's kind: "a=b;c" is the value "b;c" of a,
        // while "x;y=1" is the comment "y=1". A line with none of the four is skipped.
        size_t pos = line.find_first_of(";#[=");
        if (pos == std::string::npos)
            continue;
        switch (line[pos]) {
        case ';':
        case '#':
            // A comment before any section is a header comment; after that it belongs to the
            // current section. Text before the sign is dropped.
            if (keyNames.empty())
                HeaderComment(line.substr(pos + 1));
            else if (keyID >= 0)
                KeyComment(unsigned(keyID), line.substr(pos + 1));
            break;
        case '=':
            // Before any header, the value goes through SetValue under the current name, and keyID
            // is looked up again so later lines use that section once it exists.
            if (keyID < 0) {
                SetValue(keyname, line.substr(0, pos), line.substr(pos + 1));
                keyID = FindKey(keyname);
            } else {
                // A name repeated within a section overwrites the earlier value, so the last one
                // in the file wins; new names keep file order.
                long valueID = FindValue(unsigned(keyID), line.substr(0, pos));
                key &k = keys[size_t(keyID)];
                if (valueID >= 0) {
                    k.values[size_t(valueID)] = line.substr(pos + 1);
                } else {
                    k.valueNames.push_back(line.substr(0, pos));
                    k.values.push_back(line.substr(pos + 1));
                }
            }
            break;
        case '[': {
            // The last closing bracket ends the name, so "[a]b]" names a]b. Without a closing
            // bracket after the opening one, the line is ignored and the current section stays.
            size_t close = line.find_last_of(']');
            if (close == std::string::npos || close < pos)
                break;
            keyname = line.substr(pos + 1, close - pos - 1);
            AddKeyName(keyname);
            keyID = FindKey(keyname);
            break;
        }
        }
    }
    // A read error is reported on the line after the last one read. The return value below still
    // depends only on whether any section was read.
    if (in.bad()) {
        stop->line = number + 1;
        stop->reason = std::string("cannot be read: ") + (errno ? strerror(errno) : "read error");
    }
    // A file with only comments and blank lines gives false, though its header comments were
    // stored.
    return !keyNames.empty();
}

std::string CIniFile::Render() const
{
    // Every comment is written with ';', whatever sign it had, and each section lists its comments
    // before its values. Rereading gives the same store, but not always the same text.
    std::string out;
    for (size_t i = 0; i < headerComments.size(); ++i)
        out += ";" + headerComments[i] + "\n";
    if (!headerComments.empty())
        out += "\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        const key &k = keys[i];
        // keyNames and keys are parallel: entry i of each belongs to the same section, and every
        // add and delete keeps them aligned.
        out += "[" + keyNames[i] + "]\n";
        for (size_t c = 0; c < k.comments.size(); ++c)
            out += ";" + k.comments[c] + "\n";
        for (size_t v = 0; v < k.values.size(); ++v)
            out += k.valueNames[v] + "=" + k.values[v] + "\n";
        // Every section, the last included, is followed by a blank line.
        out += "\n";
    }
    return out;
}

// The new text goes to a temporary file in the same directory, is flushed to
// the disk and then renamed over the old file: the file on disk is always
// either the old or the new content, whatever fails or kills the program.
bool CIniFile::WriteFile()
{
    // Links are followed first, so the rename replaces the file they point to and the links
    // themselves stay in place.
    std::string target;
    if (path.empty() || !ResolveLinks(path, target))
        return false;
    struct stat old;
    // A missing target is allowed; the rename then creates it.
    bool exists = stat(target.c_str(), &old) == 0;
    // Only a regular file is replaced, and only one this process may write:
    // a read-only file stays as it is, as an in-place rewrite would leave it.
    if (exists && (!S_ISREG(old.st_mode) || access(target.c_str(), W_OK) != 0))
        return false;

    std::string temp;
    // The temporary file sits in the target's directory, so the rename stays within one
    // filesystem.
    int fd = CreateTemp(target, temp);
    if (fd < 0)
        return false;
    bool ok = true;
    if (exists) {
        // Owner first (it clears set-id bits), then the old permission bits.
        // Only a privileged process can hand the file back to another owner;
        // for anyone else keeping their own ownership is the best there is.
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)!fchown(fd, old.st_uid, old.st_gid);
        // 07777 copies the old permission, set-id and sticky bits. If this fails, the write stops
        // before any text goes out.
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, Render());
    ok = ok && writeOps->fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is always released. Its own
    // failure also cancels the rename, because a write error may only show at close.
    ok = (writeOps->close(fd) == 0) && ok;
    // The rename is the only step that changes the target; until it succeeds, the old file is
    // untouched.
    ok = ok && writeOps->rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // On any failure the temporary file is removed, so no dot-file is left beside the target.
        unlink(temp.c_str());
        return false;
    }
    SyncDirectory(DirName(target));
    return true;
}

void CIniFile::Erase()
{
    // Clears sections and header comments, but leaves the path and the case setting as they are.
    keyNames.clear();
    keys.clear();
    headerComments.clear();
}

std::string CIniFile::CheckCase(std::string s) const
{
    // Returns a folded copy; with ignoreCase off, the name comes back unchanged.
    if (ignoreCase)
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = FoldAZ(s[i]);
    return s;
}

// ---------------------------------------------------------------------------
// Sections and values
// ---------------------------------------------------------------------------

long CIniFile::FindKey(std::string const keyname) const
{
    // A linear scan that returns the first match, so each lookup costs one comparison per section.
    for (size_t i = 0; i < keyNames.size(); ++i)
        if (NamesMatch(keyNames[i], keyname, ignoreCase))
            return long(i);
    return -1;
}

long CIniFile::FindValue(unsigned const keyID, std::string const valuename) const
{
    // An ID out of range gives -1, just as an unknown name does, so callers need not check the ID
    // first.
    if (keyID >= keys.size())
        return -1;
    const std::vector<std::string> &names = keys[keyID].valueNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (NamesMatch(names[i], valuename, ignoreCase))
            return long(i);
    return -1;
}

unsigned CIniFile::AddKeyName(std::string const keyname)
{
    // There is no duplicate check: adding a name already present makes a second section, while
    // FindKey keeps returning the first.
    keyNames.push_back(keyname);
    keys.push_back(key());
    return unsigned(keyNames.size() - 1);
}

std::string CIniFile::KeyName(unsigned const keyID) const
{
    return keyID < keyNames.size() ? keyNames[keyID] : std::string();
}

unsigned CIniFile::NumValues(unsigned const keyID)
{
    return keyID < keys.size() ? unsigned(keys[keyID].valueNames.size()) : 0;
}

unsigned CIniFile::NumValues(std::string const keyname)
{
    long keyID = FindKey(keyname);
    return keyID < 0 ? 0 : NumValues(unsigned(keyID));
}

std::string CIniFile::ValueName(unsigned const keyID, unsigned const valueID) const
{
    if (keyID < keys.size() && valueID < keys[keyID].valueNames.size())
        return keys[keyID].valueNames[valueID];
    return std::string();
}

std::string CIniFile::ValueName(std::string const keyname, unsigned const valueID) const
{
    long keyID = FindKey(keyname);
    return keyID < 0 ? std::string() : ValueName(unsigned(keyID), valueID);
}

bool CIniFile::SetValue(unsigned const keyID, unsigned const valueID, std::string const value)
{
    if (keyID < keys.size() && valueID < keys[keyID].values.size()) {
        keys[keyID].values[valueID] = value;
        return true;
    }
    return false;
}

bool CIniFile::SetValue(std::string const keyname, std::string const valuename,
                        std::string const value, bool const create)
{
    long keyID = FindKey(keyname);
    if (keyID < 0) {
        if (!create)
            return false;
        // With create, a missing section is appended and then the value. Without it, a miss of
        // either kind changes nothing and returns false.
        keyID = long(AddKeyName(keyname));
    }
    long valueID = FindValue(unsigned(keyID), valuename);
    if (valueID < 0) {
        if (!create)
            return false;
        // New values are appended, so Render writes them after the values already in the section.
        keys[size_t(keyID)].valueNames.push_back(valuename);
        keys[size_t(keyID)].values.push_back(value);
    } else {
        keys[size_t(keyID)].values[size_t(valueID)] = value;
    }
    return true;
}

bool CIniFile::SetValueI(std::string const keyname, std::string const valuename, int const value,
                         bool const create)
{
    char text[32];
    // The "%d" text of any int fits in 32 bytes.
    snprintf(text, sizeof text, "%d", value);
    return SetValue(keyname, valuename, text, create);
}

bool CIniFile::SetValueF(std::string const keyname, std::string const valuename, double const value,
                         bool const create)
{
    char text[512]; // "%f" of the largest double has 309 digits before the point
    snprintf(text, sizeof text, "%f", value);
    return SetValue(keyname, valuename, text, create);
}

bool CIniFile::SetValueB(std::string const keyname, std::string const valuename, bool const value,
                         bool const create)
{
    // Stored as 1 or 0, which GetValueB reads back.
    return SetValueI(keyname, valuename, value ? 1 : 0, create);
}

// Formats into a buffer sized to the result, so no text is ever cut.
bool CIniFile::SetValueV(std::string const keyname, std::string const valuename, char const *format,
                         ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass, with a null buffer, only measures. It consumes args, so the second pass uses
    // the copy made before it.
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A length of 0, or a negative one from a format error, stores an empty value.
    if (length > 0) {
        text.resize(size_t(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        // The buffer had room for the terminator that vsnprintf writes; trimming it leaves exactly
        // the formatted text.
        text.resize(size_t(length));
    }
    va_end(again);
    return SetValue(keyname, valuename, text);
}

std::string CIniFile::GetValue(unsigned const keyID, unsigned const valueID,
                               std::string const defValue) const
{
    if (keyID < keys.size() && valueID < keys[keyID].values.size())
        return keys[keyID].values[valueID];
    return defValue;
}

std::string CIniFile::GetValue(std::string const keyname, std::string const valuename,
                               std::string const defValue) const
{
    long keyID = FindKey(keyname);
    if (keyID < 0)
        return defValue;
    long valueID = FindValue(unsigned(keyID), valuename);
    if (valueID < 0)
        return defValue;
    return keys[size_t(keyID)].values[size_t(valueID)];
}

// Decimal integer as atoi reads it; numbers beyond int are held at its limits
// instead of being undefined.
int CIniFile::GetValueI(std::string const keyname, std::string const valuename,
                        int const defValue) const
{
    // The default goes in as text and is parsed back, so a missing value returns defValue
    // unchanged. Text that is not a number, such as "abc", gives 0, and "5000000000" gives
    // INT_MAX.
    std::string text = GetValue(keyname, valuename, std::to_string(defValue));
    long long n = strtoll(text.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return int(n);
}

double CIniFile::GetValueF(std::string const keyname, std::string const valuename,
                           double const defValue) const
{
    char text[512];
    // The default also passes through "%f" text, which keeps six decimals: a default of 0.0000004
    // comes back as 0.0.
    snprintf(text, sizeof text, "%f", defValue);
    return strtod(GetValue(keyname, valuename, text).c_str(), nullptr);
}

bool CIniFile::GetValueB(std::string const keyname, std::string const valuename,
                         bool const defValue) const
{
    // Any nonzero integer reads as true; a word such as "yes" parses as 0 and so reads as false.
    return GetValueI(keyname, valuename, defValue ? 1 : 0) != 0;
}

int CIniFile::GetValueV(std::string const keyname, std::string const valuename, char *format,
                        void *v1, void *v2, void *v3, void *v4, void *v5, void *v6, void *v7,
                        void *v8, void *v9, void *v10, void *v11, void *v12, void *v13, void *v14,
                        void *v15, void *v16)
{
    // A missing or empty value returns 0 without calling sscanf, the same count as a value that
    // matched nothing.
    std::string value = GetValue(keyname, valuename);
    if (value.empty())
        return 0;
    return sscanf(value.c_str(), format, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13,
                  v14, v15, v16);
}

bool CIniFile::DeleteValue(std::string const keyname, std::string const valuename)
{
    long keyID = FindKey(keyname);
    if (keyID < 0)
        return false;
    long valueID = FindValue(unsigned(keyID), valuename);
    if (valueID < 0)
        return false;
    key &k = keys[size_t(keyID)];
    // The name and the value are erased at the same index to keep the two lists aligned; every
    // later value's ID drops by one.
    k.valueNames.erase(k.valueNames.begin() + valueID);
    k.values.erase(k.values.begin() + valueID);
    return true;
}

bool CIniFile::DeleteKey(std::string const keyname)
{
    long keyID = FindKey(keyname);
    if (keyID < 0)
        return false;
    // Both lists are erased together to keep them parallel. Every later section's ID drops by one,
    // so IDs taken before the delete no longer point to the same sections.
    keyNames.erase(keyNames.begin() + keyID);
    keys.erase(keys.begin() + keyID);
    return true;
}

// ---------------------------------------------------------------------------
// Comments
// ---------------------------------------------------------------------------

void CIniFile::HeaderComment(std::string const comment) { headerComments.push_back(comment); }

std::string CIniFile::HeaderComment(unsigned const commentID) const
{
    return commentID < headerComments.size() ? headerComments[commentID] : std::string();
}

bool CIniFile::DeleteHeaderComment(unsigned commentID)
{
    if (commentID >= headerComments.size())
        return false;
    headerComments.erase(headerComments.begin() + commentID);
    return true;
}

unsigned CIniFile::NumKeyComments(unsigned const keyID) const
{
    return keyID < keys.size() ? unsigned(keys[keyID].comments.size()) : 0;
}

unsigned CIniFile::NumKeyComments(std::string const keyname) const
{
    long keyID = FindKey(keyname);
    return keyID < 0 ? 0 : NumKeyComments(unsigned(keyID));
}

bool CIniFile::KeyComment(unsigned const keyID, std::string const comment)
{
    if (keyID >= keys.size())
        return false;
    // Comments are appended, and Render writes them in this order under the section's header.
    keys[keyID].comments.push_back(comment);
    return true;
}

bool CIniFile::KeyComment(std::string const keyname, std::string const comment)
{
    long keyID = FindKey(keyname);
    return keyID >= 0 && KeyComment(unsigned(keyID), comment);
}

std::string CIniFile::KeyComment(unsigned const keyID, unsigned const commentID) const
{
    if (keyID < keys.size() && commentID < keys[keyID].comments.size())
        return keys[keyID].comments[commentID];
    return std::string();
}

std::string CIniFile::KeyComment(std::string const keyname, unsigned const commentID) const
{
    long keyID = FindKey(keyname);
    return keyID < 0 ? std::string() : KeyComment(unsigned(keyID), commentID);
}

bool CIniFile::DeleteKeyComment(unsigned const keyID, unsigned const commentID)
{
    if (keyID >= keys.size() || commentID >= keys[keyID].comments.size())
        return false;
    keys[keyID].comments.erase(keys[keyID].comments.begin() + commentID);
    return true;
}

bool CIniFile::DeleteKeyComment(std::string const keyname, unsigned const commentID)
{
    long keyID = FindKey(keyname);
    return keyID >= 0 && DeleteKeyComment(unsigned(keyID), commentID);
}

bool CIniFile::DeleteKeyComments(unsigned const keyID)
{
    if (keyID >= keys.size())
        return false;
    keys[keyID].comments.clear();
    return true;
}

bool CIniFile::DeleteKeyComments(std::string const keyname)
{
    long keyID = FindKey(keyname);
    return keyID >= 0 && DeleteKeyComments(unsigned(keyID));
}
