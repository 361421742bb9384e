/*
 * Runs a real Prometheus server as a child process for tests and checks metrics pages with
 * promtool. start makes a temporary folder, writes a configuration that scrapes one target each
 * second, and launches the program with its output redirected into a log file there. It then polls
 * the readiness endpoint. query sends instant queries to the same port and pulls the first sample
 * out of the JSON text; the destructor stops the child and removes the folder.
 * PromtoolCheckMetrics writes the page to a temporary file that becomes promtool's standard input.
 */
#include "prometheusserver.h"
#include "freeport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "httpclient.h"

namespace {

namespace fs = std::filesystem;

// The readiness loop polls with requests of up to 1 s each and 200 ms waits for the child, until
// this 60 s limit.
const int kReadyTimeoutMs = 60000;

// Returns the whole file as one string, or an empty string when it cannot be opened.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Tries each PATH entry in order, then /usr/bin and /usr/sbin; empty entries from doubled or edge
// colons are skipped, and the first executable match wins. For PATH "/opt/bin::/usr/local/bin" it
// tries /opt/bin/name, skips the empty entry, then tries /usr/local/bin/name.
std::string FindProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/usr/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

PrometheusServer::~PrometheusServer()
{
    // Only a started child is signalled; SIGTERM asks it to shut down, and it gets up to 15 s to
    // exit before the folder goes.
    if (server_.pid() > 0) {
        server_.signal(SIGTERM);
        server_.wait(15000);
    }
    if (!dir_.empty()) {
        // Errors are ignored so that the destructor cannot throw; the folder holds the
        // configuration, the storage and the log.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool PrometheusServer::start(int targetPort, std::string *error)
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/orvel-prometheus-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *error = "no temporary folder";
        return false;
    }
    dir_ = tmpl;
    port_ = FreeLocalPort();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the server reads it.
    std::ofstream(dir_ + "/prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
        << "scrape_configs:\n  - job_name: orvel\n    static_configs:\n"
        << "      - targets: ['127.0.0.1:" << targetPort << "']\n";
    const std::string logPath = dir_ + "/log";
    // Its log goes to a file, so no pipe of the test's fills up.
    const auto toLog = [&logPath] {
        const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
    };
    if (!server_.start(
            FindProgram("prometheus"),
            {"--config.file=" + dir_ + "/prometheus.yml", "--storage.tsdb.path=" + dir_ + "/data",
             "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"},
            dir_, toLog)) {
        *error = "prometheus did not start";
        return false;
    }
    // steady_clock keeps the wait from being stretched or cut short by changes to the wall clock.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        HttpAnswer answer;
        if (HttpRequest("127.0.0.1", port_, "GET", "/-/ready", &answer, 1000) &&
            answer.status == 200)
            return true;
        // Apart from detecting an exit, this 200 ms wait spaces out the readiness requests.
        if (server_.wait(200) != -1)
            break; // it ended
    }
    *error = "prometheus is not ready: " + log();
    return false;
}

bool PrometheusServer::query(const std::string &expr, double *value, double atS) const
{
    // The expression is URL-encoded for the query string. An atS of 0 or less leaves out time, so
    // the server evaluates the query now. to_string writes six decimals: 1765793160.5 becomes
    // "1765793160.500000".
    std::string target = "/api/v1/query?query=" + UrlEncode(expr);
    if (atS > 0.0)
        target += "&time=" + std::to_string(atS);
    HttpAnswer answer;
    if (!HttpRequest("127.0.0.1", port_, "GET", target, &answer) || answer.status != 200)
        return false;
    // {"status":"success","data":{"resultType":"vector","result":[{"metric":{...},
    // "value":[1765793160.123,"70.3"]}]}}
    const std::string tag = "\"value\":[";
    // Only the first "value":[ is used, which is the first element of the result vector; an empty
    // result has no such tag and gives false.
    const size_t at = answer.body.find(tag);
    if (at == std::string::npos)
        return false;
    // The sample is the pair's second element, sent as a quoted string: the first quote after the
    // comma that follows the tag opens it, and strtod parses from the next character. With
    // [1765793160.123,"70.3"] this gives 70.3.
    const size_t quote = answer.body.find('"', answer.body.find(',', at) + 1);
    *value = std::strtod(answer.body.c_str() + quote + 1, nullptr);
    return true;
}

// Returns the file that the server's standard output and error were redirected into by start.
std::string PrometheusServer::log() const { return ReadFile(dir_ + "/log"); }

bool PromtoolCheckMetrics(const std::string &page, std::string *output)
{
    char tmpl[] = "/tmp/orvel-promtool-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    const std::string dir = tmpl;
    // The temporary stream closes at the end of the statement, so promtool reads a complete file.
    std::ofstream(dir + "/page") << page;
    const std::string pagePath = dir + "/page";
    // The page on its standard input, as promtool reads it.
    const auto fromPage = [&pagePath] {
        const int fd = open(pagePath.c_str(), O_RDONLY);
        dup2(fd, STDIN_FILENO);
    };
    ChildProgram promtool;
    const bool started =
        promtool.start(FindProgram("promtool"), {"check", "metrics"}, dir, fromPage);
    // promtool gets up to 30 s; a failed start stands as -1, so the function returns false.
    const int status = started ? promtool.wait(30000) : -1;
    *output = promtool.out() + promtool.err();
    std::error_code ignored;
    // The folder is removed whether or not the check passed.
    fs::remove_all(dir, ignored);
    return status == 0;
}
