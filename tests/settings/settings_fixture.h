// Helpers shared by the settings tests: a scratch directory, whole-file
// reads and writes, and running a check as an unprivileged user.
#ifndef SETTINGS_FIXTURE_H
#define SETTINGS_FIXTURE_H

#include <string>

#include <gtest/gtest.h>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    // Names in the directory, sorted; shows temporary files left behind.
    std::string Listing() const;

    std::string dir;
};

std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);

// Runs check in a child process as the user "nobody" (uid 65534), where
// permission bits apply as they do for an ordinary user; without root the
// check runs in a child as the current user. Returns the check's message,
// empty when it passed.
std::string RunUnprivileged(std::string (*check)(const std::string &dir), const std::string &dir);

#endif
