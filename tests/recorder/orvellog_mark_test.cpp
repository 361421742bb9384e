// `orvel-log mark`: its options, and the real binary appending markers to a
// folder that a running orvel-log records into.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "childprogram.h"
#include "markcommand.h"

namespace {

namespace fs = std::filesystem;

// 2026-12-15T10:00:00.000Z
const int64_t kNow = 20802LL * 86400000 + 10LL * 3600000;

// One parse case: the arguments after "mark", and either the CSV row expected from the parsed
// marker or a fragment of the refusal reason.
struct MarkCase {
    const char *name;
    std::vector<const char *> args; // after "mark"
    // An empty row is what marks a refused case: the test expects ParseMarkOptions to fail exactly
    // when this string is empty.
    const char *row;                // the marker's line, or "" when refused
    const char *why;                // a part of the reason when refused
};

// Every case is parsed against kNow, so a marker without --start starts at kNow, and one without
// --end ends where it starts. An offset is turned into UTC (11:00:00+01:00 becomes 10:00:00.000Z).
// Text holding a comma is quoted, and an empty text leaves an empty field. Reference and measured
// levels keep their one decimal as given.
const MarkCase kMarkCases[] = {
    {"now",
     {"rec", "--kind", "event", "--text", "plane"},
     "2026-12-15T10:00:00.000Z,2026-12-15T10:00:00.000Z,event,plane,,",
     ""},
    {"a span with offsets",
     {"rec", "--kind", "exclude", "--text", "shout, near the microphone", "--start",
      "2026-12-15T11:00:00+01:00", "--end", "2026-12-15T10:00:06.5Z"},
     "2026-12-15T10:00:00.000Z,2026-12-15T10:00:06.500Z,exclude,\"shout, near the "
     "microphone\",,",
     ""},
    {"a moment in the past",
     {"rec", "--kind", "event", "--text", "", "--start", "2026-12-14T23:59:59.999Z"},
     "2026-12-14T23:59:59.999Z,2026-12-14T23:59:59.999Z,event,,,",
     ""},
    {"calibration",
     {"rec", "--kind", "calibration", "--text", "after", "--reference", "94.0", "--measured",
      "94.3"},
     "2026-12-15T10:00:00.000Z,2026-12-15T10:00:00.000Z,calibration,after,94.0,94.3",
     ""},
    {"no folder", {"--kind", "event", "--text", "x"}, "", "a record folder, --kind and --text"},
    {"no text", {"rec", "--kind", "event"}, "", "a record folder, --kind and --text"},
    {"unknown kind", {"rec", "--kind", "note", "--text", "x"}, "", "event, exclude or calibration"},
    {"local time without offset",
     {"rec", "--kind", "event", "--text", "x", "--start", "2026-12-15T10:00:00"},
     "",
     "RFC 3339"},
    {"end without start",
     {"rec", "--kind", "event", "--text", "x", "--end", "2026-12-15T10:00:00Z"},
     "",
     "--start"},
    {"end before start",
     {"rec", "--kind", "event", "--text", "x", "--start", "2026-12-15T10:00:01Z", "--end",
      "2026-12-15T10:00:00Z"},
     "",
     "the end is before the start"},
    {"calibration without levels",
     {"rec", "--kind", "calibration", "--text", "x"},
     "",
     "needs --reference and --measured"},
    {"levels of an event",
     {"rec", "--kind", "event", "--text", "x", "--reference", "94.0", "--measured", "94.0"},
     "",
     "for a calibration only"},
    {"two decimals",
     {"rec", "--kind", "calibration", "--text", "x", "--reference", "94.05", "--measured", "94"},
     "",
     "at most one decimal"},
    {"control character",
     {"rec", "--kind", "event", "--text", "a\x1b[2J"},
     "",
     "control character"},
};

// Lets gtest name a case by its name instead of dumping the bytes of the struct.
void PrintTo(const MarkCase &c, std::ostream *out) { *out << c.name; }

class MarkOptionsTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkOptionsTest, ParsesIntoOneMarkerOrRefusesWithTheReason)
{
    const MarkCase &c = GetParam();
    std::vector<const char *> argv = {"mark"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    MarkOptions o;
    std::string error;
    // kNow is passed as the current time in milliseconds since the epoch, so the results do not
    // depend on the real clock.
    const bool ok = ParseMarkOptions(int(argv.size()), argv.data(), kNow, &o, &error);
    EXPECT_EQ(ok, *c.row != '\0') << error;
    if (ok) {
        EXPECT_EQ(o.dir, "rec");
        // The folder must be the first positional argument, exactly as given.
        EXPECT_EQ(FormatMarkerCsvRow(o.marker), c.row);
    } else {
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkOptionsTest, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase> &info) {
                             // gtest accepts only letters, digits and underscores in test names,
                             // so each other character becomes an underscore; "a span with
                             // offsets" becomes a_span_with_offsets.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Reads the file byte for byte. A missing file gives an empty string.
std::string ReadWhole(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OrvelLogMark : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place with a unique name, so the template must be a
        // writable array, not a literal.
        char tmpl[] = "/tmp/orvel-log-mark-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The record folder is not created here; each test makes it, or leaves that to the
        // recorder.
        rec_ = dir_ / "rec";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `orvel-log mark` to its end; its exit status.
    int mark(std::vector<std::string> args, std::string *err = nullptr)
    {
        // The child runs in dir_, so relative folders such as "rec" or "target" resolve there. A
        // return of -1 means the child never started, which is no exit status.
        args.insert(args.begin(), "mark");
        ChildProgram child;
        if (!child.start(ORVEL_LOG_PATH, args, dir_.string()))
            return -1;
        const int status = child.wait();
        if (err)
            *err = child.err();
        return status;
    }

    fs::path dir_, rec_;
};

// While orvel-log records the simulator into the folder (and holds its
// lock), two programs mark at once: every marker is there, one whole line
// each, and every file of the recorder still holds whole lines only.
TEST_F(OrvelLogMark, AppendsWholeLinesBesideARunningRecorder)
{
    ChildProgram sim;
    const fs::path simLink = dir_ / "sim.tty";
    ASSERT_TRUE(sim.start(ORVEL_SIM_PATH,
                          {"--link", simLink.string(), "--baud", "115200", "--range", "all"},
                          dir_.string()));
    // Waiting for the simulator's first line means its port link exists before orvel-log is told
    // to open it.
    ASSERT_NE(sim.readLine().find("orvel-sim: port"), std::string::npos) << sim.err();
    ChildProgram log;
    ASSERT_TRUE(log.start(ORVEL_LOG_PATH,
                          {"--port", simLink.string(), "--baud", "115200", "--record",
                           rec_.string(), "--interval", "1", "--quiet"},
                          dir_.string()));
    // Once the recorder prints its reading line it already holds the folder's lock, so every
    // marker below runs beside a live recorder.
    ASSERT_TRUE(log.waitForError("orvel-log: reading")) << log.err();

    // Each of the two threads runs its markers one child at a time, so at most two mark programs
    // overlap, with each other and with the recorder.
    enum { Each = 15 };
    // A comma, double quotes and a newline: each marker's row must quote its field, double the
    // inner quotes, and still land as one unbroken piece.
    const char *const texts[] = {"door, \"slammed\"", "dog\nbarking"};
    const std::string start = "2026-12-15T10:00:00Z";
    int failures[2] = {};
    std::thread markers[2];
    for (int w = 0; w < 2; w++)
        markers[w] = std::thread([&, w] {
            for (int i = 0; i < Each; i++)
                failures[w] += mark({rec_.string(), "--kind", "event", "--text", texts[w],
                                     "--start", start}) != 0;
        });
    for (std::thread &t : markers)
        t.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    log.signal(SIGTERM);
    EXPECT_EQ(log.wait(), 0) << log.err();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);

    // Both rows end at the given start, because no --end is passed. The quoted text keeps its
    // newline inside the field.
    const std::string rows[] = {
        "2026-12-15T10:00:00.000Z,2026-12-15T10:00:00.000Z,event,\"door, \"\"slammed\"\"\",,\n",
        "2026-12-15T10:00:00.000Z,2026-12-15T10:00:00.000Z,event,\"dog\nbarking\",,\n"};
    const std::string text = ReadWhole(rec_ / "markers-2026-12-15.csv");
    const std::string header = "start_utc,end_utc,kind,text,reference_db,measured_db\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    int counts[2] = {};
    // Walks the file one expected row at a time. Every position must begin one of the two rows, so
    // a torn or interleaved write stops the test at the byte where it starts.
    for (size_t at = header.size(); at < text.size();) {
        const int w = text.compare(at, rows[0].size(), rows[0]) == 0   ? 0
                      : text.compare(at, rows[1].size(), rows[1]) == 0 ? 1
                                                                       : -1;
        ASSERT_GE(w, 0) << "a broken line at byte " << at << ":\n" << text;
        counts[w]++;
        at += rows[w].size();
    }
    EXPECT_EQ(counts[0], Each);
    EXPECT_EQ(counts[1], Each);
    size_t recorded = 0;
    // Every other file in the folder is the recorder's. Each must end in a newline, and every line
    // after the first must have as many commas as the first, so no marker write broke into them.
    for (const auto &e : fs::directory_iterator(rec_)) {
        if (e.path().filename().string().rfind("markers-", 0) == 0)
            continue;
        const std::string file = ReadWhole(e.path());
        EXPECT_TRUE(file.empty() || file.back() == '\n') << e.path();
        std::stringstream lines(file);
        std::string line, first;
        std::getline(lines, first);
        const auto fields = [](const std::string &l) {
            return std::count(l.begin(), l.end(), ',');
        };
        while (std::getline(lines, line)) {
            EXPECT_EQ(fields(line), fields(first)) << e.path() << ": " << line;
            recorded++;
        }
    }
    // At least one recorded line shows that the recorder really wrote while the markers ran.
    EXPECT_GT(recorded, 0u);
}

// Bad options: status 2 with the usage; a folder that cannot take the
// marker: status 4 with the reason; a file outside is never touched.
TEST_F(OrvelLogMark, RefusalsExitWithTheRecordersStatuses)
{
    // The cases run in order in one folder, so the link and the 0777 mode stay in place for the
    // cases after them.
    ASSERT_TRUE(fs::create_directory(rec_));
    std::ofstream(dir_ / "target") << "secret";
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::function<void()> prepare;
        int status;
        const char *said;
    } cases[] = {
        {"bad kind", {"rec", "--kind", "note", "--text", "x"}, nullptr, 2, "Usage: orvel-log mark"},
        {"link",
         {"rec", "--kind", "event", "--text", "x", "--start", "2026-12-15T10:00:00Z"},
         [&] { fs::create_symlink(dir_ / "target", rec_ / "markers-2026-12-15.csv"); },
         4,
         "it is a symbolic link"},
        {"folder others may write",
         {"rec", "--kind", "event", "--text", "x"},
         [&] { chmod(rec_.c_str(), 0777); },
         4,
         "other users may write it"},
        {"a folder that is a file",
         {"target", "--kind", "event", "--text", "x"},
         nullptr,
         4,
         "is not a folder"},
    };
    // Each case runs its preparation before its mark call and expects both the status and a part
    // of the reason on standard error.
    for (const auto &c : cases) {
        if (c.prepare)
            c.prepare();
        std::string err;
        EXPECT_EQ(mark(c.args, &err), c.status) << c.name << ": " << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
    }
    // The link case points at this file, so it would change if any write followed the link.
    EXPECT_EQ(ReadWhole(dir_ / "target"), "secret");
    ChildProgram help;
    ASSERT_TRUE(help.start(ORVEL_LOG_PATH, {"mark", "--help"}, dir_.string()));
    EXPECT_EQ(help.wait(), 0);
    // rfind at position 0 tests that the help text begins with the usage line.
    EXPECT_EQ(help.out().rfind("Usage: orvel-log mark DIR", 0), 0u) << help.out();
}

} // namespace
