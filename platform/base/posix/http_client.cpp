/*
 * Performs blocking HTTP GETs over one reusable libcurl easy handle. make_http_client sets the
 * options that hold for every request and keeps in HttpClientState what must live as long as the
 * handle. http_get adds the per-request options, runs the transfer and reads the outcome off the
 * handle. During the transfer libcurl calls on_header and on_body, which fill an Exchange on
 * http_get's stack. Requests share the handle and its error buffer, so a client serves one request
 * at a time.
 */
#include "platform/base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace base {

struct HttpClientState {
    CURL* handle = nullptr;
    // libcurl keeps a pointer to this list rather than a copy, so it has to outlive the handle's
    // last transfer.
    curl_slist* connect_to = nullptr;
    long connect_timeout_ms = 0;
    char error[CURL_ERROR_SIZE] = {};
};

void HttpClientRelease::operator()(HttpClientState* state) const {
    // The handle goes first, while the list and the error buffer it points to still exist.
    if (state->handle) curl_easy_cleanup(state->handle);
    if (state->connect_to) curl_slist_free_all(state->connect_to);
    delete state;
}

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one request saw: the head of a final (non-1xx) response with its header lines, then the
// body bytes.
struct Exchange {
    CURL* handle = nullptr;
    // Set at the blank line that ends a final head. It tells a failure before the response from
    // one in the middle of the body.
    bool head_done = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// libcurl passes one complete header line per call, line end included, so a bare line end closes a
// head. Returning a count other than the one received would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) ex->head_done = true;
    }
    else if (line.starts_with("HTTP/")) {
        ex->headers.clear();  // a new response head (after a 1xx) starts the list again
    }
    else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        ex->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

HttpFailure failure(CURLcode rc, char const* detail, bool head_received) {
    HttpFailure f{head_received, curl_easy_strerror(rc), {}};
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    // libcurl's detail becomes a cause only when it says more than the general text for the code.
    if (!d.empty() && d != f.text) f.causes.push_back(std::move(d));
    return f;
}

}  // namespace

Result<HttpClient, std::string> make_http_client(HttpClientOptions const& options) {
    global_init();
    HttpClient client(new HttpClientState);
    client->handle = curl_easy_init();
    if (!client->handle) return std::string("the HTTP client could not be created");
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        // After the first failure the remaining options are skipped, so rc still holds that first
        // error at the check below.
        if (rc == CURLE_OK) rc = curl_easy_setopt(client->handle, opt, value);
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are the caller's to check and follow
    set(CURLOPT_PROTOCOLS_STR, options.https_only ? "https" : "http,https");
    set(CURLOPT_PROXY, "");  // no proxy, whatever the environment says
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_ERRORBUFFER, client->error);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_WRITEFUNCTION, on_body);
    client->connect_timeout_ms = options.connect_timeout_ms;
    if (!options.connect_to.empty()) {
        client->connect_to = curl_slist_append(nullptr, options.connect_to.c_str());
        set(CURLOPT_CONNECT_TO, client->connect_to);
    }
    // libcurl copies string options, so `options` need not outlive this call.
    if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
    if (rc != CURLE_OK) return std::string(curl_easy_strerror(rc));
    return client;
}

Result<HttpResponse, HttpFailure> http_get(HttpClient& client, HttpRequest const& request) {
    // A time-out of 0 would mean none to libcurl: the time is up before anything is sent.
    if (request.total_timeout_ms <= 0) return HttpFailure{false, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), {}};
    CURL* h = client->handle;
    curl_slist* headers = nullptr;
    for (auto const& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    Exchange ex{h, false, {}, {}};
    // Clears the previous request's text, which could otherwise be reported as a cause of this
    // one's failure.
    client->error[0] = 0;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    // The connect limit never exceeds the total: 5000 with a total of 2000 gives 2000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(client->connect_timeout_ms, request.total_timeout_ms));
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    CURLcode const rc = curl_easy_perform(h);
    // The handle stays in use after this request, so it must forget the list before the list is
    // freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // Only transfer errors end here. A 404 or 500 is a normal response, as CURLOPT_FAILONERROR is
    // not set.
    if (rc != CURLE_OK) return failure(rc, client->error, ex.head_done);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response{static_cast<std::uint16_t>(status), std::move(ex.headers), std::move(ex.body), {}};
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    // libcurl gives the target as an absolute URL and owns the string, so it is copied into the
    // response.
    if (status >= 300 && status < 400 && location) response.redirect_url = location;
    return response;
}

}  // namespace base
