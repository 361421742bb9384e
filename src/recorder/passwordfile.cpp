#include "passwordfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether a user other than the file's owner may read it. Under an access
// control list the mode's group bits are the list's mask, not a group's
// rights (systemd hands a service its credentials in 0400 files with an entry
// for the service's user, which shows as 0440): the entries say it then.
bool OthersMayRead(int fd, const struct stat &st)
{
    unsigned char list[1024];
    const ssize_t size = fgetxattr(fd, "system.posix_acl_access", list, sizeof list);
    if (size < 0) // no list, or none on this file system: the mode says it
        return errno == ERANGE || (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    posix_acl_xattr_header header;
    if (size_t(size) < sizeof header)
        return true;
    std::memcpy(&header, list, sizeof header);
    if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION)
        return true;
    const size_t count = (size_t(size) - sizeof header) / sizeof(posix_acl_xattr_entry);
    posix_acl_xattr_entry entries[sizeof list / sizeof(posix_acl_xattr_entry)];
    std::memcpy(entries, list + sizeof header, count * sizeof entries[0]);
    unsigned mask = ACL_READ; // a list without a mask masks nothing
    for (size_t i = 0; i < count; ++i)
        if (le16toh(entries[i].e_tag) == ACL_MASK)
            mask = le16toh(entries[i].e_perm);
    for (size_t i = 0; i < count; ++i) {
        const unsigned perm = le16toh(entries[i].e_perm);
        switch (le16toh(entries[i].e_tag)) {
        case ACL_USER:
            if (le32toh(entries[i].e_id) != geteuid() && (perm & mask & ACL_READ))
                return true;
            break;
        case ACL_GROUP_OBJ:
        case ACL_GROUP:
            if (perm & mask & ACL_READ)
                return true;
            break;
        case ACL_OTHER:
            if (perm & ACL_READ)
                return true;
            break;
        }
    }
    return false;
}

// Reads up to the first line end into *line, at most one byte more than an
// MQTT string holds; the line end is not kept.
bool ReadFirstLine(int fd, std::string *line)
{
    line->reserve(kMqttStringMax + 1); // appended in place: no copy left behind
    char chunk[512];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        const char *end = static_cast<const char *>(std::memchr(chunk, '\n', size_t(n)));
        const size_t length = end ? size_t(end - chunk) : size_t(n);
        line->append(chunk, std::min(length, kMqttStringMax + 1 - line->size()));
        if (end || line->size() > kMqttStringMax)
            break;
    }
    explicit_bzero(chunk, sizeof chunk);
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return ok;
}

} // namespace

bool ReadPasswordFile(const std::string &path, std::string *password, std::string *error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot read the password file " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (OthersMayRead(fd, st)) {
        close(fd);
        *error = "the password file " + path +
                 " may be read by other users: it must be readable by its owner alone "
                 "(chmod go-r " +
                 path + ")";
        return false;
    }
    const bool read = ReadFirstLine(fd, password);
    const int readErrno = errno;
    close(fd);
    if (!read)
        *error = "cannot read the password file " + path + ": " + std::strerror(readErrno);
    else if (password->empty())
        *error = "the password file " + path + " holds no password on its first line";
    else if (password->size() > kMqttStringMax)
        *error = "the password in " + path + " is longer than " + std::to_string(kMqttStringMax) +
                 " bytes";
    else
        return true;
    WipePassword(password);
    return false;
}

void TakePasswordFromEnvironment(const char *name, std::string *password)
{
    char *value = std::getenv(name);
    if (!value)
        return;
    *password = value;
    // The environment's strings stay in memory (and in /proc/PID/environ)
    // for the whole run: this one is overwritten where it lies.
    explicit_bzero(value, std::strlen(value));
    unsetenv(name);
}

void WipePassword(std::string *password)
{
    // The whole buffer: a password written over a longer one leaves that
    // one's tail beyond the size.
    password->resize(password->capacity());
    explicit_bzero(&(*password)[0], password->size());
    password->clear();
}
