/*
 * Sends one HTTP/1.0 request over a socket whose send and receive time out after timeoutMs, reads
 * until the server closes, and splits the answer into status, headers and body; also
 * percent-encodes text.
 */
#include "httpclient.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

bool HttpRequest(const std::string &host, int port, const std::string &method,
                 const std::string &target, HttpAnswer *answer, int timeoutMs)
{
    addrinfo hints{};
    // Numeric host and port only, so no name lookup can stall the test.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
              setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
              connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    const std::string request = method + " " + target + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string text;
    char buf[65536];
    ssize_t n = 0;
    // The server's close ends the loop with 0; a timeout or error gives -1 and fails the call.
    while (ok && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        text.append(buf, size_t(n));
    if (fd >= 0)
        close(fd);
    const size_t end = text.find("\r\n\r\n");
    if (!ok || n < 0 || text.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return false;
    // The status is the number after the first space, e.g. "HTTP/1.0 200 OK" gives 200.
    answer->status = std::atoi(text.c_str() + text.find(' ') + 1);
    answer->headers = text.substr(0, end);
    answer->body = text.substr(end + 4);
    return true;
}

std::string UrlEncode(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            // Every other byte becomes % and two upper-case hex digits, e.g. a space gives %20.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}
