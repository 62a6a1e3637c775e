// The DevTools-protocol connection against a scripted peer on a pipe pair: message framing,
// replies matched by id, events in order with their session, and a peer that goes away.

#include "platform/webview/posix/cdp_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/virtual_clock.h"

namespace {

using webview::cdp::Connection;
using webview::cdp::Json;

constexpr std::uint64_t guard_ms = 20'000;

// The browser's side of the pipes, driven by the test.
class Peer {
public:
    Peer() {
        EXPECT_EQ(::pipe2(m_to_peer, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(m_from_peer, O_CLOEXEC), 0);
    }
    ~Peer() {
        close_write();
        ::close(m_to_peer[0]);
    }
    int connection_writes() const { return m_to_peer[1]; }
    int connection_reads() const { return m_from_peer[0]; }

    // The next command the connection sent.
    Json next_command() {
        std::string text;
        char c;
        while (::read(m_to_peer[0], &c, 1) == 1 && c != '\0') text += c;
        return Json::parse(text, nullptr, false);
    }
    void write(std::string const& bytes) { ASSERT_EQ(::write(m_from_peer[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    void close_write() {
        if (m_from_peer[1] >= 0) ::close(m_from_peer[1]);
        m_from_peer[1] = -1;
    }

private:
    int m_to_peer[2] = {-1, -1};
    int m_from_peer[2] = {-1, -1};
};

struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;  // "session method params" and "closed"

    void add(std::string s) {
        std::lock_guard lk(mutex);
        seen.push_back(std::move(s));
        cv.notify_all();
    }
    bool wait_size(std::size_t n) {
        std::unique_lock lk(mutex);
        return base::clock().wait_for(lk, cv, guard_ms, [&] { return seen.size() >= n; });
    }
};

std::unique_ptr<Connection> connect(Peer& peer, Recorder& rec) {
    return std::make_unique<Connection>(
        peer.connection_writes(), peer.connection_reads(),
        [&rec](std::string const& session, std::string const& method, Json const& params) {
            rec.add(session + " " + method + " " + params.dump());
        },
        [&rec] { rec.add("closed"); });
}

// A reply cut across writes, with events before and inside it, still answers its call, and the
// events arrive in order with their sessions.
TEST(CdpConnection, MatchesRepliesAcrossSplitMessages) {
    Peer peer;
    Recorder rec;
    auto conn = connect(peer, rec);
    auto reply = std::async(std::launch::async, [&] { return conn->call("Target.createTarget", {{"url", "about:blank"}}, "S1"); });
    Json cmd = peer.next_command();
    ASSERT_TRUE(cmd.is_object());
    EXPECT_EQ(cmd["method"], "Target.createTarget");
    EXPECT_EQ(cmd["sessionId"], "S1");
    EXPECT_EQ(cmd["params"]["url"], "about:blank");
    std::string const id = cmd["id"].dump();
    peer.write(R"({"method":"A.one","params":{"n":1}})" + std::string(1, '\0') + R"({"id":)");
    peer.write(id + R"(,"result":{"targetId":"T"}})" + std::string(1, '\0') + "not json" + std::string(1, '\0') +
               R"({"method":"A.two","params":{},"sessionId":"S2"})" + std::string(1, '\0'));
    auto r = reply.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["targetId"], "T");
    ASSERT_TRUE(rec.wait_size(2));
    std::vector<std::string> const expected = {R"( A.one {"n":1})", "S2 A.two {}"};
    std::lock_guard lk(rec.mutex);
    EXPECT_EQ(rec.seen, expected);
}

// An error reply fails the call with the browser's text; a reply to an id nobody waits for is
// dropped without answering another call.
TEST(CdpConnection, ReportsErrorRepliesOnTheirCall) {
    Peer peer;
    Recorder rec;
    auto conn = connect(peer, rec);
    auto reply = std::async(std::launch::async, [&] { return conn->call("Page.navigate", Json::object()); });
    Json cmd = peer.next_command();
    std::uint64_t id = cmd["id"];
    peer.write(R"({"id":)" + std::to_string(id + 100) + R"(,"result":{}})" + std::string(1, '\0'));
    peer.write(R"({"id":)" + std::to_string(id) + R"(,"error":{"code":-32000,"message":"Cannot navigate"}})" +
               std::string(1, '\0'));
    auto r = reply.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Page.navigate: Cannot navigate");

    // An error without a readable text still fails its call.
    auto second = std::async(std::launch::async, [&] { return conn->call("Page.reload", Json::object()); });
    cmd = peer.next_command();
    peer.write(R"({"id":)" + cmd["id"].dump() + R"(,"error":{"message":7}})" + std::string(1, '\0'));
    auto r2 = second.get();
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message, "Page.reload: error");
}

// A peer that goes away fails the waiting call, runs the closed callback once after the events,
// and refuses later commands.
TEST(CdpConnection, FailsWaitingCallsWhenThePeerCloses) {
    Peer peer;
    Recorder rec;
    auto conn = connect(peer, rec);
    auto reply = std::async(std::launch::async, [&] { return conn->call("Browser.getVersion", Json::object()); });
    (void)peer.next_command();
    peer.write(R"({"method":"Last.event","params":{}})" + std::string(1, '\0'));
    peer.close_write();
    auto r = reply.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "the browser connection is closed");
    ASSERT_TRUE(rec.wait_size(2));
    EXPECT_TRUE(conn->closed());
    EXPECT_FALSE(conn->send("Browser.close", Json::object()));
    EXPECT_FALSE(conn->call("Browser.close", Json::object()));
    std::lock_guard lk(rec.mutex);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{" Last.event {}", "closed"}));
}

// A browser that never answers fails the call when its time is up (virtual time here).
TEST(CdpConnection, TimesOutWithoutAnAnswer) {
    base::VirtualClock::Options manual;
    manual.auto_advance = false;
    base::VirtualClock clock(manual);
    base::set_clock(&clock);
    {
        Peer peer;
        Recorder rec;
        auto conn = connect(peer, rec);
        auto reply = std::async(std::launch::async, [&] { return conn->call("Browser.getVersion", Json::object(), {}, 5'000); });
        // The connection's event thread and the call both wait in the clock.
        ASSERT_TRUE(clock.await_waiting(2, static_cast<int>(guard_ms)));
        clock.advance(4'999);
        EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "answered too early";
        clock.advance(1);
        auto r = reply.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Browser.getVersion: the browser did not answer in time");
        conn.reset();
    }
    base::set_clock(nullptr);
}

// Bodies travel as Base64, the protocol's form for bytes.
TEST(CdpConnection, EncodesBase64) {
    struct Row {
        std::string in, out;
    } const rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="}};
    for (auto const& r : rows) EXPECT_EQ(webview::cdp::base64_encode(r.in), r.out);
}

TEST(CdpConnection, DecodesBase64) {
    struct Row {
        std::string in;
        std::optional<std::string> out;
    } const rows[] = {{"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"}, {"Zm9v", "foo"},
                      {"AP8=", std::string("\0\xff", 2)}, {"Zm9", std::nullopt}, {"Zm9*", std::nullopt}};
    for (auto const& r : rows) EXPECT_EQ(webview::cdp::base64_decode(r.in), r.out) << r.in;
}

}  // namespace
