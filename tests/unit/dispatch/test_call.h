#pragma once
// A page command built by a test, with a responder that records its answer.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/webview/app.h"

namespace test_call {

struct Answer {
    bool ok = false;
    webview::Json value;
};

// Shared with the responder; answers may come from any thread.
struct Recorder {
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
    std::optional<Answer> answer;

    // Waits for the answer of a call that finishes on another thread. The bound only keeps a
    // broken build from hanging the suite; it is no statement about speed.
    std::optional<Answer> wait() {
        std::unique_lock lk(lock);
        cv.wait_for(lk, std::chrono::seconds(120), [&] { return answer.has_value(); });
        return answer;
    }
};

struct Call {
    webview::CommandCall call;
    std::shared_ptr<Recorder> rec;

    bool answered() const { return rec->count > 0; }
    Answer const& answer() const { return *rec->answer; }
};

// `window` is the calling window; a call made outside a framework has none.
inline Call make(std::string name, webview::Json args = webview::Json::object(), webview::Window window = {}) {
    auto rec = std::make_shared<Recorder>();
    webview::CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.window = std::move(window);
    call.origin = "http://finwhirl.localhost";
    call.responder = webview::Responder([rec](bool ok, webview::Json value) {
        std::lock_guard lk(rec->lock);
        ++rec->count;
        rec->answer = Answer{ok, std::move(value)};
        rec->cv.notify_all();
    });
    return Call{std::move(call), rec};
}

}  // namespace test_call
