// A minimal HTTP/1.0 client for tests: one request, the whole answer, the
// connection closed by the server at its end (no chunks, no keep-alive).
#ifndef HTTPCLIENT_H
#define HTTPCLIENT_H

#include <string>

struct HttpAnswer {
    int status = 0;
    std::string headers; // the header lines, as sent
    std::string body;
};

// Sends `method target` to a numeric host ("127.0.0.1", "::1") and port;
// false when no answer came within timeoutMs.
bool HttpRequest(const std::string &host, int port, const std::string &method,
                 const std::string &target, HttpAnswer *answer, int timeoutMs = 10000);

// Percent-encodes a query parameter's value.
std::string UrlEncode(const std::string &text);

#endif
