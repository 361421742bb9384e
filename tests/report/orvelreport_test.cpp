// The orvel-report program: its exit status and messages, the report file
// written whole, and its formats opened by other programs: the HTML page by
// headless Chromium (no console errors), the PDF by pdftotext and pdftoppm.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "figures.h"
#include "measurefiles.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs a shell command, its standard output and error together.
Outcome Shell(const std::string &command)
{
    Outcome o;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        o.out.append(buf, n);
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

bool Have(const char *program) { return Shell(std::string("command -v ") + program).status == 0; }

// 54 s at 60 dB and 6 s at 80 dB marked exclude, an alarm, and checks.
void WriteFolder(const TempDir &dir)
{
    const int64_t start = Dec15 + 10 * 3600000LL;
    std::string readings = "time_utc,code,quantity,range,value_db,flag\n";
    for (int i = 0; i < 600; i++)
        readings +=
            FormatUtcMs(start + i * 100) + ",c,level,LOW," + (i < 540 ? "60.0" : "80.0") + ",ok\n";
    readings += FormatUtcMs(start + 60000) + ",,,,,gap\nnot,a,row\n";
    WriteWhole(dir.file("readings-2026-12-15.csv"), readings);
    WriteWhole(dir.file("events-2026-12-15.csv"),
               "start_utc,end_utc,duration_s,lmax_db,leq_db,limit_db\n" +
                   FormatUtcMs(start + 54000) + "," + FormatUtcMs(start + 60000) +
                   ",6.000,80.0,80.0,75.0\n");
    WriteWhole(dir.file("markers-2026-12-15.csv"),
               "start_utc,end_utc,kind,text,reference_db,measured_db\n" +
                   FormatUtcMs(start + 54000) + "," + FormatUtcMs(start + 60000) +
                   ",exclude,lorry,,\n" + FormatUtcMs(start - 60000) + "," +
                   FormatUtcMs(start - 50000) + ",calibration,before,94.0,94.0\n" +
                   FormatUtcMs(start + 120000) + "," + FormatUtcMs(start + 130000) +
                   ",calibration,after,94.0,94.6\n");
}

std::string Report(const TempDir &dir, const std::string &args)
{
    return std::string(ORVEL_REPORT_PATH) + " " + dir.path() +
           " --timezone Europe/Berlin --limit 75 --exclude-marked --title 'Site A' " + args;
}

// Runs the JSON and CSV formats on the folder and checks their contents. Bad rows are reported on
// the output and do not fail the run.
TEST(OrvelReport, WritesJsonAndCsvAndReportsBadRows)
{
    TempDir dir;
    WriteFolder(dir);
    // With --out, the report goes to the file, so the captured output holds only the program's own
    // messages.
    const Outcome json =
        Shell(Report(dir, "--format json --interval 900 --out " + dir.file("r.json")));
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(json.out, dir.file("readings-2026-12-15.csv") + ":603: too few fields\n");
    const std::string text = ReadWhole(dir.file("r.json"));
    // The expected leq 70.4 is the energy mean of 54 s at 60 dB and 6 s at 80 dB:
    // 10·log10((54·10^6 + 6·10^8) / 60) ≈ 70.37. Drift 0.6 and flagged come from the after-check,
    // which measured 94.6 against its 94.0 reference.
    for (const char *key :
         {"\"range\": {", "\"days\": [", "\"markers\": [", "\"lex8h_db\": ", "\"dose_eu_pct\": ",
          "\"projected_dose_osha_pct\": ", "\"leq_db\": 70.4", "\"residual\": {", "\"hours\": [",
          "\"intervals\": [", "\"alarms\": [", "\"flagged\": true", "\"drift_db\": 0.6",
          "\"events\": 1", "\"max_rolling_leq_db\": null",
          "\"start_local\": \"2026-12-15T00:00:00.000+01:00\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // The report is valid JSON when Python is there to say so.
    if (Have("python3")) {
        // json.tool exits non-zero on a parse error, and its message ends up in check.out.
        const Outcome check = Shell("python3 -m json.tool " + dir.file("r.json") + " >/dev/null");
        EXPECT_EQ(check.status, 0) << check.out;
    }

    // Without --out, the CSV goes to standard output. That output is merged here with any
    // messages, so the checks search for the text rather than compare it whole.
    const Outcome csv = Shell(Report(dir, "--format csv"));
    EXPECT_EQ(csv.status, 0) << csv.out;
    EXPECT_NE(csv.out.find("scope,date,start_utc,end_utc,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\nday,2026-12-15,"), std::string::npos);
    EXPECT_NE(csv.out.find("\nrange_residual,2026-12-15/2026-12-15,"), std::string::npos);
}

TEST(OrvelReport, FailsWithTheReasonWhenThereIsNoData)
{
    // Asks for a range with no readings and then for an unknown format, expecting a failure and a
    // message in each case.
    TempDir dir;
    WriteFolder(dir);
    const Outcome none =
        Shell(Report(dir, "--from 2026-12-20 --to 2026-12-21 --out " + dir.file("x")));
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find("orvel-report: no readings in"), std::string::npos) << none.out;
    struct stat st;
    // stat failing shows the output file was never created, not even empty.
    EXPECT_NE(stat(dir.file("x").c_str(), &st), 0); // nothing written
    // An unknown --format exits with 2, while the no-data failure above is only required to be
    // non-zero.
    EXPECT_EQ(Shell(std::string(ORVEL_REPORT_PATH) + " --format doc " + dir.path()).status, 2);
}

TEST(OrvelReport, ReplacesALinkAtTheOutputInsteadOfWritingThroughIt)
{
    TempDir dir;
    WriteFolder(dir);
    WriteWhole(dir.file("target"), "keep");
    // r.html starts as a symbolic link to target. If the report were written through it, target
    // would lose its "keep" content.
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("r.html").c_str()), 0);
    EXPECT_EQ(Shell(Report(dir, "--out " + dir.file("r.html"))).status, 0);
    EXPECT_EQ(ReadWhole(dir.file("target")), "keep");
    struct stat st;
    // lstat rather than stat, so the check sees r.html itself and not what a link would point to.
    ASSERT_EQ(lstat(dir.file("r.html").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Skipped when the chromium binary is not on the PATH, since the test drives it through the shell.
TEST(OrvelReport, HtmlOpensInChromiumWithoutConsoleErrors)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    TempDir dir;
    WriteFolder(dir);
    ASSERT_EQ(Shell(Report(dir, "--out " + dir.file("r.html"))).status, 0);
    const std::string html = ReadWhole(dir.file("r.html"));
    EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));
    // The profile lives in the temporary directory, so it is removed with it. Logging to standard
    // error puts page console messages into the merged output, where the "CONSOLE" check at the
    // dump below looks for them.
    const std::string chromium = "chromium --headless --no-sandbox --disable-gpu "
                                 "--user-data-dir=" +
                                 dir.file("profile") + " --enable-logging=stderr --v=0 ";
    const Outcome dom = Shell(chromium + "--dump-dom file://" + dir.file("r.html"));
    EXPECT_NE(dom.out.find("<svg class=\"plot\""), std::string::npos) << dom.out.substr(0, 2000);
    EXPECT_NE(dom.out.find("Site A"), std::string::npos);
    EXPECT_EQ(dom.out.find("CONSOLE"), std::string::npos) << dom.out;
    const std::string shot = dir.file("r.png");
    // Its status is not checked; whether the screenshot worked is judged by the image file below.
    Shell(chromium + "--window-size=1000,1400 --screenshot=" + shot + " file://" +
          dir.file("r.html"));
    struct stat st;
    ASSERT_EQ(stat(shot.c_str(), &st), 0);
    // A rough lower bound on the PNG's size, in bytes.
    EXPECT_GT(st.st_size, 10000);
    // When ORVEL_REPORT_SHOTS names a directory, the screenshot is copied there to be looked at by
    // eye.
    if (const char *keep = getenv("ORVEL_REPORT_SHOTS"))
        Shell("cp " + shot + " " + keep + "/report-html.png");
}

TEST(OrvelReport, PdfHoldsTheSummaryFigures)
{
    if (!Have("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    TempDir dir;
    WriteFolder(dir);
    ASSERT_EQ(Shell(Report(dir, "--format pdf --out " + dir.file("r.pdf"))).status, 0);
    const Outcome text = Shell("pdftotext -layout " + dir.file("r.pdf") + " -");
    ASSERT_EQ(text.status, 0) << text.out;
    for (const char *s : {"Site A", "Europe/Berlin", "70.4", "60.0", "2026-12-15", "FLAGGED"})
        EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
    const Outcome info = Shell("pdfinfo " + dir.file("r.pdf"));
    // pdfinfo prints the page size in points; 595.28 x 841.89 is A4.
    EXPECT_NE(info.out.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info.out;
    // Renders only page 2 at 60 dpi. A zero status requires the PDF to have a second page that
    // renders.
    const Outcome png =
        Shell("pdftoppm -png -r 60 -f 2 -l 2 " + dir.file("r.pdf") + " " + dir.file("p"));
    EXPECT_EQ(png.status, 0) << png.out;
    // -singlefile writes report-pdf.png without the page-number suffix pdftoppm otherwise adds.
    if (const char *keep = getenv("ORVEL_REPORT_SHOTS"))
        Shell("pdftoppm -png -r 90 -f 2 -l 2 -singlefile " + dir.file("r.pdf") + " " + keep +
              "/report-pdf");
}

} // namespace
