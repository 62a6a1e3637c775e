// fetch_weather and "live_fetch" against a loopback HTTPS server that poses as the weather
// service: the URL, Host header and certificate name stay the service's, only the TCP connection
// goes to 127.0.0.1, and the certificate is trusted through a CA made for the test.

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "src/root/dispatch_command.h"
#include "src/services/weather_fetch.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"
#include "unit/weather/tls_test_server.h"

namespace {

// Binding this reference calls home() while the globals are initialised, before the first test
// body runs.
[[maybe_unused]] auto& s_home = test_env::home();

using tls_test::Server;
using webview::Json;

// Names the service in three places that must agree: the leaf certificate's DNS name, the rule
// route_to builds, and the URLs spelled out in the tests. If it differed from those URLs, the rule
// would no longer match them.
constexpr char const* host = "api.openweathermap.org";
// A distinctive marker, so that expect_no_url can find it wherever an error text might have copied
// the URL.
constexpr char const* secret = "k3y-s3cr3t-0123456789";
std::string const weather_url = std::string("https://api.openweathermap.org/data/2.5/weather?q=Hangzhou&appid=") + secret;

// Builds a whole raw response. `extra` must be complete header lines, each with its own CRLF,
// because the blank line that ends the head follows it directly; left empty, it adds nothing.
// Content-Length counts bytes, not characters.
std::string response(int status, char const* reason, std::string const& body, std::string const& extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// The head up to its first CRLF, such as "GET / HTTP/1.1". Without a CRLF, find gives npos and the
// whole head comes back.
std::string request_line(std::string const& head) { return head.substr(0, head.find("\r\n")); }

// The certificates are shared by the suite, while each test makes its own Server and points the
// process-wide transport setting at that server's port.
class WeatherFetch : public ::testing::Test {
protected:
    // Generates the keys once for all tests. The constructor also writes ca.pem under the test
    // home, the file route_to hands out as the trusted CA.
    static void SetUpTestSuite() { s_certs = new tls_test::Certificates(test_env::home().root(), host); }
    static void TearDownTestSuite() {
        delete s_certs;
        s_certs = nullptr;
    }
    // Each test's Server is a local that is already gone here, so a setting left in place would
    // send later fetches to a dead port.
    void TearDown() override { services::set_fetch_transport_for_tests(std::nullopt); }

    // Sends the service's connections to `port` and trusts `ca` (the test CA by default).
    static void route_to(int port, std::string ca = {}) {
        // The first two fields are the host and port the URL asks for, the last two where the
        // connection really goes. An empty `ca` means the suite's CA file.
        services::set_fetch_transport_for_tests(services::FetchTransportForTests{
            std::string(host) + ":443:127.0.0.1:" + std::to_string(port), ca.empty() ? s_certs->ca_file.string() : ca,
            6000, 10000});
    }
    // Looks for the key, the parameter name and the path separately, so a shortened or partly
    // masked URL is caught too. The host name alone is not checked.
    static void expect_no_url(std::string const& text) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(text.find("appid"), std::string::npos) << text;
        EXPECT_EQ(text.find("data/2.5"), std::string::npos) << text;
    }

    static tls_test::Certificates* s_certs;
};

tls_test::Certificates* WeatherFetch::s_certs = nullptr;

TEST(WeatherPrefix, IsTheServiceApiRoot) {
    EXPECT_EQ(services::weather_api_prefix.size(), 31u);
    // The closing slash counts: 8 characters of scheme, 22 of host and the slash make 31. Without
    // it, a longer host name that merely starts with the service's would match the prefix.
    EXPECT_EQ(services::weather_api_prefix, "https://api.openweathermap.org/");
}

// URLs that must be refused before any connection is made.
TEST_F(WeatherFetch, RefusedUrlsMakeNoRequest) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(200, "OK", "{}"); });
    route_to(server.port());
    // The first group fails on the prefix: plain http, capitals in the host, no slash after it, a
    // longer host, the service's name as user information, an explicit port, the prefix further
    // in, a leading space, and nothing at all. The last four have the right prefix but hold a
    // space, CR LF, a tab or DEL; the CR LF one would otherwise add a header line to the request.
    char const* const refused[] = {
        "http://api.openweathermap.org/data/2.5/weather",
        "https://API.openweathermap.org/data/2.5/weather",
        "https://Api.OpenWeatherMap.org/",
        "https://api.openweathermap.org",
        "https://api.openweathermap.org.evil.example/",
        "https://api.openweathermap.org@evil.example/",
        "https://api.openweathermap.org:443/",
        "https://evil.example/https://api.openweathermap.org/",
        " https://api.openweathermap.org/",
        "",
        "https://api.openweathermap.org/data weather",
        "https://api.openweathermap.org/data\r\nX-Injected: 1",
        "https://api.openweathermap.org/data\tx",
        "https://api.openweathermap.org/data\x7f",
    };
    for (char const* url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(services::weather_url_allowed(url));
        auto r = services::fetch_weather(url);
        ASSERT_FALSE(r);
        // No "(attempt n/3)" at the end: the refusal comes before the attempts start.
        EXPECT_EQ(r.error().message, "live_fetch: url not allowed");
    }
    // Connections are counted on accept, before TLS, so even a failed handshake would show here.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(WeatherFetch, ExactPrefixIsAllowed) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(200, "OK", "root"); });
    route_to(server.port());
    auto r = services::fetch_weather(std::string(services::weather_api_prefix));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "root");
    // The server stores the head before it sends the response, so the head is there once the fetch
    // has returned. The assertion also guards the index below.
    ASSERT_EQ(server.heads().size(), 1u);
    EXPECT_EQ(request_line(server.heads()[0]), "GET / HTTP/1.1");
}

// Any status is a response: it resolves with that status and body, after exactly one request.
TEST_F(WeatherFetch, StatusAndBodyPassThrough) {
    // `expected_body` differs from `body` only for the row with invalid UTF-8: 0xFF, 0xFE and the
    // cut-off 0xC3 each become U+FFFD, three bytes long, so 7 bytes turn into 13. The last row is
    // a valid three-byte character and stays as it is.
    struct Row {
        int status;
        char const* reason;
        std::string body;
        std::string expected_body;
    } const rows[] = {
        {200, "OK", R"({"weather":[{"main":"Rain"}],"main":{"temp":291.2}})",
         R"({"weather":[{"main":"Rain"}],"main":{"temp":291.2}})"},
        {401, "Unauthorized", R"({"cod":401,"message":"Invalid API key."})", R"({"cod":401,"message":"Invalid API key."})"},
        {404, "Not Found", "city not found", "city not found"},
        {500, "Internal Server Error", "", ""},
        {200, "OK", "\xff\xfe ok \xc3", "\xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD"},
        {200, "OK", "\xe9\xb2\xa4", "\xe9\xb2\xa4"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.status);
        // A new server for each row starts the connection count at zero. The callback refers to
        // `r`, which outlives the server.
        Server server(*s_certs, Server::Mode::Tls,
                      [&](std::string const&) { return response(r.status, r.reason, r.body); });
        route_to(server.port());
        auto got = services::fetch_weather(weather_url);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->status, r.status);
        EXPECT_EQ(got->body, r.expected_body);
        // One connection for the 500 row as well: an error status is a result, not a reason to try
        // again.
        EXPECT_EQ(server.connections(), 1);
    }
}

// The request is the page's URL unchanged, to the service's host name.
TEST_F(WeatherFetch, RequestCarriesTheUrlUnchanged) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(200, "OK", "{}"); });
    route_to(server.port());
    ASSERT_TRUE(services::fetch_weather(weather_url));
    auto heads = server.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(request_line(heads[0]), "GET /data/2.5/weather?q=Hangzhou&appid=" + std::string(secret) + " HTTP/1.1");
    // The CRLF on both sides makes this match a whole header line, so a port added to the host
    // name would fail it, be it 443 or the loopback one.
    EXPECT_NE(heads[0].find("\r\nHost: api.openweathermap.org\r\n"), std::string::npos) << heads[0];
}

// Send failures are tried three times; the text is the third's, and never holds the URL.
TEST_F(WeatherFetch, ThreeAttemptsOnSendFailure) {
    struct Row {
        char const* what;
        bool listen;
        char const* text_start;
    } const rows[] = {
        {"connection closed at once", true, "live_fetch: "},
        {"nothing listening", false, "live_fetch: Couldn't connect to server"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // Server can be neither copied nor moved, so the optional builds it in place, and only for
        // the row that listens.
        std::optional<Server> server;
        if (r.listen) {
            // The empty callback is never called, since this mode closes the socket before reading
            // a request.
            server.emplace(*s_certs, Server::Mode::AcceptThenClose, Server::Respond{});
            route_to(server->port());
        }
        else {
            route_to(tls_test::closed_port());
        }
        auto got = services::fetch_weather(weather_url);
        ASSERT_FALSE(got);
        auto const& text = got.error().message;
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" check.
        EXPECT_EQ(text.rfind(r.text_start, 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(" (attempt 3/3)")) << text;
        EXPECT_EQ(text.find("(attempt 1/3)"), std::string::npos) << text;
        if (server) {
            // The server counts a connection before closing it, so the count is complete by the
            // time the client sees the last close.
            EXPECT_EQ(server->connections(), 3);
        }
        expect_no_url(text);
    }
}

// The client checks the certificate for real: without the test CA the server is not trusted.
TEST_F(WeatherFetch, UntrustedCertificateIsASendFailure) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(200, "OK", "{}"); });
    // A directory of its own keeps the second ca.pem from overwriting the suite's, which later
    // tests still trust.
    auto other_dir = test_env::home().root() / "other-ca";
    std::filesystem::create_directories(other_dir);
    // This CA has the same subject name as the suite's but another key, so the host name and dates
    // are in order and only the signature fails to lead to the trusted CA.
    tls_test::Certificates other(other_dir, host);
    route_to(server.port(), other.ca_file.string());
    auto got = services::fetch_weather(weather_url);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message.rfind("live_fetch: ", 0), 0u);
    EXPECT_TRUE(got.error().message.ends_with(" (attempt 3/3)")) << got.error().message;
    // A head is stored only after a completed handshake, so an empty list shows that the client
    // broke off during it.
    EXPECT_EQ(server.heads().size(), 0u) << "no request may be sent over an untrusted connection";
    expect_no_url(got.error().message);
}

// A body that breaks off after the head is a body failure: its text alone, no further attempt.
TEST_F(WeatherFetch, BodyFailureIsNotRetried) {
    // Promises 100 bytes, sends 10, and then the server closes the connection.
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    });
    route_to(server.port());
    auto got = services::fetch_weather(weather_url);
    ASSERT_FALSE(got);
    auto const& text = got.error().message;
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("live_fetch"), std::string::npos) << text;
    EXPECT_EQ(text.find("attempt"), std::string::npos) << text;
    EXPECT_EQ(server.connections(), 1);
    expect_no_url(text);
}

// Redirects are followed only to URLs that pass the same check as the page's URL.
TEST_F(WeatherFetch, RedirectsOnlyUnderThePrefix) {
    struct Row {
        char const* what;
        std::string location;
        bool followed;
    } const rows[] = {
        {"relative, same service", "/data/2.5/onecall?appid=" + std::string(secret), true},
        {"absolute, same service", "https://api.openweathermap.org/data/3.0/x", true},
        {"another host", "https://evil.example/collect?appid=" + std::string(secret), false},
        {"plain http", "http://api.openweathermap.org/data/2.5/weather?appid=" + std::string(secret), false},
        {"host as a user name", "https://api.openweathermap.org@evil.example/", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // Only the original path is redirected; any other path gets the final 200. The allowed
        // targets avoid that path, so they end after one hop.
        Server server(*s_certs, Server::Mode::Tls, [&](std::string const& head) {
            if (request_line(head).find("/data/2.5/weather") != std::string::npos)
                return response(302, "Found", "", "Location: " + r.location + "\r\n");
            return response(200, "OK", "after redirect");
        });
        route_to(server.port());
        auto got = services::fetch_weather(weather_url);
        if (r.followed) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->status, 200);
            EXPECT_EQ(got->body, "after redirect");
            // The original request and the redirect target, each on its own connection.
            EXPECT_EQ(server.connections(), 2);
        }
        else {
            ASSERT_FALSE(got);
            // A refused redirect counts as a failed attempt, so the original request is made three
            // times and answered with the same 302 each time.
            EXPECT_EQ(got.error().message, "live_fetch: redirect to a URL that is not allowed (attempt 3/3)");
            EXPECT_EQ(server.connections(), 3) << "the refused target must never be requested";
            expect_no_url(got.error().message);
        }
    }
}

TEST_F(WeatherFetch, RedirectLoopEnds) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) {
        return response(302, "Found", "", "Location: https://api.openweathermap.org/loop\r\n");
    });
    route_to(server.port());
    auto got = services::fetch_weather(weather_url);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "live_fetch: too many redirects (attempt 3/3)");
    // Each attempt makes the first request and then follows the permitted number of redirects
    // before giving up; with a limit of five that is 3 * 6 = 18.
    EXPECT_EQ(server.connections(), 3 * (services::fetch_max_redirects + 1));
}

// The time-out bounds a whole attempt, not each hop: every hop here takes 4 s of the process
// clock (virtual in this program), well within 10 s, but a chain of them does not fit.
TEST_F(WeatherFetch, RedirectChainSharesOneTimeOut) {
    // Runs on the server's thread and moves the clock before answering, so the client sees each
    // hop as 4 s long.
    Server server(*s_certs, Server::Mode::Tls, [](std::string const& head) {
        test_env::lasting_clock().advance(4000);
        auto line = request_line(head);
        auto at = line.find("/hop");
        // For "GET /hop3 HTTP/1.1" this reads 3, as stoi stops at the space, and the answer points
        // to /hop4. The first request has no "/hop" and counts as 0.
        int const hop = at == std::string::npos ? 0 : std::stoi(line.substr(at + 4));
        // The chain ends exactly at the redirect limit, so without the time-out it would succeed;
        // "too many redirects" cannot be what fails here.
        if (hop == services::fetch_max_redirects) return response(200, "OK", "end of the chain");
        return response(302, "Found", "", "Location: https://api.openweathermap.org/hop" + std::to_string(hop + 1) + "\r\n");
    });
    route_to(server.port());
    auto got = services::fetch_weather(weather_url);
    ASSERT_FALSE(got) << "six hops of 4 s each fit one 10 s attempt";
    auto const& text = got.error().message;
    EXPECT_EQ(text, "live_fetch: Timeout was reached (attempt 3/3)");
    // Each attempt makes three requests: the third starts at 8 s and is the last to fit.
    EXPECT_EQ(server.connections(), 3 * 3);
    expect_no_url(text);
}

// Proxy variables are ignored: the request still goes straight to the service.
TEST_F(WeatherFetch, ProxyEnvironmentIsIgnored) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(200, "OK", "direct"); });
    route_to(server.port());
    for (char const* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(v, "http://127.0.0.1:9", 1);
    auto got = services::fetch_weather(weather_url);
    // Cleared before the assertions, because a failing ASSERT_TRUE returns at once and would leave
    // the variables set for later tests.
    for (char const* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->body, "direct");
}

TEST_F(WeatherFetch, ConcurrentFetchesShareNothing) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const& head) {
        auto line = request_line(head);
        auto q = line.find("q=");
        // Echoes the value of q: from "GET /data/2.5/weather?q=city2 HTTP/1.1" it cuts "city2",
        // the text between "q=" and the next space. A mixed-up request or response therefore shows
        // in the body.
        return response(200, "OK", line.substr(q + 2, line.find(' ', q) - q - 2));
    });
    route_to(server.port());
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            auto got = services::fetch_weather("https://api.openweathermap.org/data/2.5/weather?q=city" + std::to_string(i));
            // A failure's text goes into the slot, so the comparison below prints what went wrong.
            bodies[i] = got ? got->body : got.error().message;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"city0", "city1", "city2", "city3"}));
}

// Through the dispatcher: the call is taken at once and answered later from its own task.
TEST_F(WeatherFetch, LiveFetchCommand) {
    Server server(*s_certs, Server::Mode::Tls, [](std::string const&) { return response(401, "Unauthorized", "no key"); });
    route_to(server.port());
    struct Row {
        // `value` is the result when `ok` is true and the error text otherwise. The 401 is an `ok`
        // answer, since the command passes the service's status on.
        Json args;
        bool ok;
        Json value;
    } const rows[] = {
        {Json{{"url", weather_url}}, true, Json{{"status", 401}, {"body", "no key"}}},
        {Json{{"url", "https://evil.example/"}}, false, "live_fetch: url not allowed"},
        {Json::object(), false,
         "invalid args `url` for command `live_fetch`: command live_fetch missing required key url"},
        {Json{{"url", 5}}, false, "invalid args `url` for command `live_fetch`: invalid type: integer `5`, expected a string"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.args.dump());
        auto c = test_call::make("live_fetch", r.args);
        // True means the command was taken, not that it succeeded: bad arguments are taken as
        // well, and their error arrives as the answer.
        ASSERT_TRUE(root::dispatch_command(c.call));
        auto answer = c.rec->wait();
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(answer->ok, r.ok);
        EXPECT_EQ(answer->value, r.value);
        // Exactly one answer per call, on success and on error alike.
        EXPECT_EQ(c.rec->count, 1);
    }
}

}  // namespace
