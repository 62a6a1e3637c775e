#pragma once
// One HTTP GET through the system's client: libcurl here, WinHTTP on Windows, where TLS goes
// through the system's certificate store. Redirects are never followed: a 3xx comes back with
// its target, so the caller decides whether to go there. No proxy is used, whatever the
// environment or the system says.
//
// Thread-safe: each client is used by one thread at a time; clients share nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace base {

// Settings every request of one client shares.
struct HttpClientOptions {
    long connect_timeout_ms = 6000;
    bool https_only = true;  // an http:// URL fails without a connection
    // Tests only: the TCP connection for "HOST:PORT" goes to "CONNECT-HOST:CONNECT-PORT" (the
    // form "HOST:PORT:CONNECT-HOST:CONNECT-PORT"); the URL, the Host header and the TLS name
    // check stay those of the URL.
    std::string connect_to;
    // Tests only: the certificates (PEM) to trust instead of the system's.
    std::string ca_file;
};

struct HttpRequest {
    std::string url;                   // used unchanged
    std::vector<std::string> headers;  // "Name: value" lines of the caller's own
    long total_timeout_ms = 10000;     // connecting until the body is read; 0 or less has run out
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // the final response's, in order
    std::string body;                                          // the bytes as received
    std::string redirect_url;  // a 3xx's Location resolved against the request's URL, else empty
};

// A request that failed: the client's text and the detail it gave as the underlying cause.
struct HttpFailure {
    bool head_received = false;  // the response head had come: reading the body failed
    std::string text;
    std::vector<std::string> causes;
};

struct HttpClientState;
struct HttpClientRelease {
    void operator()(HttpClientState* state) const;
};
using HttpClient = std::unique_ptr<HttpClientState, HttpClientRelease>;

// Fails with the client's text when the system's client cannot be set up.
Result<HttpClient, std::string> make_http_client(HttpClientOptions const& options);
Result<HttpResponse, HttpFailure> http_get(HttpClient& client, HttpRequest const& request);

// `reference` (a Location value) resolved against the absolute URL `base_url` (the reference
// resolution of URLs: scheme, authority, path merge, dot segments removed).
std::string resolve_url(std::string_view base_url, std::string_view reference);

}  // namespace base
