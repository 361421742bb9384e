// Whole-program measurement of orvel-log: the real binary records a
// pseudo-terminal on which an instrument child (the simulator's framing,
// pacing and port) sends at the pace of 115200 baud 8N2, 1,745 messages a
// second; then the instrument falls silent and the recorder waits. Reports
// the recorder's share of a core in each phase (from its scheduler
// statistics, in nanoseconds), its peak RSS and the messages lost (every
// well-formed message sent must be a row of the readings file). With
// --all-figures the recorder keeps every figure (a limit, with its alarms and
// the venue's budget, and a named zone's hours and days) and serves /metrics,
// which this program scrapes once a second, as a Prometheus server would at
// its shortest interval.
//   bench_log ORVEL_LOG [--seconds N] [--idle-seconds M] [--no-record] [--all-figures]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchinstrument.h"

namespace {

namespace fs = std::filesystem;

// CPU time the process has used, in nanoseconds.
int64_t cpuNs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    int64_t ns = -1;
    in >> ns;
    return ns;
}

long peakRssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Rows of the readings files that carry a message (gap rows left out).
uint64_t readingRows(const fs::path &dir)
{
    uint64_t rows = 0;
    if (!fs::exists(dir))
        return 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("readings-", 0) != 0)
            continue;
        std::ifstream in(e.path());
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line))
            if (line.size() < 4 || line.compare(line.size() - 4, 4, ",gap") != 0)
                rows++;
    }
    return rows;
}

// A port of 127.0.0.1 that nothing listens on just now.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// GET /metrics once; true when the page came with status 200.
bool scrape(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET /metrics HTTP/1.0\r\n\r\n";
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            answer.append(buf, size_t(n));
    }
    close(fd);
    return answer.rfind("HTTP/1.0 200", 0) == 0 || answer.rfind("HTTP/1.1 200", 0) == 0;
}

// Scrapes of /metrics, once a second while a phase lasts (metricsPort 0: none).
struct Scraper {
    int metricsPort = 0;
    int64_t nextNs = 0;
    int made = 0, failed = 0;
    void tick()
    {
        if (metricsPort == 0 || MonoNs() < nextNs)
            return;
        nextNs = MonoNs() + 1000000000;
        if (scrape(metricsPort))
            made++;
        else
            failed++;
    }
};

void sleepSeconds(double s, Scraper &scraper)
{
    const int64_t until = MonoNs() + int64_t(s * 1e9);
    while (MonoNs() < until) {
        scraper.tick();
        usleep(50000);
    }
}

// Starts the recorder and waits for its start line on standard error.
pid_t startRecorder(const std::string &program, const std::vector<std::string> &args, int *errFd)
{
    int errPipe[2];
    if (pipe(errPipe) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close_range(3, ~0u, 0);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    *errFd = errPipe[0];
    std::string err;
    const int64_t deadline = MonoNs() + 10 * int64_t(1000000000);
    while (err.find("orvel-log: reading") == std::string::npos && MonoNs() < deadline) {
        pollfd p{*errFd, POLLIN, 0};
        char buf[512];
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(*errFd, buf, sizeof buf);
            if (n <= 0)
                break;
            err.append(buf, size_t(n));
        }
    }
    if (err.find("orvel-log: reading") == std::string::npos) {
        std::fprintf(stderr, "bench_log: the recorder did not start:\n%s", err.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void row(const char *figure, const char *goal, const std::string &result, bool met)
{
    std::printf("| %-38s | %-10s | %-22s | %-4s |\n", figure, goal, result.c_str(),
                met ? "met" : "MISS");
}

std::string format(const char *fmt, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_log ORVEL_LOG [--seconds N] [--idle-seconds M] [--no-record] "
                     "[--all-figures]\n");
        return 2;
    }
    double seconds = 60.0, idleSeconds = 60.0;
    bool record = true, allFigures = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle-seconds") && i + 1 < argc)
            idleSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-record"))
            record = false;
        else if (!std::strcmp(argv[i], "--all-figures"))
            allFigures = true;
    }
    char tmpl[] = "/tmp/bench-log-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const fs::path rec = dir / "rec";

    InstrumentPlan plan;
    plan.link = (dir / "port").string();
    plan.baud = 115200;
    plan.seconds = seconds;
    pid_t instrument = -1;
    InstrumentShared *shared = InstrumentStart(plan, &instrument);
    if (!shared) {
        std::fprintf(stderr, "bench_log: the instrument did not start\n");
        return 1;
    }
    std::vector<std::string> args = {"--port", plan.link, "--baud", "115200", "--quiet"};
    if (record)
        args.insert(args.end(), {"--record", rec.string()});
    Scraper scraper;
    if (allFigures) {
        scraper.metricsPort = freePort();
        args.insert(args.end(), {"--limit", "85", "--timezone", "Europe/Rome", "--metrics",
                                 "127.0.0.1:" + std::to_string(scraper.metricsPort)});
    }
    int errFd = -1;
    const pid_t log = startRecorder(argv[1], args, &errFd);
    if (log < 0) {
        InstrumentStop(instrument);
        return 1;
    }

    const int64_t cpu0 = cpuNs(log), t0 = MonoNs();
    shared->go.store(1);
    while (!shared->done.load()) {
        scraper.tick();
        usleep(20000);
    }
    const int64_t cpu1 = cpuNs(log), t1 = MonoNs();
    // The last messages reach the files within a moment.
    const uint64_t sent = shared->published.load();
    const int64_t drainUntil = MonoNs() + 3 * int64_t(1000000000);
    while (record && readingRows(rec) < sent && MonoNs() < drainUntil)
        usleep(100000);
    const int64_t cpu2 = cpuNs(log), t2 = MonoNs();
    sleepSeconds(idleSeconds, scraper);
    const int64_t cpu3 = cpuNs(log), t3 = MonoNs();
    const long rssKb = peakRssKb(log);
    kill(log, SIGTERM);
    int status = 0;
    waitpid(log, &status, 0);
    InstrumentStop(instrument);
    const uint64_t rows = record ? readingRows(rec) : 0;

    const double busyPct = 100.0 * double(cpu1 - cpu0) / double(t1 - t0);
    const double idlePct = 100.0 * double(cpu3 - cpu2) / double(t3 - t2);
    std::printf(
        "orvel-log %s%s, %.0f s at %.0f messages/s (115200 baud 8N2), then %.0f s with no data\n",
        record ? "recording to files" : "without files",
        allFigures ? ", every figure, /metrics scraped once a second" : "", seconds,
        double(sent) / seconds, idleSeconds);
    std::printf("| %-38s | %-10s | %-22s | %-4s |\n", "figure", "goal", "result", "");
    std::printf("|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(12, '-').c_str(),
                std::string(24, '-').c_str(), std::string(6, '-').c_str());
    row("CPU while recording 1,745 messages/s", "<= 1 %", format("%.3f %% of a core", busyPct),
        busyPct <= 1.0);
    row("CPU waiting with no data", "<= 0.05 %", format("%.4f %% of a core", idlePct),
        idlePct <= 0.05);
    row("peak RSS", "<= 12 MB", format("%.1f MB", double(rssKb) / 1024.0),
        rssKb >= 0 && rssKb <= 12 * 1024);
    if (record)
        row("messages lost (sent - rows)", "0",
            std::to_string(int64_t(sent) - int64_t(rows)) + " of " + std::to_string(sent),
            rows == sent);
    if (allFigures)
        std::printf("scrapes of /metrics: %d answered, %d failed\n", scraper.made, scraper.failed);
    std::printf("exit status of orvel-log: %d\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fs::remove_all(dir);
    return record && rows != sent ? 1 : 0;
}
