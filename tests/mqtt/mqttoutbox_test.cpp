// The outbox: the mark file beside the intervals files, and the intervals
// read back from them after it, a chunk at a time, across days.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "figures.h"
#include "mqttoutbox.h"
#include "mqttpayload.h"
#include "recording.h"

namespace {

namespace fs = std::filesystem;

const int64_t kT0 = 1797379140000; // 2026-12-15T23:59:00.000Z: a minute before midnight
const char kPrefix[] = "site/meter1";

SpanFigures Block(int i)
{
    SpanFigures f;
    f.startMs = kT0 + i * 1000;
    f.endMs = f.startMs + 1000;
    f.durationS = 1.0;
    f.hasLevel = true;
    f.leqDb = f.lmaxDb = f.lminDb = 60.0 + i % 100 * 0.1;
    f.readings = 10;
    return f;
}

std::string Key(int i) { return FormatUtcMs(Block(i).startMs); }

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutboxTest : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvel-outbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Blocks first..last-1 written to the intervals files by the recording.
    void record(int first, int last)
    {
        Recording recording;
        std::string error;
        ASSERT_TRUE(recording.open(dir.string(), Block(first).startMs, &error)) << error;
        for (int i = first; i < last; ++i)
            ASSERT_TRUE(recording.writeInterval(Block(i)));
        recording.close();
    }

    fs::path markPath() const
    {
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("mqtt-delivered-", 0) == 0)
                return e.path();
        return fs::path();
    }

    fs::path dir;
};

TEST_F(OutboxTest, AFolderWithoutAMarkGetsOneJustBeforeTheRunAndKeepsIt)
{
    std::string error;
    {
        MqttOutbox outbox;
        ASSERT_TRUE(outbox.open(dir.string(), kPrefix, kT0, &error)) << error;
        EXPECT_EQ(outbox.mark(), FormatUtcMs(kT0 - 1));
        ASSERT_FALSE(markPath().empty());
        EXPECT_EQ(ReadText(markPath()), FormatUtcMs(kT0 - 1) + "\n" + kPrefix + "\n");
        ASSERT_TRUE(outbox.saveMark(Key(5), &error)) << error;
    }
    MqttOutbox later; // a later run starts from the saved mark, not its own start
    ASSERT_TRUE(later.open(dir.string(), kPrefix, kT0 + 3600000, &error)) << error;
    EXPECT_EQ(later.mark(), Key(5));
    MqttOutbox other; // another prefix has a mark of its own
    ASSERT_TRUE(other.open(dir.string(), "site/meter2", kT0 + 7000, &error)) << error;
    EXPECT_EQ(other.mark(), FormatUtcMs(kT0 + 6999));
}

// Rows after the key, in order, across midnight, however the reads are cut;
// each row's message is the interval's JSON.
TEST_F(OutboxTest, ReadsTheRowsAfterAKeyAcrossDaysInChunks)
{
    record(0, 120);
    std::string error;
    MqttOutbox outbox;
    ASSERT_TRUE(outbox.open(dir.string(), kPrefix, kT0, &error)) << error;
    for (size_t chunk : {1u, 7u, 200u}) {
        SCOPED_TRACE(chunk);
        std::vector<MqttOutbox::Row> all, rows;
        std::string after = Key(9);
        do {
            rows.clear();
            ASSERT_TRUE(outbox.readAfter(after, chunk, &rows, &error)) << error;
            ASSERT_LE(rows.size(), chunk);
            all.insert(all.end(), rows.begin(), rows.end());
            if (!rows.empty())
                after = rows.back().key;
        } while (rows.size() == chunk);
        ASSERT_EQ(all.size(), 110u);
        for (int i = 10; i < 120; ++i) {
            EXPECT_EQ(all[i - 10].key, Key(i));
            EXPECT_EQ(all[i - 10].json, IntervalJson(Block(i)));
        }
    }
}

// A line still being written is taken once it is whole; rows a later run
// adds are found where the reading stopped.
TEST_F(OutboxTest, APartialLineWaitsUntilItIsWhole)
{
    record(0, 3);
    std::string error;
    MqttOutbox outbox;
    ASSERT_TRUE(outbox.open(dir.string(), kPrefix, kT0, &error)) << error;
    std::vector<MqttOutbox::Row> rows;
    ASSERT_TRUE(outbox.readAfter(outbox.mark(), 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    const fs::path file = dir / ("intervals-" + Key(0).substr(0, 10) + ".csv");
    const std::string row = FormatIntervalCsvRow(Block(3));
    std::ofstream(file, std::ios::app) << row.substr(0, 30);
    rows.clear();
    ASSERT_TRUE(outbox.readAfter(Key(2), 10, &rows, &error)) << error;
    EXPECT_TRUE(rows.empty());
    std::ofstream(file, std::ios::app) << row.substr(30) << "\n";
    ASSERT_TRUE(outbox.readAfter(Key(2), 10, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].json, IntervalJson(Block(3)));
}

// Names planted in the folder: a link at the mark is refused, and a link at
// the mark's temporary name is replaced, never written through.
TEST_F(OutboxTest, LinksPlantedAtTheMarkAreNeverFollowed)
{
    std::string error;
    {
        MqttOutbox outbox;
        ASSERT_TRUE(outbox.open(dir.string(), kPrefix, kT0, &error)) << error;
    }
    const fs::path mark = markPath();
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep me\n";

    fs::create_symlink(victim, mark.string() + ".new");
    MqttOutbox outbox;
    ASSERT_TRUE(outbox.open(dir.string(), kPrefix, kT0, &error)) << error;
    ASSERT_TRUE(outbox.saveMark(Key(1), &error)) << error;
    EXPECT_EQ(ReadText(victim), "keep me\n");
    EXPECT_EQ(ReadText(mark), Key(1) + "\n" + kPrefix + "\n");

    fs::remove(mark);
    fs::create_symlink(victim, mark);
    MqttOutbox linked;
    EXPECT_FALSE(linked.open(dir.string(), kPrefix, kT0, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(ReadText(victim), "keep me\n");
}

} // namespace
