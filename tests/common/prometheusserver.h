// A real Prometheus server for tests: Debian's prometheus on a free port of
// 127.0.0.1, with its configuration and storage in a temporary folder of its
// own, scraping one target every second; and promtool's check of a page.
#ifndef PROMETHEUSSERVER_H
#define PROMETHEUSSERVER_H

#include <string>

#include "childprogram.h"

// The program's path from PATH, or "" when it is not installed.
std::string FindProgram(const std::string &name);

class PrometheusServer {
public:
    PrometheusServer() = default;
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer &) = delete;
    PrometheusServer &operator=(const PrometheusServer &) = delete;

    // Starts it scraping http://127.0.0.1:targetPort/metrics every second
    // and waits until it is ready; false with its log in *error otherwise.
    bool start(int targetPort, std::string *error);

    // An instant query's first value, evaluated now or at atS (Unix
    // seconds); false when the result is empty or the query failed.
    bool query(const std::string &expr, double *value, double atS = 0.0) const;

    std::string log() const;

private:
    std::string dir_;
    int port_ = 0;
    ChildProgram server_;
};

// `promtool check metrics` on the page; true when it passes. Its output
// (the problems found) goes to *output.
bool PromtoolCheckMetrics(const std::string &page, std::string *output);

#endif
