#include "src/services/weather_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/webview/async_runtime.h"
#include "src/common/command_args.h"
#include "src/common/fatal_error.h"

namespace services {
namespace {

std::mutex s_transport_lock;
std::optional<FetchTransportForTests> s_transport;

std::optional<FetchTransportForTests> transport() {
    std::lock_guard lk(s_transport_lock);
    return s_transport;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one request saw: the head of a final (non-1xx) response, then the body bytes.
struct Exchange {
    CURL* handle = nullptr;
    bool head_done = false;
    std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) ex->head_done = true;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

// Removes every trace of the URLs (they carry the user's key) from a client error text.
std::string redact(std::string text, std::vector<std::string> const& urls) {
    auto replace_all = [&](std::string const& needle) {
        if (needle.size() < 4) return;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
            text.replace(at, needle.size(), "<url>");
            at += 5;
        }
    };
    for (auto const& url : urls) {
        replace_all(url);
        if (url.size() > weather_api_prefix.size()) replace_all(url.substr(weather_api_prefix.size()));
        if (auto q = url.find('?'); q != std::string::npos) replace_all(url.substr(q + 1));
    }
    return text;
}

// A client error: the client's text and the detail it gave as the underlying cause.
struct ClientError {
    std::string text;
    std::vector<std::string> causes;
};

ClientError client_error(CURLcode rc, char const* detail, std::vector<std::string> const& urls) {
    ClientError e{redact(curl_easy_strerror(rc), urls), {}};
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    if (!d.empty() && d != e.text) e.causes.push_back(redact(d, urls));
    return e;
}

class Client {
public:
    Client() : m_handle(curl_easy_init()) {}
    ~Client() {
        if (m_handle) curl_easy_cleanup(m_handle);
        if (m_connect_to) curl_slist_free_all(m_connect_to);
    }
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;

    // Applies the settings every request shares; fails with the client's text.
    base::Status build() {
        if (!m_handle) return base::make_error("client build: the HTTP client could not be created");
        auto const t = transport();
        CURLcode rc = CURLE_OK;
        auto set = [&](CURLoption opt, auto value) {
            if (rc == CURLE_OK) rc = curl_easy_setopt(m_handle, opt, value);
        };
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed here
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_PROXY, "");  // no proxy, whatever the environment says
        set(CURLOPT_NOPROXY, "*");
        m_connect_ms = t ? t->connect_timeout_ms : 6000L;
        m_total_ms = t ? t->total_timeout_ms : 10000L;
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
        set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
        set(CURLOPT_ERRORBUFFER, m_error);
        set(CURLOPT_HEADERFUNCTION, on_header);
        set(CURLOPT_WRITEFUNCTION, on_body);
        if (t && !t->connect_to.empty()) {
            m_connect_to = curl_slist_append(nullptr, t->connect_to.c_str());
            set(CURLOPT_CONNECT_TO, m_connect_to);
        }
        if (t && !t->ca_file.empty()) set(CURLOPT_CAINFO, t->ca_file.c_str());
        if (rc != CURLE_OK) return base::make_error(std::string("client build: ") + curl_easy_strerror(rc));
        return {};
    }

    // One attempt: GET `url`, following allowed redirects. A failure before a response head is a
    // send failure (`*sent` stays false); a failure while reading the body sets `*sent`.
    base::Result<FetchResult> attempt(std::string const& url, bool* sent, ClientError* send_error) {
        *sent = false;
        std::string current = url;
        std::vector<std::string> seen{url};
        // The time-out covers the whole attempt, every redirect hop included, not each request.
        std::uint64_t const deadline = base::now_ms() + static_cast<std::uint64_t>(m_total_ms);
        for (int hop = 0;; ++hop) {
            std::uint64_t const now = base::now_ms();
            if (now >= deadline) {  // a time-out of 0 would mean none to the client: stop here
                *send_error = ClientError{curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), {}};
                return base::make_error(std::string());
            }
            long const left = static_cast<long>(deadline - now);
            Exchange ex{m_handle, false, {}};
            m_error[0] = 0;
            curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, left);
            curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(m_connect_ms, left));
            curl_easy_setopt(m_handle, CURLOPT_URL, current.c_str());
            curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, &ex);
            curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &ex);
            CURLcode rc = curl_easy_perform(m_handle);
            if (rc != CURLE_OK) {
                auto e = client_error(rc, m_error, seen);
                if (ex.head_done) {
                    *sent = true;
                    return base::make_error(e.text);
                }
                *send_error = std::move(e);
                return base::make_error(std::string());
            }
            long status = 0;
            curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
            char* location = nullptr;
            curl_easy_getinfo(m_handle, CURLINFO_REDIRECT_URL, &location);
            if (status >= 300 && status < 400 && location) {
                std::string next = location;
                seen.push_back(next);
                if (!weather_url_allowed(next)) {
                    *send_error = ClientError{"redirect to a URL that is not allowed", {}};
                    return base::make_error(std::string());
                }
                if (hop + 1 > fetch_max_redirects) {
                    *send_error = ClientError{"too many redirects", {}};
                    return base::make_error(std::string());
                }
                current = std::move(next);
                continue;
            }
            *sent = true;
            return FetchResult{static_cast<std::uint16_t>(status), base::sanitize_utf8(ex.body)};
        }
    }

private:
    CURL* m_handle;
    curl_slist* m_connect_to = nullptr;
    long m_connect_ms = 0;
    long m_total_ms = 0;
    char m_error[CURL_ERROR_SIZE] = {};
};

}  // namespace

bool weather_url_allowed(std::string_view url) {
    if (url.size() < weather_api_prefix.size() || url.substr(0, weather_api_prefix.size()) != weather_api_prefix)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

base::Result<FetchResult> fetch_weather(std::string const& url) {
    if (!weather_url_allowed(url)) return base::make_error("live_fetch: url not allowed");
    global_init();
    Client client;
    if (auto built = client.build(); !built) return built.error();
    std::string last;
    for (int n = 1; n <= fetch_attempts; ++n) {
        bool sent = false;
        ClientError send_error;
        auto result = client.attempt(url, &sent, &send_error);
        if (result || sent) return result;
        last = "live_fetch: " + send_error.text;
        for (auto const& cause : send_error.causes) last += " <- " + cause;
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

void set_fetch_transport_for_tests(std::optional<FetchTransportForTests> t) {
    std::lock_guard lk(s_transport_lock);
    s_transport = std::move(t);
}

}  // namespace services
