#include "csvfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "measurefiles.h"

namespace {

// Opens `name` in the folder, as the recording does.
bool OpenIn(CsvFile &file, const TempDir &dir, const std::string &name, const std::string &header)
{
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool opened = file.open(fd, dir.path(), name, header);
    close(fd);
    return opened;
}

} // namespace

// What a crash left behind is cut back to the last whole line before the
// first append; a file without a whole line gets its header again.
TEST(CsvFile, RepairsAPartialLastLine)
{
    const struct {
        const char *name;
        std::string found, after;
    } cases[] = {
        {"missing", "", "h\nrow\n"},
        {"whole", "h\nr1\n", "h\nr1\nrow\n"},
        {"partial row", "h\nr1\nr2,12", "h\nr1\nrow\n"},
        {"partial header", "h", "h\nrow\n"},
        {"partial row longer than a read", "h\nr1\n" + std::string(10000, 'x'), "h\nr1\nrow\n"},
        {"whole rows longer than a read", "h\n" + std::string(10000, 'x') + "\n",
         "h\n" + std::string(10000, 'x') + "\nrow\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string path = dir.file("f.csv");
        if (!c.found.empty())
            WriteWhole(path, c.found);
        CsvFile file;
        ASSERT_TRUE(OpenIn(file, dir, "f.csv", "h")) << c.name << ": " << file.error();
        ASSERT_TRUE(file.append("row")) << c.name;
        file.close();
        EXPECT_EQ(ReadWhole(path), c.after) << c.name;
    }
}

TEST(CsvFile, QuotesFieldsAsRfc4180)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.in), c.out);
}

// A write cut short by the file size limit (the way a full disk cuts it)
// leaves the file at its last whole line, closed, with the reason.
TEST(CsvFile, WriteBeyondTheFileSizeLimit)
{
    TempDir dir;
    const std::string path = dir.file("f.csv");
    CsvFile file;
    ASSERT_TRUE(OpenIn(file, dir, "f.csv", "header"));
    ASSERT_TRUE(file.append("first row"));
    ASSERT_TRUE(file.flush());

    bool cutShort, nothingWritten;
    {
        const FileSizeLimit limit(30);
        // Two whole lines in one write, the first of which would fit: both go.
        cutShort =
            file.append("second") && file.append("a row that crosses the limit") && file.flush();
        nothingWritten = file.append("no longer written");
    }
    EXPECT_FALSE(cutShort);
    EXPECT_FALSE(nothingWritten);
    EXPECT_FALSE(file.isOpen());
    EXPECT_NE(file.error().find(path + ": File too large"), std::string::npos) << file.error();
    EXPECT_EQ(ReadWhole(path), "header\nfirst row\n");
}
