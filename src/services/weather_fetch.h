#pragma once
// "live_fetch": the host's HTTPS GET on behalf of the pages, for the weather service's API only.
// The page's URL carries the user's API key, so it never appears in an error text or a log line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/webview/app.h"

namespace services {

// Every URL a page may fetch begins with this (31 bytes). The trailing "/" pins the host.
inline constexpr std::string_view weather_api_prefix = "https://api.openweathermap.org/";
inline constexpr int fetch_attempts = 3;
inline constexpr int fetch_max_redirects = 5;

struct FetchResult {
    std::uint16_t status = 0;
    std::string body;  // UTF-8; invalid bytes replaced by U+FFFD
};

// True when `url` begins with weather_api_prefix (byte for byte) and holds no control character
// or blank.
bool weather_url_allowed(std::string_view url);

// Performs the GET with up to three attempts; a redirect is followed only to an allowed URL.
// Each attempt, its redirects included, ends within one total time-out (10 s).
// Fails with the texts the page receives. Blocks: call it on a worker thread, never the event loop.
base::Result<FetchResult> fetch_weather(std::string const& url);

// "live_fetch": hands the call to the async run-time and returns at once; the task reads "url"
// and answers the call when the fetch is done.
void cmd_live_fetch(webview::CommandCall& call);

// For tests only: how connections are made. The URL, the Host header, the TLS name check and the
// prefix check stay those of the real service; `connect_to` only redirects the TCP connection
// ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT") and `ca_file` names the certificates to trust. Nothing in the program calls this; no page can reach it.
struct FetchTransportForTests {
    std::string connect_to;
    std::string ca_file;
    long connect_timeout_ms = 6000;
    long total_timeout_ms = 10000;  // per attempt, across all its redirect hops
};
void set_fetch_transport_for_tests(std::optional<FetchTransportForTests> transport);

}  // namespace services
