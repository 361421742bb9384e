// The password file is refused when others may read it, judged by its mode
// or, when it has one, by its access control list; the password read and
// the environment's copy are wiped.
#include "passwordfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// One entry of an access control list in host byte order; AclBytes converts each field to
// little-endian when it builds the attribute value.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};

// An access control list as the kernel stores it.
std::string AclBytes(const std::vector<AclEntry> &entries)
{
    // The value starts with a header holding the list's version in little-endian, and the entries
    // follow it back to back, in the order given.
    posix_acl_xattr_header header{htole32(POSIX_ACL_XATTR_VERSION)};
    std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
    for (const AclEntry &e : entries) {
        const posix_acl_xattr_entry x{htole16(e.tag), htole16(e.perm), htole32(e.id)};
        bytes.append(reinterpret_cast<const char *>(&x), sizeof x);
    }
    return bytes;
}

// Id for the tags that name no particular user or group: the owner, the owning group, the mask and
// the others.
const uint32_t kNoId = ACL_UNDEFINED_ID;

struct ModeCase {
    const char *name;
    mode_t mode;
    std::vector<AclEntry> acl; // none when empty
    // Whether ReadPasswordFile is expected to succeed for this mode and list.
    bool accepted;
};

class PasswordFileRights : public testing::TestWithParam<ModeCase> {};

TEST_P(PasswordFileRights, OthersMustNotReadIt)
{
    const ModeCase &c = GetParam();
    // mkstemp replaces the XXXXXX in place, so path then names the created file, which it creates
    // with mode 0600.
    char path[] = "/tmp/orvel-password-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Written with a trailing newline; the accepted cases expect the password without it.
    ASSERT_EQ(write(fd, "s3cret\n", 7), 7);
    close(fd);
    // chmod comes before the list, because under POSIX ACLs a chmod rewrites the mask entry and
    // would change what the list grants.
    ASSERT_EQ(chmod(path, c.mode), 0);
    if (!c.acl.empty()) {
        const std::string acl = AclBytes(c.acl);
        // The temporary file system must support ACLs; strerror shows why setxattr failed.
        ASSERT_EQ(setxattr(path, "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
            << std::strerror(errno);
    }
    std::string password, error;
    const bool read = ReadPasswordFile(path, &password, &error);
    // Removed before any expectation is checked, so the file is deleted even when the checks below
    // fail.
    unlink(path);
    if (c.accepted) {
        EXPECT_TRUE(read) << error;
        EXPECT_EQ(password, "s3cret");
    } else {
        EXPECT_FALSE(read);
        // A refused file leaves the password empty.
        EXPECT_EQ(password, "");
        EXPECT_NE(error.find("may be read by other users"), std::string::npos) << error;
        // The error names the refused file.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordFileRights,
    testing::Values(ModeCase{"OwnerOnly", 0600, {}, true},
                    ModeCase{"OwnerReadsOnly", 0400, {}, true},
                    ModeCase{"GroupReads", 0640, {}, false},
                    ModeCase{"OthersRead", 0604, {}, false},
                    // systemd's credentials: the owner, and this user through an entry;
                    // the mode then shows the mask, r, in the group's place.
                    ModeCase{"AclForThisUserAlone",
                             0400,
                             {{ACL_USER_OBJ, ACL_READ, kNoId},
                              {ACL_USER, ACL_READ, uint32_t(geteuid())},
                              {ACL_GROUP_OBJ, 0, kNoId},
                              {ACL_MASK, ACL_READ, kNoId},
                              {ACL_OTHER, 0, kNoId}},
                             true},
                    ModeCase{"AclForAnotherUser",
                             0400,
                             {{ACL_USER_OBJ, ACL_READ, kNoId},
                              {ACL_USER, ACL_READ, uint32_t(geteuid()) + 1},
                              {ACL_GROUP_OBJ, 0, kNoId},
                              {ACL_MASK, ACL_READ, kNoId},
                              {ACL_OTHER, 0, kNoId}},
                             false},
                    ModeCase{"AclForAGroup",
                             0400,
                             {{ACL_USER_OBJ, ACL_READ, kNoId},
                              {ACL_GROUP_OBJ, 0, kNoId},
                              {ACL_GROUP, ACL_READ, 4242},
                              {ACL_MASK, ACL_READ, kNoId},
                              {ACL_OTHER, 0, kNoId}},
                             false}),
    [](const testing::TestParamInfo<ModeCase> &info) { return info.param.name; });

// The whole buffer is overwritten, beyond the size too.
TEST(PasswordWipe, OverwritesTheWholeBuffer)
{
    // A 100-character string gets a heap buffer; assigning a shorter one reuses it, so the old 'x'
    // characters stay beyond the new size and only a wipe of the whole capacity clears them.
    std::string password(100, 'x');
    password = "a shorter password, still on the heap";
    const char *buffer = password.data();
    const size_t capacity = password.capacity();
    WipePassword(&password);
    EXPECT_EQ(password, "");
    // The buffer must still belong to the string, or the next check would read freed memory.
    ASSERT_EQ(password.data(), buffer); // the same buffer, still the string's
    // Every byte up to the capacity must be zero, not just the bytes up to the old size.
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

TEST(PasswordWipe, TheEnvironmentGivesItsCopyUp)
{
    // The last argument, 1, overwrites any earlier value.
    setenv("ORVEL_TEST_PASSWORD", "from-env", 1);
    std::string password;
    TakePasswordFromEnvironment("ORVEL_TEST_PASSWORD", &password);
    EXPECT_EQ(password, "from-env");
    // Taking the password removes the variable from the environment.
    EXPECT_EQ(std::getenv("ORVEL_TEST_PASSWORD"), nullptr);
    TakePasswordFromEnvironment("ORVEL_TEST_PASSWORD", &password);
    // With the variable now unset, the second call leaves the password as it was.
    EXPECT_EQ(password, "from-env"); // unset: nothing taken
}

} // namespace
