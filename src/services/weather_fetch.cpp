#include "src/services/weather_fetch.h"

#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/http_client.h"
#include "platform/base/text.h"
#include "platform/webview/async_runtime.h"
#include "src/common/command_args.h"
#include "src/common/fatal_error.h"

namespace services {
namespace {

std::mutex s_transport_lock;
std::optional<FetchTransportForTests> s_transport;

// Returns a copy, so the caller can go on using it after the lock is released even if the override
// is replaced meanwhile.
std::optional<FetchTransportForTests> transport() {
    std::lock_guard lk(s_transport_lock);
    return s_transport;
}

// Removes every trace of the URLs (they carry the user's key) from a client error text.
std::string redact(std::string text, std::vector<std::string> const& urls) {
    // Needles under four bytes are skipped, because they could match ordinary words in the
    // message. The search resumes after the five-byte marker, so inserted text is never scanned
    // again.
    auto replace_all = [&](std::string const& needle) {
        if (needle.size() < 4) return;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
            text.replace(at, needle.size(), "<url>");
            at += 5;
        }
    };
    // The longest form goes first, so a complete URL collapses into one marker; the shorter forms
    // catch messages that quote only a part. For a URL ending in "/data?id=5" they are "data?id=5"
    // and "id=5".
    for (auto const& url : urls) {
        replace_all(url);
        if (url.size() > weather_api_prefix.size()) replace_all(url.substr(weather_api_prefix.size()));
        if (auto q = url.find('?'); q != std::string::npos) replace_all(url.substr(q + 1));
    }
    return text;
}

base::HttpFailure redacted(base::HttpFailure f, std::vector<std::string> const& urls) {
    f.text = redact(std::move(f.text), urls);
    for (auto& cause : f.causes) cause = redact(std::move(cause), urls);
    return f;
}

base::HttpFailure send_failure(std::string text) { return base::HttpFailure{false, std::move(text), {}}; }

// One attempt: GET `url`, following allowed redirects. A failure before a response head is a send
// failure; one while reading the body has `head_received` set.
base::Result<FetchResult, base::HttpFailure> attempt(base::HttpClient& client, std::string const& url, long total_ms) {
    std::string current = url;
    std::vector<std::string> seen{url};
    // The time-out covers the whole attempt, every redirect hop included, not each request.
    std::uint64_t const deadline = base::now_ms() + static_cast<std::uint64_t>(total_ms);
    for (int hop = 0;; ++hop) {
        std::uint64_t const now = base::now_ms();
        long const left = now >= deadline ? 0L : static_cast<long>(deadline - now);
        auto got = base::http_get(client, base::HttpRequest{current, {}, left});
        if (!got) return redacted(got.error(), seen);
        if (got->status >= 300 && got->status < 400 && !got->redirect_url.empty()) {
            std::string next = std::move(got->redirect_url);
            seen.push_back(next);
            if (!weather_url_allowed(next)) return send_failure("redirect to a URL that is not allowed");
            if (hop + 1 > fetch_max_redirects) return send_failure("too many redirects");
            current = std::move(next);
            continue;
        }
        return FetchResult{got->status, base::sanitize_utf8(got->body)};
    }
}

}  // namespace

bool weather_url_allowed(std::string_view url) {
    if (url.size() < weather_api_prefix.size() || url.substr(0, weather_api_prefix.size()) != weather_api_prefix)
        return false;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

base::Result<FetchResult> fetch_weather(std::string const& url) {
    if (!weather_url_allowed(url)) return base::make_error("live_fetch: url not allowed");
    auto const t = transport();
    base::HttpClientOptions options;
    if (t) {
        options.connect_timeout_ms = t->connect_timeout_ms;
        options.connect_to = t->connect_to;
        options.ca_file = t->ca_file;
    }
    long const total_ms = t ? t->total_timeout_ms : 10000L;
    auto client = base::make_http_client(options);
    if (!client) return base::make_error("client build: " + client.error());
    std::string last;
    for (int n = 1; n <= fetch_attempts; ++n) {
        auto result = attempt(*client, url, total_ms);
        if (result) return std::move(*result);
        auto const& failure = result.error();
        if (failure.head_received) return base::make_error(failure.text);
        last = "live_fetch: " + failure.text;
        for (auto const& cause : failure.causes) last += " <- " + cause;
        last += " (attempt " + std::to_string(n) + "/" + std::to_string(fetch_attempts) + ")";
    }
    return base::make_error(last);
}

void cmd_live_fetch(webview::CommandCall& call) {
    // The task owns its own copy of the call; the responder may answer from any thread.
    bool queued = webview::spawn_async([task = call]() mutable {
        auto url = common::arg_text(task, "url");
        if (!url) return;
        auto result = fetch_weather(*url);
        if (!result) {
            task.responder.reject(result.error().message);
            return;
        }
        task.responder.resolve(webview::Json{{"status", result->status}, {"body", result->body}});
    });
    // A worker the system refuses to start is fatal, as for every host thread.
    if (!queued) common::fatal("failed to spawn thread");
}

// Affects clients built afterwards; nullopt brings back the default timeouts and normal
// connections.
void set_fetch_transport_for_tests(std::optional<FetchTransportForTests> t) {
    std::lock_guard lk(s_transport_lock);
    s_transport = std::move(t);
}

}  // namespace services
