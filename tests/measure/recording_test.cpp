#include "recording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "blockclock.h"
#include "measurefiles.h"

TEST(Recording, ReadingRows)
{
    const int64_t t = Dec15 + 10 * 3600000LL + 26 * 60000 + 125;
    const struct {
        char code;
        uint32_t raw;
        const char *row;
    } cases[] = {
        {'C', 935, "2026-12-15T10:26:00.125Z,C,level,HI,93.5,ok"},
        {'c', 0, "2026-12-15T10:26:00.125Z,c,level,LOW,,under"},
        {'m', 1751, "2026-12-15T10:26:00.125Z,m,level,X,,over"},
        {'P', 1300, "2026-12-15T10:26:00.125Z,P,peak,HI,130.0,ok"},
        {'p', 1, "2026-12-15T10:26:00.125Z,p,peak,LOW,,under"},
        {'M', 1000, "2026-12-15T10:26:00.125Z,M,peak,X,100.0,ok"},
    };
    for (const auto &c : cases) {
        Reading r;
        ASSERT_TRUE(MakeReading(Msg(c.code, c.raw), t, &r));
        EXPECT_EQ(FormatReadingCsvRow(&r, 0), c.row);
    }
    EXPECT_EQ(FormatReadingCsvRow(nullptr, t), "2026-12-15T10:26:00.125Z,,,,,gap");
}

// A failed write stops the recording for good, with the file's name and the
// reason, and nothing more is written.
TEST(Recording, StopsAtTheFirstFault)
{
    TempDir dir;
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.path(), Dec15, &error)) << error;
    Reading r;
    ASSERT_TRUE(MakeReading(Msg('c', 800), Dec15, &r));
    ASSERT_TRUE(rec.writeReading(r));
    // The next day's file cannot be created: a folder holds its name.
    ASSERT_EQ(mkdir(dir.file("readings-2026-12-16.csv").c_str(), 0755), 0);
    r.timeMs += DayMs;
    EXPECT_FALSE(rec.writeReading(r));
    EXPECT_FALSE(rec.active());
    EXPECT_NE(rec.error().find("readings-2026-12-16.csv"), std::string::npos) << rec.error();
    EXPECT_FALSE(rec.writeGap(Dec15 + 10));
    EXPECT_EQ(ReadLines(dir.file("readings-2026-12-15.csv")).size(), 2u);
}

// What the record folder may hold and who may write it: a daily file's name
// is never followed as a link nor taken as anything but a file of its own,
// a folder others may write is refused unless sticky and the recorder's
// user's, and one recording at a time holds a folder. A file outside the
// folder ("target") is never touched.
struct FolderCase {
    const char *name;
    // Sets up the case in the test's folder; returns the record folder.
    std::function<std::string(const TempDir &)> prepare;
    // Records into the folder; false with the reason when refused.
    std::function<bool(Recording &, const TempDir &, const std::string &, std::string *)> record;
    const char *refusal; // a part of the reason; "" when the recording works
};

class RecordFolder : public testing::TestWithParam<FolderCase> {};

namespace {

const char kTarget[] = "secret, no line end";

std::string MakeRec(const TempDir &dir, mode_t mode)
{
    const std::string rec = dir.file("rec");
    EXPECT_EQ(mkdir(rec.c_str(), 0700), 0);
    EXPECT_EQ(chmod(rec.c_str(), mode), 0); // not narrowed by the umask
    return rec;
}

std::string LinkAtTheDaysFile(const TempDir &dir, const char *to)
{
    const std::string rec = MakeRec(dir, 0755);
    EXPECT_EQ(symlink(to, (rec + "/readings-2026-12-15.csv").c_str()), 0);
    return rec;
}

bool OpenAtDec15(Recording &rec, const TempDir &, const std::string &folder, std::string *error)
{
    return rec.open(folder, Dec15, error);
}

// The first day opens; a link waits where the next day's file will be.
bool LinkMetAtMidnight(Recording &rec, const TempDir &dir, const std::string &folder,
                       std::string *error)
{
    Reading r;
    EXPECT_TRUE(MakeReading(Msg('c', 800), Dec15, &r));
    EXPECT_TRUE(rec.open(folder, Dec15, error) && rec.writeReading(r)) << *error;
    EXPECT_EQ(symlink(dir.file("target").c_str(), (folder + "/readings-2026-12-16.csv").c_str()),
              0);
    r.timeMs += DayMs;
    if (rec.writeReading(r))
        return true;
    *error = rec.error();
    return false;
}

bool WhileAnotherHoldsIt(Recording &rec, const TempDir &, const std::string &folder,
                         std::string *error)
{
    Recording first;
    EXPECT_TRUE(first.open(folder, Dec15, error)) << *error;
    const bool opened = rec.open(folder, Dec15, error);
    first.close();
    std::string again;
    Recording after;
    EXPECT_TRUE(after.open(folder, Dec15, &again)) << "once the first has closed: " << again;
    return opened;
}

} // namespace

TEST_P(RecordFolder, RefusesWhatCouldLeadTheRowsElsewhere)
{
    const FolderCase &c = GetParam();
    TempDir dir;
    WriteWhole(dir.file("target"), kTarget);
    const std::string folder = c.prepare(dir);
    Recording rec;
    std::string error;
    const bool recorded = (c.record ? c.record : OpenAtDec15)(rec, dir, folder, &error);
    if (*c.refusal == '\0') {
        EXPECT_TRUE(recorded) << error;
    } else {
        EXPECT_FALSE(recorded);
        EXPECT_FALSE(rec.active());
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find(folder), std::string::npos) << error;
    }
    rec.close();
    EXPECT_EQ(ReadWhole(dir.file("target")), kTarget);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFolder,
    testing::Values(
        FolderCase{"LinkAtTheDaysFile",
                   [](const TempDir &dir) { return LinkAtTheDaysFile(dir, "../target"); }, nullptr,
                   "it is a symbolic link"},
        FolderCase{"LinkToADevice",
                   [](const TempDir &dir) { return LinkAtTheDaysFile(dir, "/dev/null"); }, nullptr,
                   "it is a symbolic link"},
        FolderCase{"FifoAtTheDaysFile",
                   [](const TempDir &dir) {
                       const std::string rec = MakeRec(dir, 0755);
                       EXPECT_EQ(mkfifo((rec + "/readings-2026-12-15.csv").c_str(), 0644), 0);
                       return rec;
                   },
                   nullptr, "it is not a regular file"},
        FolderCase{"HardLinkAtTheDaysFile",
                   [](const TempDir &dir) {
                       const std::string rec = MakeRec(dir, 0755);
                       EXPECT_EQ(link(dir.file("target").c_str(),
                                      (rec + "/readings-2026-12-15.csv").c_str()),
                                 0);
                       return rec;
                   },
                   nullptr, "it has other names"},
        FolderCase{"LinkMetAtMidnight", [](const TempDir &dir) { return MakeRec(dir, 0755); },
                   LinkMetAtMidnight, "recording stopped: will not append to"},
        FolderCase{"OthersMayWrite", [](const TempDir &dir) { return MakeRec(dir, 0777); }, nullptr,
                   "other users may write it (mode 0777)"},
        FolderCase{"GroupMayWrite", [](const TempDir &dir) { return MakeRec(dir, 0770); }, nullptr,
                   "other users may write it (mode 0770)"},
        FolderCase{"StickyOfTheRecordersUser",
                   [](const TempDir &dir) { return MakeRec(dir, 01777); }, nullptr, ""},
        // Root makes such a folder; anyone else meets one in /tmp (root's),
        // which is then refused before anything is written into it.
        FolderCase{"StickyOfAnotherUser",
                   [](const TempDir &dir) {
                       if (geteuid() != 0) {
                           struct stat st;
                           EXPECT_EQ(stat("/tmp", &st), 0);
                           EXPECT_TRUE((st.st_mode & S_ISVTX) && st.st_uid != geteuid());
                           return std::string("/tmp");
                       }
                       const std::string rec = MakeRec(dir, 01777);
                       EXPECT_EQ(chown(rec.c_str(), 65534, 65534), 0);
                       return rec;
                   },
                   nullptr, "other users may write it (mode 1777)"},
        FolderCase{"HeldByAnotherRecording", [](const TempDir &dir) { return MakeRec(dir, 0755); },
                   WhileAnotherHoldsIt, "another recorder holds the record folder"}),
    [](const testing::TestParamInfo<FolderCase> &info) { return info.param.name; });
