#pragma once
// One DevTools-protocol connection over a browser's pipe pair: NUL-terminated JSON messages,
// commands with numeric ids and their replies, and events (with the session they belong to).
//
// Thread-safe. A reader thread takes replies and events off the pipe; events are handed to the
// event callback on a second thread, in order, so a slow callback never holds back the replies
// that another thread is waiting for. Neither thread registers with the process clock: they wait
// on the browser, not on time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace webview::cdp {

using Json = nlohmann::json;

// Called on the event thread for every event; `session` is empty for browser-level events.
using EventCallback = std::function<void(std::string const& session, std::string const& method, Json const& params)>;
// Called once on the event thread, after the last event, when the browser closed its end.
using ClosedCallback = std::function<void()>;

inline constexpr std::uint64_t default_call_timeout_ms = 30'000;

class Connection {
public:
    // Takes ownership of both descriptors and starts the two threads.
    Connection(int to_browser, int from_browser, EventCallback on_event, ClosedCallback on_closed);
    // Closes the pipe and joins both threads. Must not run on the event thread.
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    // Sends a command without waiting for its reply. Fails once the connection is closed.
    base::Status send(std::string const& method, Json params, std::string const& session = {});
    // Sends a command and waits for its reply: the result object, or the browser's error text, or
    // a failure when the connection closes or `timeout_ms` passes first.
    base::Result<Json> call(std::string const& method, Json params, std::string const& session = {},
                            std::uint64_t timeout_ms = default_call_timeout_ms);
    bool closed() const;
    // Waits until the browser has closed its end, at most `timeout_ms`; returns closed().
    bool wait_closed(std::uint64_t timeout_ms);
    // Closes our end of the pipe now; the threads wind down and the closed callback runs.
    void shut();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Base64 of `bytes` (the protocol carries response bodies and screenshots that way), and back;
// text that is not base64 decodes to nullopt.
std::string base64_encode(std::string const& bytes);
std::optional<std::string> base64_decode(std::string const& text);

}  // namespace webview::cdp
