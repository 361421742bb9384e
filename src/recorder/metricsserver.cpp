/*
 * Serves /metrics with libmicrohttpd on a socket opened beforehand. listen creates, binds and
 * listens on the socket; serve hands it to a daemon with its own thread; stop ends the daemon or,
 * if none started, closes the socket itself. Each request calls the stored page function with its
 * user pointer on the daemon's thread.
 */
#include "metricsserver.h"

#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include "metricspage.h"

namespace {

// A scraper keeps one connection; a few more leave room for a person's
// curl, and none for a flood.
const unsigned kMaxConnections = 8;
// An idle kept-alive connection is closed after this, well above a
// scrape interval.
const unsigned kIdleTimeoutS = 120;

std::string bindFault(int err)
{
    // listen reads errno before it closes the socket, so the value here is still the bind or
    // listen failure.
    switch (err) {
    case EADDRINUSE:
        return "the address is in use (another program listens on it)";
    case EADDRNOTAVAIL:
        return "no address of this machine";
    case EACCES:
        return "permission denied (ports below 1024 need privileges)";
    default:
        return std::strerror(err);
    }
}

MHD_Result respond(MHD_Connection *connection, unsigned status, const std::string &body,
                   const char *contentType)
{
    // MUST_COPY makes libmicrohttpd copy the body, so the temporary page string may be freed once
    // this returns.
    MHD_Response *response = MHD_create_response_from_buffer(
        body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    // A 405 answer must name the allowed methods, which here is only GET.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_GET);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Releasing our reference after queueing is allowed, because libmicrohttpd holds the response
    // until it has been sent.
    MHD_destroy_response(response);
    return queued;
}

} // namespace

bool MetricsServer::listen(const MetricsAddress &address, std::string *error)
{
    const int family = address.socket.ss_family;
    // Close-on-exec keeps any child process from inheriting the port.
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    // A restart finds the port free although the last run's connections
    // linger; IPv6 stays IPv6 alone, as given.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address.socket), address.length) != 0 ||
        ::listen(fd, 16) != 0) {
        *error = bindFault(errno);
        close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

bool MetricsServer::serve(PageFn page, const void *user, std::string *error)
{
    page_ = page;
    user_ = user;
    // A lambda without captures converts to the C callback type. The server reaches its page
    // function through the self pointer, which is the `this` given to MHD_start_daemon.
    const MHD_AccessHandlerCallback answer = [](void *self, MHD_Connection *connection,
                                                const char *url, const char *method, const char *,
                                                const char *, size_t *, void **) -> MHD_Result {
        const MetricsServer *server = static_cast<const MetricsServer *>(self);
        // The path is checked before the method, so a POST to another path gets 404, not 405.
        if (std::strcmp(url, "/metrics") != 0)
            return respond(connection, MHD_HTTP_NOT_FOUND, "Not found: the page is /metrics\n",
                           "text/plain; charset=utf-8");
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
            return respond(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET\n",
                           "text/plain; charset=utf-8");
        return respond(connection, MHD_HTTP_OK, server->page_(server->user_), MetricsContentType);
    };
    // MHD_USE_AUTO_INTERNAL_THREAD lets libmicrohttpd choose its polling method and run it on an
    // internal thread. The options cap the number of open connections and close idle ones.
    daemon_ = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, answer, this,
                               MHD_OPTION_LISTEN_SOCKET, listenFd_, MHD_OPTION_CONNECTION_LIMIT,
                               kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutS,
                               MHD_OPTION_END);
    if (!daemon_) {
        *error = "the HTTP server did not start";
        return false;
    }
    return true;
}

void MetricsServer::stop()
{
    if (daemon_) {
        MHD_stop_daemon(daemon_); // closes the listening socket too
        daemon_ = nullptr;
        listenFd_ = -1;
    }
    // This branch is reached with an open socket only when serve never started a daemon. A second
    // call to stop does nothing, which lets the destructor call it safely.
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}
