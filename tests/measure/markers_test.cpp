/*
 * Tests how markers are checked, written as CSV rows, and appended to per-day files. CheckMarker
 * validates a marker, FormatMarkerCsvRow quotes its text, and ParseRfc3339Ms reads RFC 3339 times
 * into UTC milliseconds. AppendMarker writes a row to the markers file of the start's UTC day
 * inside a recording folder. The expected behaviour is this: appending works while a Recording
 * holds the folder, an unfinished last line is cut back, links, non-regular files and folders
 * others may write are refused, a lock held too long is reported, and concurrent writers leave
 * whole lines.
 */
#include "markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "measurefiles.h"
#include "recording.h"

namespace {

// The text goes through RFC 4180 quoting: a comma, a quote or a line end
// never splits or ends the row; a calibration has its two levels.
TEST(Markers, RowsQuoteTheTextAndCarryCalibrationLevels)
{
    // Text is quoted only when it holds a comma, quote or line end, and inner quotes are doubled.
    // Tab, newline and UTF-8 are kept as they are. The last two fields are filled only for a
    // calibration, with one decimal, so 93.84 becomes 93.8.
    const struct {
        MarkerKind kind;
        std::string text;
        const char *row;
    } cases[] = {
        {MarkerKind::Event, "plane", "event,plane,,"},
        {MarkerKind::Exclude, "shout, near the microphone",
         "exclude,\"shout, near the microphone\",,"},
        {MarkerKind::Event, "the \"big\" truck", "event,\"the \"\"big\"\" truck\",,"},
        {MarkerKind::Event, "two\nlines", "event,\"two\nlines\",,"},
        {MarkerKind::Event, "tab\there, caf\xc3\xa9", "event,\"tab\there, caf\xc3\xa9\",,"},
        {MarkerKind::Event, "", "event,,,"},
        {MarkerKind::Calibration, "", "calibration,,94.0,93.8"},
    };
    for (const auto &c : cases) {
        // Both levels are set for every kind, so the empty fields of event and exclude rows show
        // those kinds ignore them.
        Marker m;
        m.startMs = Dec15 + 1000;
        m.endMs = Dec15 + 11500;
        m.kind = c.kind;
        m.text = c.text;
        m.referenceDb = 94.0;
        m.measuredDb = 93.84;
        std::string why;
        EXPECT_TRUE(CheckMarker(m, &why)) << c.row << ": " << why;
        EXPECT_EQ(FormatMarkerCsvRow(m),
                  std::string("2026-12-15T00:00:01.000Z,2026-12-15T00:00:11.500Z,") + c.row);
    }
}

TEST(Markers, RefusesWhatCannotBeOneCleanLine)
{
    // The kind is calibration, so the level range applies, with NaN and -1.0 both outside 0.0 to
    // 200.0 dB. Carriage return, escape and delete count as control characters, unlike the tab and
    // newline accepted above. Overlong, surrogate, lone continuation and truncated sequences are
    // rejected as not UTF-8.
    const struct {
        const char *name;
        std::string text;
        int64_t endMs;
        double referenceDb;
        const char *why;
    } cases[] = {
        {"end before start", "x", Dec15 - 1, 94.0, "the end is before the start"},
        {"too long", std::string(MaxMarkerTextBytes + 1, 'x'), Dec15, 94.0, "longer than 1000"},
        {"carriage return", "a\rb", Dec15, 94.0, "control character"},
        {"escape", "a\x1b[2Jb", Dec15, 94.0, "control character"},
        {"delete", "a\x7f", Dec15, 94.0, "control character"},
        {"lone continuation byte", "a\x80", Dec15, 94.0, "not UTF-8"},
        {"overlong slash", "\xc0\xaf", Dec15, 94.0, "not UTF-8"},
        {"surrogate", "\xed\xa0\x80", Dec15, 94.0, "not UTF-8"},
        {"cut short", "caf\xc3", Dec15, 94.0, "not UTF-8"},
        {"no level", "", Dec15, std::nan(""), "0.0 to 200.0 dB"},
        {"negative level", "", Dec15, -1.0, "0.0 to 200.0 dB"},
    };
    for (const auto &c : cases) {
        Marker m;
        m.startMs = Dec15;
        m.endMs = c.endMs;
        m.kind = MarkerKind::Calibration;
        m.text = c.text;
        m.referenceDb = c.referenceDb;
        m.measuredDb = 94.0;
        std::string why;
        EXPECT_FALSE(CheckMarker(m, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    // The longest text allowed, quoted at its worst, is one line below PIPE_BUF.
    Marker longest;
    // A text made only of quotes doubles to twice MaxMarkerTextBytes inside the row. Even so, the
    // row plus its newline must stay under PIPE_BUF.
    longest.text = std::string(MaxMarkerTextBytes, '"');
    std::string why;
    EXPECT_TRUE(CheckMarker(longest, &why)) << why;
    EXPECT_LT(FormatMarkerCsvRow(longest).size() + 1, size_t(PIPE_BUF));
}

TEST(Markers, ReadsRfc3339Times)
{
    // Lowercase t and z are accepted. Digits after milliseconds are dropped, so .123456 gives 123.
    // The offset is subtracted: 11:25:58+01:00 is 10:25:58Z, and 21:30-02:30 on the 14th is
    // midnight on the 15th. A missing zone, a space separator, an empty fraction, 29 February in
    // 2026, hour 24, an offset without a colon and a trailing space are all rejected.
    const struct {
        const char *text;
        bool ok;
        int64_t ms;
    } cases[] = {
        {"2026-12-15T00:00:00Z", true, Dec15},
        {"2026-12-15T10:25:58.125Z", true, Dec15 + 37558125},
        {"2026-12-15t10:25:58.1z", true, Dec15 + 37558100},
        {"2026-12-15T10:25:58.123456Z", true, Dec15 + 37558123},
        {"2026-12-15T11:25:58+01:00", true, Dec15 + 37558000},
        {"2026-12-14T21:30:00-02:30", true, Dec15},
        {"2024-02-29T00:00:00Z", true, 19782LL * 86400000},
        {"2026-12-15T10:25:58", false, 0},
        {"2026-12-15 10:25:58Z", false, 0},
        {"2026-12-15T10:25:58.Z", false, 0},
        {"2026-02-29T00:00:00Z", false, 0},
        {"2026-12-15T24:00:00Z", false, 0},
        {"2026-12-15T10:25:58+0100", false, 0},
        {"2026-12-15T10:25:58Z ", false, 0},
        {"15/12/2026", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        int64_t ms = -1;
        EXPECT_EQ(ParseRfc3339Ms(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

// A marker goes to the file of its start's UTC day, whatever its end, with
// the header first; the next one is appended.
TEST(Markers, AppendGoesToTheFileOfTheStartsUtcDay)
{
    // The late marker starts at 23:30Z on the 15th and ends after midnight, yet both of its rows
    // go to the 15th's file under one header. The next marker starts at 00:30Z on the 16th and
    // opens a new file with its own header.
    TempDir dir;
    const std::string rec = dir.file("new/rec"); // created when missing
    Marker late;
    ASSERT_TRUE(ParseRfc3339Ms("2026-12-16T00:30:00+01:00", &late.startMs)); // 23:30Z on the 15th
    late.endMs = late.startMs + 3600000;
    late.text = "works, till after midnight";
    Marker next;
    next.startMs = late.endMs;
    next.endMs = next.startMs;
    next.kind = MarkerKind::Exclude;
    std::string error;
    ASSERT_TRUE(AppendMarker(rec, late, &error)) << error;
    ASSERT_TRUE(AppendMarker(rec, late, &error)) << error;
    ASSERT_TRUE(AppendMarker(rec, next, &error)) << error;
    EXPECT_EQ(MarkersFileName(late.startMs), "markers-2026-12-15.csv");
    EXPECT_EQ(ReadWhole(rec + "/markers-2026-12-15.csv"), std::string(MarkersCsvHeader()) + "\n" +
                                                              FormatMarkerCsvRow(late) + "\n" +
                                                              FormatMarkerCsvRow(late) + "\n");
    EXPECT_EQ(ReadWhole(rec + "/markers-2026-12-16.csv"),
              std::string(MarkersCsvHeader()) + "\n" + FormatMarkerCsvRow(next) + "\n");
}

// Where a recording holds the folder, a marker is still appended; a line a
// crash left unfinished is cut back first; a link, a second name, a folder
// others may write are refused, and the file outside is never touched.
TEST(Markers, AppendTakesTheFolderAsTheRecordingDoes)
{
    // This is the expected row for the marker built below: kind event, start and end at Dec15,
    // text x.
    const std::string line = "2026-12-15T00:00:00.000Z,2026-12-15T00:00:00.000Z,event,x,,";
    // Each prepare step plants something at the markers file's path after the Recording opens the
    // folder. The partial-line case keeps its existing first lines and drops only the unfinished
    // tail before appending, with no new header.
    const struct {
        const char *name;
        std::function<void(const TempDir &, const std::string &)> prepare;
        const char *refusal; // "" : appended
        std::string after;   // the markers file after, when appended
    } cases[] = {
        {"held by a recording", nullptr, "", std::string(MarkersCsvHeader()) + "\n" + line + "\n"},
        {"partial line",
         [](const TempDir &, const std::string &rec) {
             WriteWhole(rec + "/markers-2026-12-15.csv", "h\nr1\n2026-12-15T00:0");
         },
         "", "h\nr1\n" + line + "\n"},
        {"symbolic link",
         [](const TempDir &dir, const std::string &rec) {
             symlink(dir.file("target").c_str(), (rec + "/markers-2026-12-15.csv").c_str());
         },
         "it is a symbolic link", ""},
        {"dangling symbolic link",
         [](const TempDir &dir, const std::string &rec) {
             symlink(dir.file("nothing").c_str(), (rec + "/markers-2026-12-15.csv").c_str());
         },
         "it is a symbolic link", ""},
        {"hard link",
         [](const TempDir &dir, const std::string &rec) {
             link(dir.file("target").c_str(), (rec + "/markers-2026-12-15.csv").c_str());
         },
         "other names", ""},
        {"FIFO",
         [](const TempDir &, const std::string &rec) {
             mkfifo((rec + "/markers-2026-12-15.csv").c_str(), 0644);
         },
         "not a regular file", ""},
        {"others may write the folder",
         [](const TempDir &, const std::string &rec) { chmod(rec.c_str(), 0777); },
         "other users may write it", ""},
    };
    for (const auto &c : cases) {
        TempDir dir;
        // The target outside the folder is written before every case. The check below proves that
        // no case, appended or refused, writes through a link to it.
        WriteWhole(dir.file("target"), "secret, no line end");
        const std::string rec = dir.file("rec");
        ASSERT_EQ(mkdir(rec.c_str(), 0755), 0);
        // The Recording opened on the folder must stay active, so appending a marker does not take
        // the folder from it.
        Recording recording;
        std::string error;
        ASSERT_TRUE(recording.open(rec, Dec15, &error)) << error;
        if (c.prepare)
            c.prepare(dir, rec);
        Marker m;
        m.startMs = m.endMs = Dec15;
        m.text = "x";
        const bool appended = AppendMarker(rec, m, &error);
        // An empty refusal string marks a case that must append.
        EXPECT_EQ(appended, *c.refusal == '\0') << c.name << ": " << error;
        if (appended)
            EXPECT_EQ(ReadWhole(rec + "/markers-2026-12-15.csv"), c.after) << c.name;
        else
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(ReadWhole(dir.file("target")), "secret, no line end") << c.name;
        EXPECT_TRUE(recording.active()) << c.name;
    }
}

// A program that holds the markers file's lock (anyone who can read it can)
// delays a marker a little, never for ever.
TEST(Markers, AFileLockedTooLongIsReported)
{
    TempDir dir;
    Marker m;
    m.startMs = m.endMs = Dec15;
    std::string error;
    ASSERT_TRUE(AppendMarker(dir.path(), m, &error)) << error;
    // A separate read-only descriptor takes an exclusive flock. AppendMarker must then fail with a
    // message instead of waiting without end.
    const int fd = open(dir.file("markers-2026-12-15.csv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(AppendMarker(dir.path(), m, &error));
    EXPECT_NE(error.find("another program holds it"), std::string::npos) << error;
    close(fd);
    // Only the header and the first row are present, so the refused append wrote nothing.
    EXPECT_EQ(ReadLines(dir.file("markers-2026-12-15.csv")).size(), 2u);
}

// Several processes marking at once: every line whole, none lost, one header.
TEST(Markers, WritersTakingTurnsLeaveWholeLines)
{
    TempDir dir;
    enum { Writers = 4, Each = 50 };
    pid_t pids[Writers];
    for (int w = 0; w < Writers; w++) {
        // Each child appends 50 rows and leaves with _exit, so no test state of the parent runs
        // again in the child.
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            Marker m;
            m.startMs = m.endMs = Dec15 + w;
            // Texts of 0, 300, 600 and 900 letters end with a comma, a quote and a newline. Every
            // row is therefore quoted and spans two physical lines, so the file is checked by
            // matching whole rows, not by splitting at newlines.
            m.text = std::string(w * 300, char('a' + w)) + ",\"\n";
            std::string error;
            for (int i = 0; i < Each; i++)
                if (!AppendMarker(dir.path(), m, &error))
                    _exit(1);
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string expected[Writers];
    for (int w = 0; w < Writers; w++) {
        Marker m;
        m.startMs = m.endMs = Dec15 + w;
        m.text = std::string(w * 300, char('a' + w)) + ",\"\n";
        expected[w] = FormatMarkerCsvRow(m) + "\n";
    }
    const std::string text = ReadWhole(dir.file("markers-2026-12-15.csv"));
    const std::string header = std::string(MarkersCsvHeader()) + "\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0);
    int counts[Writers] = {};
    // The file is walked from the header on, matching one expected row at the current offset each
    // time. Interleaved writes or a second header leave an offset that matches no row.
    for (size_t at = header.size(); at < text.size();) {
        bool matched = false;
        for (int w = 0; w < Writers && !matched; w++)
            if (text.compare(at, expected[w].size(), expected[w]) == 0) {
                counts[w]++;
                at += expected[w].size();
                matched = true;
            }
        ASSERT_TRUE(matched) << "a broken line at byte " << at;
    }
    // Each writer must have exactly 50 rows, so none was lost or duplicated.
    for (int w = 0; w < Writers; w++)
        EXPECT_EQ(counts[w], Each) << w;
}

} // namespace
