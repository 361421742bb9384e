#include "recording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
