// bench_orvel: the whole program measured on this machine, under Xvfb, with
// its real event loop and 5 ms timer. Each case runs in a fresh process in a
// temporary working directory with its own "orvel.ini":
//   floor      a minimal frame with the same 5 ms timer and nothing else
//   closed     the program with the link closed
//   meter      the program reading the instrument at 10 messages a second
//   saturated  the program reading at the pace of 115200 baud 8N2, level and
//              peak codes of all three ranges, values changing every message
//   page       the saturated case with the "Measurement" page shown and
//              every reading recorded to files
//   soak       the saturated case with 5 % faulty message slots, RSS sampled
//   pagesoak   the soak with the "Measurement" page shown and recording on
//   startup    process start to the frame's first paint, no connection
//
//   bench_orvel [--seconds N] [--rounds N]   the five cases, 3 rounds, and the table
//   bench_orvel --soak [--page] [--seconds N]    the soak (600 s)
//   bench_orvel --startup [--runs N]    start-up time (10 runs)
//   bench_orvel --case C [--seconds N] [--t0 NS]   one case, one result line
//
// The cases' standard error (the toolkit's warnings) is appended to
// ./bench_orvel.log.
// The table exits 1 when a message was lost, unexpected or the receive queue
// overflowed; missed speed goals are marked but do not fail the run.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "benchinstrument.h"
#include "benchprobe.h"
#include "main.h"
#include "orvelFrm.h"
#include "serialio.h"

namespace {

// ---------------------------------------------------------------------------
// One case, inside the measured process
// ---------------------------------------------------------------------------

enum class Phase { FirstTick, Warm, Measure, Drain, Finished };

struct CaseRun {
    std::string name;
    double warm = 2.0; // seconds before the measurement starts
    double measure = 20.0;
    bool program = true;      // false: the floor frame
    bool connect = false;     // auto_connect, with the instrument on COM1
    bool measurePage = false; // the "Measurement" page shown, recording on
    InstrumentPlan plan;
    int64_t t0Ns = 0; // process start, given by the launcher
    int64_t mainNs = 0;
    int64_t onInitNs = 0;
    int64_t builtNs = 0;
    int64_t paintNs = 0;

    InstrumentShared *shared = nullptr;
    pid_t instrument = 0;
    wxFrame *top = nullptr;
    wxEvtHandler *tickEnd = nullptr;

    Phase phase = Phase::FirstTick;
    int64_t firstTickNs = 0, startNs = 0, endNs = 0, drainNs = 0;
    rusage usage0{}, usage1{};
    uint64_t ticks = 0;
    uint32_t overflow = 0;
    long rssWarmKb = 0, rssEndKb = 0, rssMinKb = 0, rssMaxKb = 0, anonEndKb = 0;
    int64_t nextSampleNs = 0;
};

CaseRun g_run;

long RssKb()
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory of the process's own (anonymous) pages: the whole RSS also
// counts pages of shared libraries and font caches, which vary from run to
// run with what the page cache holds.
long AnonKb()
{
    long kb = 0;
    FILE *f = fopen("/proc/self/status", "r");
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "RssAnon: %ld", &kb) == 1)
                break;
        fclose(f);
    }
    return kb;
}

double CpuSeconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void SampleRss()
{
    const long kb = RssKb();
    g_run.rssMinKb = g_run.rssMinKb == 0 ? kb : std::min(g_run.rssMinKb, kb);
    g_run.rssMaxKb = std::max(g_run.rssMaxKb, kb);
}

uint32_t QueueOverflow()
{
    const KDRW32SerialData *block = (const KDRW32SerialData *)hDevice1.devData;
    return IsStartHostCommunication() && block ? block->prot.queue.nOverflow : 0;
}

void Finish();

// Runs at the end of every tick: the case's clock.
void BenchTick()
{
    const int64_t now = MonoNs();
    ProbeTickEnd(now);
    CaseRun &r = g_run;
    switch (r.phase) {
    case Phase::FirstTick:
        r.firstTickNs = now;
        if (r.shared)
            r.shared->go.store(1);
        r.phase = Phase::Warm;
        break;
    case Phase::Warm:
        if (now - r.firstTickNs >= int64_t(r.warm * 1e9)) {
            getrusage(RUSAGE_SELF, &r.usage0);
            r.startNs = now;
            r.rssWarmKb = RssKb();
            r.nextSampleNs = now;
            r.phase = Phase::Measure;
        }
        break;
    case Phase::Measure:
        r.ticks++;
        if (now >= r.nextSampleNs) {
            SampleRss();
            r.nextSampleNs = now + 10 * int64_t(1000000000);
        }
        if (now - r.startNs >= int64_t(r.measure * 1e9)) {
            getrusage(RUSAGE_SELF, &r.usage1);
            r.endNs = now;
            r.rssEndKb = RssKb();
            r.anonEndKb = AnonKb();
            r.phase = Phase::Drain;
        }
        break;
    case Phase::Drain:
        // Half a second after the instrument has sent its last message the
        // window has long taken everything (it can take 20 a tick).
        if (r.shared && !r.shared->done.load())
            break;
        if (r.drainNs == 0)
            r.drainNs = now;
        if (now - r.drainNs >= 500000000) {
            r.overflow = QueueOverflow();
            r.phase = Phase::Finished;
            wxTheApp->CallAfter([] { Finish(); });
        }
        break;
    case Phase::Finished:
        break;
    }
}

// Sits on top of the frame's handler stack, so the tick's update-UI event
// passes it on to the frame and comes back here when the tick's work is done.
class TickEndHandler : public wxEvtHandler {
public:
    bool ProcessEvent(wxEvent &event) override
    {
        const bool handled = wxEvtHandler::ProcessEvent(event);
        if (event.GetEventType() == wxEVT_UPDATE_UI && event.GetId() == orvelFrm::ID_TICK)
            BenchTick();
        return handled;
    }
};

class FloorTimer : public wxTimer {
public:
    void Notify() override { BenchTick(); }
};

void Finish()
{
    if (g_run.tickEnd) {
        g_run.top->PopEventHandler(true);
        g_run.tickEnd = nullptr;
    }
    g_run.top->Close(true);
}

class BenchApp : public MyApp {
public:
    bool OnInit() override
    {
        g_run.onInitNs = MonoNs();
        if (!g_run.program) {
            g_run.top = new wxFrame(nullptr, wxID_ANY, "floor");
            g_run.top->Show(true);
            SetTopWindow(g_run.top);
            m_floorTimer.Start(5, wxTIMER_CONTINUOUS);
            return true;
        }
        MyApp::OnInit();
        g_run.builtNs = MonoNs();
        orvelFrm *frame = wxDynamicCast(GetTopWindow(), orvelFrm);
        g_run.top = frame;
        if (g_run.name == "startup") {
            frame->PnlReadings->Bind(wxEVT_PAINT, [](wxPaintEvent &event) {
                if (g_run.paintNs == 0) {
                    g_run.paintNs = MonoNs();
                    wxTheApp->CallAfter([] { Finish(); });
                }
                event.Skip();
            });
            return true;
        }
        if (g_run.measurePage)
            frame->NbMain->SetSelection(orvelFrm::kMeasurePage);
        frame->SetReadingProbe(ProbeRecords, g_run.shared);
        g_run.tickEnd = new TickEndHandler;
        frame->PushEventHandler(g_run.tickEnd);
        return true;
    }

    int OnExit() override
    {
        m_floorTimer.Stop();
        return MyApp::OnExit();
    }

private:
    FloorTimer m_floorTimer;
};

bool WriteIni(const std::string &link)
{
    FILE *f = fopen("orvel.ini", "w");
    if (!f)
        return false;
    fprintf(f, "[serial]\nport=1\nbaud=115200\nauto_connect=%d\n", g_run.connect ? 1 : 0);
    if (g_run.connect)
        fprintf(f, "[ports]\nCOM1=%s\n", link.c_str());
    if (g_run.measurePage)
        fprintf(f, "[record]\nenabled=1\nfolder=records\n");
    return fclose(f) == 0;
}

bool SetUpCase(const std::string &name, double seconds)
{
    CaseRun &r = g_run;
    r.name = name;
    r.measure = seconds;
    if (name == "floor") {
        r.program = false;
    } else if (name == "meter") {
        r.connect = true;
        r.plan.rate = 10.0;
    } else if (name == "saturated" || name == "soak" || name == "page" || name == "pagesoak") {
        r.connect = true;
        r.plan.baud = 115200;
        r.plan.allRanges = true;
        r.measurePage = name == "page" || name == "pagesoak";
        if (name == "soak" || name == "pagesoak") {
            r.plan.faults = 0.05;
            r.warm = 60.0;
            r.measure = seconds - r.warm;
        }
    } else if (name != "closed" && name != "startup") {
        return false;
    }
    r.plan.seconds = r.warm + r.measure;
    return r.measure > 0.0;
}

void PrintResult()
{
    const CaseRun &r = g_run;
    if (r.name == "startup") {
        printf("case=startup exec_to_main_ms=%.1f main_to_oninit_ms=%.1f oninit_ms=%.1f "
               "to_paint_ms=%.1f total_ms=%.1f\n",
               (r.mainNs - r.t0Ns) / 1e6, (r.onInitNs - r.mainNs) / 1e6,
               (r.builtNs - r.onInitNs) / 1e6, (r.paintNs - r.builtNs) / 1e6,
               (r.paintNs - r.t0Ns) / 1e6);
        return;
    }
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const double wall = (r.endNs - r.startNs) / 1e9;
    const ProbeCounts &c = ProbeTotals();
    const uint64_t sent = r.shared ? r.shared->published.load() : 0;
    printf("case=%s seconds=%.1f cpu_pct=%.2f ticks_per_s=%.1f rss_peak_kb=%ld rss_warm_kb=%ld "
           "rss_end_kb=%ld anon_end_kb=%ld rss_min_kb=%ld rss_max_kb=%ld slots=%llu faulty=%llu "
           "sent=%llu decoded=%llu "
           "matched=%llu lost=%llu unexpected=%llu overflow=%u ring_overrun=%llu p50_ms=%.3f "
           "p99_ms=%.3f "
           "max_ms=%.3f\n",
           r.name.c_str(), wall, 100.0 * (CpuSeconds(r.usage1) - CpuSeconds(r.usage0)) / wall,
           r.ticks / wall, end.ru_maxrss, r.rssWarmKb, r.rssEndKb, r.anonEndKb, r.rssMinKb,
           r.rssMaxKb, (unsigned long long)(r.shared ? r.shared->slots : 0),
           (unsigned long long)(r.shared ? r.shared->faulty : 0), (unsigned long long)sent,
           (unsigned long long)c.decoded, (unsigned long long)c.matched,
           (unsigned long long)(sent - c.matched), (unsigned long long)c.unexpected, r.overflow,
           (unsigned long long)(r.shared ? r.shared->overrun : 0), ProbeLatencyUs(0.5) / 1000.0,
           ProbeLatencyUs(0.99) / 1000.0, ProbeLatencyMaxUs() / 1000.0);
}

// The measured process: sets up its directory and instrument, runs the
// toolkit, prints one line.
int RunCase(int argc, char **argv, const std::string &name, double seconds, int64_t t0)
{
    g_run.mainNs = MonoNs();
    g_run.t0Ns = t0;
    if (!SetUpCase(name, seconds)) {
        fprintf(stderr, "bench_orvel: unknown case or too short: %s\n", name.c_str());
        return 2;
    }
    char dir[] = "/tmp/orvel-bench.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        return 2;
    const std::string link = std::string(dir) + "/ttySIM";
    if (g_run.connect) {
        g_run.plan.link = link;
        g_run.shared = InstrumentStart(g_run.plan, &g_run.instrument);
        if (!g_run.shared) {
            fprintf(stderr, "bench_orvel: the instrument did not start\n");
            return 2;
        }
    }
    if (!WriteIni(link))
        return 2;

    int wxArgc = 1;
    const int rc = wxEntry(wxArgc, argv);
    (void)argc;
    if (g_run.instrument > 0)
        InstrumentStop(g_run.instrument);
    unlink("orvel.ini");
    unlink(link.c_str());
    std::error_code ignored;
    std::filesystem::remove_all("records", ignored);
    rmdir(dir);
    if (rc != 0 || (g_run.phase != Phase::Finished && name != "startup"))
        return rc != 0 ? rc : 3;
    PrintResult();
    fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------------------
// The launcher: each case in its own process, then the table
// ---------------------------------------------------------------------------

typedef std::map<std::string, double> Result;

bool Launch(const std::vector<std::string> &args, Result *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const int64_t t0 = MonoNs();
    const pid_t pid = fork();
    if (pid == 0) {
        // The toolkit's own warnings go to a log beside the build, not into the table.
        const int log = open("bench_orvel.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0)
            dup2(log, 2);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> all = {"bench_orvel"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("--t0");
        all.push_back(std::to_string(t0));
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "bench_orvel: case %s failed (status %d)\n", args[1].c_str(), status);
        return false;
    }
    const size_t line = text.rfind("case=");
    if (line == std::string::npos)
        return false;
    char *rest = &text[line];
    for (char *tok = strtok(rest, " \n"); tok; tok = strtok(nullptr, " \n")) {
        char *eq = strchr(tok, '=');
        if (eq) {
            *eq = 0;
            (*out)[tok] = atof(eq + 1);
        }
    }
    return true;
}

std::string Fmt(const char *format, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A figure with its goal: "x (goal)", marked when missed.
std::string Goal(const std::string &figure, const char *goal, bool met)
{
    return figure + " (" + goal + ")" + (met ? "" : " MISSED");
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The four cases in turn, `rounds` times, so that a slow spell of the
// machine touches every case alike; each figure is the median of the
// rounds (the ratio to the floor taken within each round), lost messages
// and overflows are summed, peak RSS and the latency maximum are the
// largest seen.
int Table(double seconds, int rounds)
{
    enum { kCases = 5 };
    static const char *const names[kCases] = {"floor", "closed", "meter", "saturated", "page"};
    static const char *const labels[kCases] = {
        "1 floor: minimal frame, 5 ms timer", "2 program, link closed", "3 program, 10 messages/s",
        "4 program, 1745 messages/s", "5 as 4, \"Measurement\" page shown, recording on"};
    std::vector<Result> runs[kCases];
    bool ok = true;
    for (int round = 1; round <= rounds && ok; round++) {
        for (int i = 0; i < kCases; i++) {
            fprintf(stderr, "bench_orvel: round %d of %d, case %s, %.0f s ...\n", round, rounds,
                    names[i], seconds + 2.0);
            Result r;
            ok = Launch({"--case", names[i], "--seconds", Fmt("%g", seconds)}, &r) && ok;
            runs[i].push_back(r);
        }
    }
    if (!ok)
        return 1;

    Result res[kCases];
    double ratio[kCases] = {1.0, 0, 0, 0, 0};
    for (int i = 0; i < kCases; i++) {
        std::vector<double> cpu, ticks, p50, p99, ratios;
        Result &r = res[i];
        for (size_t k = 0; k < runs[i].size(); k++) {
            Result &one = runs[i][k];
            cpu.push_back(one["cpu_pct"]);
            ticks.push_back(one["ticks_per_s"]);
            p50.push_back(one["p50_ms"]);
            p99.push_back(one["p99_ms"]);
            const double floor = runs[0][k]["cpu_pct"];
            ratios.push_back(floor > 0 ? one["cpu_pct"] / floor : 0);
            for (const char *sum : {"sent", "decoded", "lost", "unexpected", "overflow"})
                r[sum] += one[sum];
            r["rss_peak_kb"] = std::max(r["rss_peak_kb"], one["rss_peak_kb"]);
            r["anon_end_kb"] = std::max(r["anon_end_kb"], one["anon_end_kb"]);
            r["max_ms"] = std::max(r["max_ms"], one["max_ms"]);
        }
        r["cpu_pct"] = Median(cpu);
        r["ticks_per_s"] = Median(ticks);
        r["p50_ms"] = Median(p50);
        r["p99_ms"] = Median(p99);
        r["p99_worst_ms"] = *std::max_element(p99.begin(), p99.end());
        if (i > 0)
            ratio[i] = Median(ratios);
    }

    // The page and its recording may add half the floor to the saturated case.
    const double ratioGoal[kCases] = {0, 1.0, 1.2, 2.5, ratio[3] + 0.5};
    const std::string pageGoal = Fmt("<= %.2f", ratio[3] + 0.5);
    const char *const ratioText[kCases] = {"", "<= 1.0", "<= 1.2", "<= 2.5", pageGoal.c_str()};
    printf("| case | CPU %% of a core | x floor (goal) | peak RSS MB (own pages at end) | ticks/s "
           "| sent | decoded | lost | "
           "overflow | latency p50 ms | p99 ms (goal) | max ms |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool clean = true;
    for (int i = 0; i < kCases; i++) {
        Result &r = res[i];
        const bool reading = i >= 2;
        const bool lossless = r["lost"] == 0 && r["unexpected"] == 0 && r["overflow"] == 0;
        clean = clean && (!reading || lossless);
        printf("| %s | %.2f | %s | %.1f (%.1f) | %.0f | %s | %s | %s | %s | %s | %s | %s |\n",
               labels[i], r["cpu_pct"],
               i == 0 ? "1"
                      : Goal(Fmt("%.2f", ratio[i]), ratioText[i], ratio[i] <= ratioGoal[i]).c_str(),
               r["rss_peak_kb"] / 1024.0, r["anon_end_kb"] / 1024.0, r["ticks_per_s"],
               reading ? Fmt("%.0f", r["sent"]).c_str() : "-",
               reading ? Fmt("%.0f", r["decoded"]).c_str() : "-",
               reading ? Goal(Fmt("%.0f", r["lost"] + r["unexpected"]), "0",
                              r["lost"] + r["unexpected"] == 0)
                             .c_str()
                       : "-",
               i >= 1 ? Goal(Fmt("%.0f", r["overflow"]), "0", r["overflow"] == 0).c_str() : "-",
               reading ? Fmt("%.2f", r["p50_ms"]).c_str() : "-",
               reading ? (Goal(Fmt("%.2f", r["p99_ms"]), "<= 10", r["p99_ms"] <= 10.0) +
                          Fmt(", worst round %.2f", r["p99_worst_ms"]))
                             .c_str()
                       : "-",
               reading ? Fmt("%.2f", r["max_ms"]).c_str() : "-");
    }
    printf("\n%d round(s) of %.0f s measured per case after 2 s of warm-up; medians of the rounds, "
           "the ratio "
           "to the floor within each round.\nExit status %d: %s.\n",
           rounds, seconds, clean ? 0 : 1,
           clean ? "no message lost, no overflow" : "messages lost or queue overflow");
    return clean ? 0 : 1;
}

int Soak(double seconds, bool page)
{
    Result r;
    const char *name = page ? "pagesoak" : "soak";
    fprintf(stderr, "bench_orvel: %s, %.0f s ...\n", name, seconds);
    if (!Launch({"--case", name, "--seconds", Fmt("%g", seconds)}, &r))
        return 1;
    const bool clean = r["lost"] == 0 && r["overflow"] == 0;
    printf("| soak, %.0f s at 1745 messages/s, 5 %% faulty%s | figure |\n|---|---|\n", seconds,
           page ? ", \"Measurement\" page shown, recording on" : "");
    printf("| message slots sent / faulty | %.0f / %.0f |\n", r["slots"], r["faulty"]);
    printf("| well-formed sent / decoded / lost | %.0f / %.0f / %.0f |\n", r["sent"], r["matched"],
           r["lost"]);
    printf("| decoded but never sent well formed | %.0f |\n", r["unexpected"]);
    printf("| queue overflow | %.0f |\n", r["overflow"]);
    printf("| stamps overwritten before matched (harness) | %.0f |\n", r["ring_overrun"]);
    printf("| CPU %% of a core (after warm-up) | %.2f |\n", r["cpu_pct"]);
    printf("| RSS after 60 s warm-up / at end MB | %.1f / %.1f |\n", r["rss_warm_kb"] / 1024.0,
           r["rss_end_kb"] / 1024.0);
    printf("| own (anonymous) pages at end MB | %.1f |\n", r["anon_end_kb"] / 1024.0);
    printf("| RSS range after warm-up (10 s samples) MB | %.1f .. %.1f |\n",
           r["rss_min_kb"] / 1024.0, r["rss_max_kb"] / 1024.0);
    printf("| latency p50 / p99 / max ms | %.2f / %.2f / %.2f |\n", r["p50_ms"], r["p99_ms"],
           r["max_ms"]);
    return clean ? 0 : 1;
}

int Startup(int runs)
{
    std::vector<Result> all;
    for (int i = 0; i < runs; i++) {
        Result r;
        if (!Launch({"--case", "startup", "--seconds", "1"}, &r))
            return 1;
        all.push_back(r);
    }
    std::sort(all.begin(), all.end(),
              [](Result &a, Result &b) { return a["total_ms"] < b["total_ms"]; });
    Result &m = all[all.size() / 2];
    printf("start-up, process start to the frame's first paint, %d runs: median %.1f ms (min %.1f, "
           "max %.1f)\n",
           runs, m["total_ms"], all.front()["total_ms"], all.back()["total_ms"]);
    printf("median run: exec to main %.1f ms, toolkit start %.1f ms, OnInit %.1f ms, to first "
           "paint %.1f ms\n",
           m["exec_to_main_ms"], m["main_to_oninit_ms"], m["oninit_ms"], m["to_paint_ms"]);
    return 0;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char **argv)
{
    std::string mode = "table", name;
    double seconds = -1;
    int runs = 10, rounds = 3;
    int64_t t0 = 0;
    bool page = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--soak" || a == "--startup")
            mode = a.substr(2);
        else if (a == "--page")
            page = true;
        else if (a == "--case" && value)
            mode = "case", name = argv[++i];
        else if (a == "--seconds" && value)
            seconds = atof(argv[++i]);
        else if (a == "--runs" && value)
            runs = atoi(argv[++i]);
        else if (a == "--rounds" && value)
            rounds = std::max(1, atoi(argv[++i]));
        else if (a == "--t0" && value)
            t0 = atoll(argv[++i]);
        else {
            fprintf(stderr, "usage: bench_orvel [--seconds N] [--rounds N] "
                            "| --soak [--page] [--seconds N] | --startup [--runs N]\n");
            return 2;
        }
    }
    if (mode == "case")
        return RunCase(argc, argv, name, seconds < 0 ? 20 : seconds, t0 ? t0 : MonoNs());
    if (mode == "soak")
        return Soak(seconds < 0 ? 600 : seconds, page);
    if (mode == "startup")
        return Startup(runs);
    return Table(seconds < 0 ? 20 : seconds, rounds);
}
