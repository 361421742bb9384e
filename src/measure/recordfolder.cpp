#include "recordfolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whoever else may write the folder may plant names in it (a link where
// tomorrow's file will be). That is harmless only in a sticky folder of the
// writer's own user, where nobody else can remove or rename its files; the
// daily files are never opened through a link either way.
bool OthersMayWrite(const struct stat &st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
           !((st.st_mode & S_ISVTX) && st.st_uid == geteuid());
}

std::string ModeText(const struct stat &st)
{
    char text[8];
    snprintf(text, sizeof text, "%04o", unsigned(st.st_mode & 07777));
    return text;
}

} // namespace

bool MakeRecordFolder(const std::string &dir, std::string *error)
{
    for (size_t pos = 1; pos <= dir.size(); pos++) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create the record folder " + part + ": " + strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "the record folder " + dir + " is not a folder";
        return false;
    }
    return true;
}

int OpenRecordFolder(const std::string &dir, std::string *why)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        *why = strerror(errno);
    else if (OthersMayWrite(st))
        *why = "other users may write it (mode " + ModeText(st) +
               "); it must be writable by its owner alone, or sticky and of the recorder's user";
    else
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}
