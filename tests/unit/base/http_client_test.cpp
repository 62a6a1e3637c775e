// The HTTP client against a loopback plain-HTTP server. The same tests run on libcurl here and
// on WinHTTP under Wine; only the client's own error texts differ between the two.

#include "platform/base/http_client.h"

#include <gtest/gtest.h>

#include "unit/base/http_test_server.h"

namespace {

using http_test::Reply;
using http_test::Server;

#ifdef _WIN32
// Compared for equality, so these must match the HTTP library's wording to the last full stop.
constexpr char const* timeout_text = "The request has timed out.";
constexpr char const* refused_text = "A connection with the server could not be established.";
#else
constexpr char const* timeout_text = "Timeout was reached";
constexpr char const* refused_text = "Couldn't connect to server";
#endif

// Content-Length is taken from the body, so a reply built here is complete by its own account.
// Each header line in extra has to bring its own \r\n, because the blank line that ends the head
// is appended directly after it.
std::string response(int status, std::string const& body, std::string const& extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " Reason\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// A head without a line break comes back whole, since find then gives npos.
std::string request_line(std::string const& head) { return head.substr(0, head.find("\r\n")); }

base::HttpClient plain_client(std::string connect_to = {}) {
    base::HttpClientOptions options;
    // The test server speaks plain HTTP, which a client with default options refuses.
    options.https_only = false;
    options.connect_to = std::move(connect_to);
    auto client = base::make_http_client(options);
    if (!client) ADD_FAILURE() << client.error();
    return std::move(*client);
}

// The path follows the port digits directly, so it has to start with a slash.
std::string local(int port, std::string const& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

TEST(HttpClient, GetGivesStatusHeadersAndBody) {
    // The length of 12 carries the body past its zero byte; a client that treated it as a C string
    // would return 8 bytes and fail the comparison.
    std::string const body("{\"t\":1}\xff\x00 end", 12);
    Server server([&](std::string const&) { return Reply{response(401, body, "X-Reply: one\r\nX-Other:  two \r\n")}; });
    auto client = plain_client();
    auto got = base::http_get(client, base::HttpRequest{local(server.port(), "/a/b?k=v&x=%20"), {"X-Test: 1"}, 5000});
    ASSERT_TRUE(got) << got.error().text;
    // An HTTP error status is still a successful call: the result holds a value, and the caller
    // has to look at the status.
    EXPECT_EQ(got->status, 401);
    EXPECT_EQ(got->body, body);
    EXPECT_TRUE(got->redirect_url.empty());
    // Names are compared case-sensitively, so the client has to keep their spelling. Values must
    // arrive trimmed: the server sends two blanks before "two" and one after it.
    auto has = [&](std::string const& name, std::string const& value) {
        for (auto const& h : got->headers)
            if (h.first == name && h.second == value) return true;
        return false;
    };
    EXPECT_TRUE(has("X-Reply", "one"));
    EXPECT_TRUE(has("X-Other", "two"));
    ASSERT_EQ(server.heads().size(), 1u);
    auto const head = server.heads()[0];
    // The query reaches the server as written: %20 is neither decoded nor escaped a second time.
    EXPECT_EQ(request_line(head), "GET /a/b?k=v&x=%20 HTTP/1.1");
    EXPECT_NE(head.find("\r\nX-Test: 1\r\n"), std::string::npos) << head;
}

// A 3xx comes back with its target made absolute; the client never goes there itself.
TEST(HttpClient, RedirectIsReportedNotFollowed) {
    // Targets resolve against /dir/page?x=1. "sibling" replaces the last segment, giving
    // /dir/sibling; "../up/./x" climbs out of /dir to /up/x; "?only=query" keeps the path and
    // swaps the query. The 200 row shows that a Location header counts for nothing without a
    // redirect status.
    struct Row {
        int status;
        std::string location;
        std::string expected;  // after "http://127.0.0.1:PORT"
    } const rows[] = {
        {302, "/elsewhere?q=1", "/elsewhere?q=1"},
        {301, "sibling", "/dir/sibling"},
        {307, "../up/./x", "/up/x"},
        {302, "?only=query", "/dir/page?only=query"},
        {200, "/ignored", ""},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.location);
        // A new server for each row starts the connection count afresh.
        Server server([&](std::string const&) { return Reply{response(r.status, "", "Location: " + r.location + "\r\n")}; });
        auto client = plain_client();
        auto got = base::http_get(client, base::HttpRequest{local(server.port(), "/dir/page?x=1"), {}, 5000});
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->status, r.status);
        EXPECT_EQ(got->redirect_url, r.expected.empty() ? "" : local(server.port(), r.expected));
        // Replies close their connection, so following the redirect would need a second one and
        // show up here.
        EXPECT_EQ(server.connections(), 1);
    }
    // An absolute target on another host is reported as it is.
    Server server([](std::string const&) { return Reply{response(302, "", "Location: http://other.test/p\r\n")}; });
    auto client = plain_client();
    auto got = base::http_get(client, base::HttpRequest{local(server.port(), "/"), {}, 5000});
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->redirect_url, "http://other.test/p");
}

// The override moves only the TCP connection: the request still names the URL's host.
TEST(HttpClient, ConnectionOverrideKeepsTheHost) {
    Server server([](std::string const&) { return Reply{response(200, "via override")}; });
    // The override reads host:port:address:port. A connection meant for service.test:8080 goes to
    // the loopback server instead, so the name never has to resolve.
    auto client = plain_client("service.test:8080:127.0.0.1:" + std::to_string(server.port()));
    auto got = base::http_get(client, base::HttpRequest{"http://service.test:8080/p?q=1", {}, 5000});
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->body, "via override");
    ASSERT_EQ(server.heads().size(), 1u);
    auto const head = server.heads()[0];
    EXPECT_EQ(request_line(head), "GET /p?q=1 HTTP/1.1");
    // The port stays in the Host header because 8080 is not the default for http.
    EXPECT_NE(head.find("\r\nHost: service.test:8080\r\n"), std::string::npos) << head;
}

TEST(HttpClient, RefusedConnectionIsASendFailure) {
    auto client = plain_client();
    auto got = base::http_get(client, base::HttpRequest{local(http_test::closed_port(), "/"), {}, 5000});
    ASSERT_FALSE(got);
    // This flag tells a request that got no answer from one that failed while its body was
    // arriving.
    EXPECT_FALSE(got.error().head_received);
    EXPECT_EQ(got.error().text, refused_text);
}

TEST(HttpClient, HttpsOnlyRefusesPlainHttp) {
    Server server([](std::string const&) { return Reply{response(200, "")}; });
    // Default options leave https_only on, unlike plain_client.
    auto client = base::make_http_client(base::HttpClientOptions{});
    ASSERT_TRUE(client) << client.error();
    auto got = base::http_get(*client, base::HttpRequest{local(server.port(), "/"), {}, 5000});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "Unsupported protocol");
    // The scheme is refused before any connection is opened, so nothing of the request leaves the
    // client.
    EXPECT_EQ(server.connections(), 0);
}

// The total time-out ends a request that waits for its head, or for the rest of its body.
TEST(HttpClient, TotalTimeOut) {
    // In the stalled row the head and 10 of 100 promised bytes arrive, so the time-out comes with
    // head_received set. A limit of 0 means that no time is left, and the call fails without
    // connecting; in libcurl's own time-out option 0 would mean no limit, so it can't be handed
    // through unchanged.
    struct Row {
        char const* what;
        Reply reply;
        long timeout_ms;
        bool head_received;
        int connections;
    } const rows[] = {
        {"no head", Reply{"", true}, 300, false, 1},
        {"body stalls", Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true}, 300, true, 1},
        {"no time left", Reply{response(200, "never")}, 0, false, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        Server server([&](std::string const&) { return r.reply; });
        auto client = plain_client();
        auto got = base::http_get(client, base::HttpRequest{local(server.port(), "/"), {}, r.timeout_ms});
        ASSERT_FALSE(got);
        // The text is the same in all three cases; head_received is what separates them.
        EXPECT_EQ(got.error().text, timeout_text);
        EXPECT_EQ(got.error().head_received, r.head_received);
        EXPECT_EQ(server.connections(), r.connections);
    }
}

// A body that breaks off before its stated length fails after the head, not as a short success.
TEST(HttpClient, BodyBreakingOffIsABodyFailure) {
    // Ten of the 100 stated bytes are sent and then the connection closes, so the failure comes
    // from the early end and not from the 5000 ms limit.
    Server server([](std::string const&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"};
    });
    auto client = plain_client();
    auto got = base::http_get(client, base::HttpRequest{local(server.port(), "/"), {}, 5000});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().head_received);
    // The wording is left open here; the error just has to say something.
    EXPECT_FALSE(got.error().text.empty());
}

TEST(ResolveUrl, ReferenceResolution) {
    // A reference with a scheme replaces the base entirely, which is why "g:h" comes back
    // untouched. Surplus ".." segments stop at the root: from /b/c/ three of them still give /g.
    // An empty reference and "#f" keep the base's query, while "g" drops it. A base without a path
    // counts as "/", so "g" becomes /g.
    struct Row {
        char const* base;
        char const* reference;
        char const* expected;
    } const rows[] = {
        {"https://a.test/b/c/d?q", "g", "https://a.test/b/c/g"},
        {"https://a.test/b/c/d?q", "./g/", "https://a.test/b/c/g/"},
        {"https://a.test/b/c/d?q", "/g", "https://a.test/g"},
        {"https://a.test/b/c/d?q", "//other.test/g", "https://other.test/g"},
        {"https://a.test/b/c/d?q", "?y", "https://a.test/b/c/d?y"},
        {"https://a.test/b/c/d?q", "", "https://a.test/b/c/d?q"},
        {"https://a.test/b/c/d?q", "#f", "https://a.test/b/c/d?q#f"},
        {"https://a.test/b/c/d?q", "../../../g", "https://a.test/g"},
        {"https://a.test/b/c/d?q", "../g?x=1", "https://a.test/b/g?x=1"},
        {"https://a.test/b/c/d?q", "g/./h/../i", "https://a.test/b/c/g/i"},
        {"https://a.test", "g", "https://a.test/g"},
        {"https://a.test/b", "http://x.test/y/../z", "http://x.test/z"},
        {"https://a.test/b", "https://a.test@evil.test/", "https://a.test@evil.test/"},
        {"https://a.test/b", "g:h", "g:h"},
    };
    for (auto const& r : rows) {
        // The base alone would not identify a row, since many share it.
        SCOPED_TRACE(std::string(r.base) + " + " + r.reference);
        EXPECT_EQ(base::resolve_url(r.base, r.reference), r.expected);
    }
}

}  // namespace
