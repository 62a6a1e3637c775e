/*
 * Performs blocking HTTP GETs through WinHTTP, with one session kept in the client and a new
 * connection and request handle for each call. http_get splits the URL, applies an optional
 * connection override, sends the request, then collects status, headers and body. One absolute
 * deadline spans the whole exchange, and set_timeouts turns what is left of it into WinHTTP's
 * limits before each phase. Failures carry a text and a flag telling whether the response head had
 * been read. Redirects are not followed; their resolved target is handed to the caller.
 */
#include "platform/base/http_client.h"

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/text.h"

namespace base {

// Lives as long as the client. Each http_get reads the options again and opens its connection from
// this session.
struct HttpClientState {
    HINTERNET session = nullptr;
    HttpClientOptions options;
};

void HttpClientRelease::operator()(HttpClientState* state) const {
    // The session is still null when make_http_client gives up because WinHttpOpen failed.
    if (state->session) ::WinHttpCloseHandle(state->session);
    delete state;
}

namespace {

// Closes a WinHTTP handle on every way out.
struct Handle {
    HINTERNET h = nullptr;
    Handle(HINTERNET handle) : h(handle) {}
    ~Handle() {
        if (h) ::WinHttpCloseHandle(h);
    }
    // A copy would close the same handle twice.
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
};

std::wstring wide(std::string_view utf8) {
    std::u16string w = to_utf16(utf8);
    return std::wstring(w.begin(), w.end());
}

// `size` counts UTF-16 units, not bytes, and the text needs no terminator.
std::string narrow(wchar_t const* text, std::size_t size) {
    return to_utf8(std::u16string_view(reinterpret_cast<char16_t const*>(text), size));
}

// The texts of the WinHTTP errors a GET meets, fixed so that they read the same on every system
// (Wine's winhttp.dll carries no message texts); any other code gets the system's text if it has one.
std::string error_text(DWORD code) {
    // Wine 8's winhttp passes a socket's time-out (WSAETIMEDOUT) through as it is.
    if (code == WSAETIMEDOUT) code = ERROR_WINHTTP_TIMEOUT;
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The request has timed out.";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name cannot be resolved.";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established.";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated.";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response cannot be parsed.";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid.";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL specified a scheme other than \"http:\" or \"https:\".";
    case ERROR_WINHTTP_SECURE_FAILURE: return "The server's TLS certificate was refused.";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the secure channel support.";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server's certificate was issued by an authority that is not trusted.";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server's certificate is not for its host name.";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server's certificate has expired or is not yet valid.";
    default: break;
    }
    wchar_t* text = nullptr;
    // The module's message table is searched first, then the system's. IGNORE_INSERTS matters
    // because no arguments are passed for placeholders in the text. The buffer is allocated by the
    // call and must go back through LocalFree.
    DWORD const n = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? narrow(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "WinHTTP error " + std::to_string(code) : out;
}

// http_get passes true only after status and headers have been read.
HttpFailure failure(DWORD code, bool head_received) { return HttpFailure{head_received, error_text(code), {}}; }
// Call it directly after the failing function, before another call can replace the last error.
HttpFailure last_failure(bool head_received) { return failure(::GetLastError(), head_received); }

// Asks twice: the first call, without a buffer, must fail with ERROR_INSUFFICIENT_BUFFER and
// report the size. Any other outcome, such as a header that is not there, gives an empty string,
// so callers cannot tell a missing header from an empty one.
std::string query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    // WinHTTP counts in bytes, the string in 2-byte units. For a 10-character value needing 22
    // bytes with its terminator, the buffer gets 12 units; the second call then sets `size` to 20,
    // and 10 units are converted.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return {};
    return narrow(buf.data(), size / sizeof(wchar_t));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The header lines after the status line, as name and value.
std::vector<std::pair<std::string, std::string>> parse_headers(std::string_view raw) {
    // Repeated headers stay separate entries, in the order received.
    std::vector<std::pair<std::string, std::string>> out;
    bool first = true;
    while (!raw.empty()) {
        auto end = raw.find('\n');
        // Lines are cut at '\n' only; trim() takes off the '\r' that remains at the end.
        std::string_view line = raw.substr(0, end);
        raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
        if (first) {
            first = false;
            continue;
        }
        if (auto colon = line.find(':'); colon != std::string_view::npos)
            out.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return out;
}

struct ConnectTo {
    std::wstring host;
    INTERNET_PORT port = 0;
};

// The "HOST:PORT:CONNECT-HOST:CONNECT-PORT" override, when it names this URL's host and port.
std::optional<ConnectTo> connect_override(std::string const& mapping, std::wstring const& host, INTERNET_PORT port) {
    // "a.test:80:b.test:8080" gives four parts and sends requests for a.test port 80 to b.test
    // port 8080. An empty mapping gives one part and so no override; a host containing colons
    // gives too many and is ignored as well.
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        auto colon = mapping.find(':', at);
        parts.push_back(mapping.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (parts.size() != 4) return std::nullopt;
    // Host names compare without regard to case, but ports compare as text, so "080" does not
    // match port 80.
    if (_wcsicmp(wide(parts[0]).c_str(), host.c_str()) != 0 || parts[1] != std::to_string(port)) return std::nullopt;
    // atoi returns 0 for text that is not a number, which the range check then refuses.
    int const to_port = std::atoi(parts[3].c_str());
    if (to_port <= 0 || to_port > 65535) return std::nullopt;
    return ConnectTo{wide(parts[2]), static_cast<INTERNET_PORT>(to_port)};
}

// `deadline` is a GetTickCount64 value in milliseconds. WinHTTP's limits apply to single
// operations, so they must be computed anew before each phase to keep the total bounded. With 2000
// ms left and a connect limit of 5000, connecting gets 2000.
void set_timeouts(HINTERNET request, long connect_ms, std::uint64_t deadline) {
    std::uint64_t const now = ::GetTickCount64();
    // At least 1, because WinHTTP takes 0 as no limit; at most 0x7fffffff, so that it fits an int.
    int const left = now >= deadline ? 1 : static_cast<int>(std::min<std::uint64_t>(deadline - now, 0x7fffffff));
    int const connect = std::min(left, static_cast<int>(connect_ms));
    ::WinHttpSetTimeouts(request, connect, connect, left, left);
    // Waiting for the head has its own limit (90 s unless set), apart from the receive time-out.
    DWORD head = static_cast<DWORD>(left);
    ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof head);
}

}  // namespace

Result<HttpClient, std::string> make_http_client(HttpClientOptions const& options) {
    // Trust goes through the system's certificate store only.
    if (!options.ca_file.empty()) return std::string("a certificate file cannot replace the system's store here");
    // From here on `client` owns the state, so the early return below frees it.
    HttpClient client(new HttpClientState);
    client->options = options;
    // No user agent (no header of the program's own) and no proxy, whatever the system says.
    client->session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!client->session) return error_text(::GetLastError());
    return client;
}

Result<HttpResponse, HttpFailure> http_get(HttpClient& client, HttpRequest const& request) {
    // Tested before the cast below, which would turn a negative time-out into an enormous one.
    if (request.total_timeout_ms <= 0) return failure(ERROR_WINHTTP_TIMEOUT, false);
    std::uint64_t const deadline = ::GetTickCount64() + static_cast<std::uint64_t>(request.total_timeout_ms);
    std::wstring const url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks for pointers into `url` instead of copies. The pieces are not
    // null-terminated and are valid only while `url` lives, hence the strings built from pointer
    // and length.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return last_failure(false);
    bool const secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (client->options.https_only && !secure) return HttpFailure{false, "Unsupported protocol", {}};
    std::wstring const host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info holds query and fragment together: "/a" plus "?b=1#c" becomes "/a?b=1" once
    // the fragment is cut.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (auto hash = path.find(L'#'); hash != std::wstring::npos) path.erase(hash);  // the fragment stays here
    if (path.empty()) path = L"/";

    std::wstring connect_host = host;
    INTERNET_PORT connect_port = parts.nPort;
    // Stays empty without an override; WinHTTP then writes the Host header itself. With one, the
    // header must still name the URL's host, not the machine connected to, and carries the port
    // unless it is 80.
    std::wstring host_header;
    if (auto to = connect_override(client->options.connect_to, host, parts.nPort)) {
        // WinHTTP checks a certificate against the host it connects to, which would not be the URL's.
        if (secure) return HttpFailure{false, "a connection override carries plain HTTP only on WinHTTP", {}};
        connect_host = to->host;
        connect_port = to->port;
        bool const default_port = parts.nPort == INTERNET_DEFAULT_HTTP_PORT;
        host_header = L"Host: " + host + (default_port ? L"" : L":" + std::to_wstring(parts.nPort));
    }

    // Declared before `req`, so it is destroyed after it: the request handle closes before its
    // connection.
    Handle connection(::WinHttpConnect(client->session, connect_host.c_str(), connect_port, 0));
    if (!connection.h) return last_failure(false);
    // The URL goes out unchanged: WinHTTP escapes nothing.
    DWORD const flags = (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    Handle req(::WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req.h) return last_failure(false);
    // Must be set before sending. A 3xx answer then comes back as an ordinary response.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    if (!host_header.empty() &&
        !::WinHttpAddRequestHeaders(req.h, host_header.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return last_failure(false);
    for (auto const& line : request.headers) {
        std::wstring const w = wide(line);
        if (!::WinHttpAddRequestHeaders(req.h, w.c_str(), static_cast<DWORD>(w.size()), WINHTTP_ADDREQ_FLAG_ADD))
            return last_failure(false);
    }
    set_timeouts(req.h, client->options.connect_timeout_ms, deadline);
    if (!::WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return last_failure(false);
    // Sending has used up part of the time, so the wait for the head gets only the remainder.
    set_timeouts(req.h, client->options.connect_timeout_ms, deadline);
    if (!::WinHttpReceiveResponse(req.h, nullptr)) return last_failure(false);

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                               &status, &size, WINHTTP_NO_HEADER_INDEX))
        return last_failure(false);
    response.status = static_cast<std::uint16_t>(status);
    response.headers = parse_headers(query_text(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    // A relative Location is resolved against the request's URL. Without the header, redirect_url
    // is left untouched.
    if (status >= 300 && status < 400) {
        std::string const location = query_text(req.h, WINHTTP_QUERY_LOCATION);
        if (!location.empty()) response.redirect_url = resolve_url(request.url, location);
    }

    for (;;) {
        // Checked on each round, because a server that trickles bytes would never exceed the limit
        // of a single read.
        if (::GetTickCount64() >= deadline) return failure(ERROR_WINHTTP_TIMEOUT, true);
        set_timeouts(req.h, client->options.connect_timeout_ms, deadline);
        char buf[16384];
        DWORD got = 0;
        if (!::WinHttpReadData(req.h, buf, sizeof buf, &got)) return last_failure(true);
        if (got == 0) break;
        response.body.append(buf, got);
    }
    // A body shorter than its stated length broke off: WinHTTP reports that as the end.
    bool const bodiless = status == 204 || status == 304;
    // With "Content-Length: 100" and 60 bytes received, the call fails instead of returning a
    // cut-off body. A response without the header is accepted as it came.
    for (auto const& [name, value] : response.headers) {
        if (!bodiless && _stricmp(name.c_str(), "Content-Length") == 0 && value != std::to_string(response.body.size()))
            return HttpFailure{true, "The response ended before its stated length.", {}};
    }
    return response;
}

}  // namespace base
