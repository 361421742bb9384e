// The HTTP server of orvel-log's /metrics page: libmicrohttpd, on one thread
// of its own, answering GET /metrics with the page a callback makes (404 for
// any other path, 405 for any other method). The listening socket is made
// first and apart (listen), so a start that cannot have the address says why
// before anything else opens; serving starts once the page has its figures.
#ifndef METRICSSERVER_H
#define METRICSSERVER_H

#include <string>

#include "metricsaddress.h"

struct MHD_Daemon;

class MetricsServer {
public:
    // Called on the server's thread for each request of the page.
    typedef std::string (*PageFn)(const void *user);

    MetricsServer() = default;
    ~MetricsServer() { stop(); }
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Binds and listens on the address; false with the reason ("the address
    // is in use", "no address of this machine", ...) in *error.
    bool listen(const MetricsAddress &address, std::string *error);
    // Serves the page on the listening socket from a thread of the server's;
    // false with the reason when that cannot start.
    bool serve(PageFn page, const void *user, std::string *error);
    // Ends serving (an answer under way is finished first) and closes the
    // socket.
    void stop();

private:
    int listenFd_ = -1;
    MHD_Daemon *daemon_ = nullptr;
    PageFn page_ = nullptr;
    const void *user_ = nullptr;
};

#endif
