#pragma once
// A fake framework side for driving the Chromium engine without the App: it serves pages from a
// map, records what the engine reports, and lets a test wait (with a hang guard) for a record.

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/webview/engine.h"

namespace webview_test {

using webview::Json;

// How long a test waits for the browser before it fails instead of hanging.
inline constexpr std::uint64_t browser_guard_ms = 30'000;

struct PageMessage {
    std::string label, origin;
    Json message;
    std::size_t documents_before = 0;  // new documents reported before this message
};

class FakeHost final : public webview::EngineHost {
public:
    // Path (without query) -> HTML served for it; other paths get a 404.
    std::map<std::string, std::string> pages;
    // Called on the engine's thread for each message (after it is recorded).
    std::function<void(PageMessage const&)> on_message;

    void on_page_message(std::string const& label, std::string const& origin, Json const& message) override {
        PageMessage m{label, origin, message, 0};
        {
            std::lock_guard lk(m_mutex);
            m.documents_before = m_loads.size();
            m_messages.push_back(m);
        }
        m_cv.notify_all();
        if (on_message) on_message(m);
    }
    void on_window_event(std::string const& label, webview::WindowEvent const& event) override {
        std::lock_guard lk(m_mutex);
        m_window_events.emplace_back(label, event);
        m_cv.notify_all();
    }
    void on_page_loaded(std::string const& label, std::string const& url) override {
        std::lock_guard lk(m_mutex);
        m_loads.emplace_back(label, url);
        m_cv.notify_all();
    }
    webview::AssetResponse serve(webview::AssetRequest const& request) override {
        webview::AssetResponse res;
        std::string path = request.path.substr(0, request.path.find_first_of("?#"));
        {
            std::lock_guard lk(m_mutex);
            m_requests.push_back(request);
            auto it = pages.find(path);
            if (it == pages.end()) {
                res.status = 404;
                res.mime = "text/plain";
                res.body = "not found";
            } else {
                res.mime = "text/html";
                res.body = it->second;
            }
        }
        m_cv.notify_all();
        return res;
    }
    void on_engine_failure(std::string const& text) override {
        std::lock_guard lk(m_mutex);
        m_failures.push_back(text);
        m_cv.notify_all();
    }
    void on_engine_notice(std::string const& text) override {
        std::lock_guard lk(m_mutex);
        m_notices.push_back(text);
        m_cv.notify_all();
    }

    // Waits until a recorded message satisfies `pred`; returns it, or fails the test.
    std::optional<PageMessage> wait_message(std::function<bool(PageMessage const&)> pred) {
        std::optional<PageMessage> found;
        wait([&] {
            for (auto const& m : m_messages)
                if (pred(m)) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<PageMessage> wait_command(std::string const& name) {
        return wait_message([&](PageMessage const& m) {
            return m.message.value("kind", "") == "cmd" && m.message.value("name", "") == name;
        });
    }
    bool wait_window_event(std::string const& label, webview::WindowEventKind kind) {
        return wait([&] {
            for (auto const& [l, e] : m_window_events)
                if (l == label && e.kind == kind) return true;
            return false;
        });
    }
    bool wait_failure() {
        return wait([&] { return !m_failures.empty(); });
    }

    std::vector<PageMessage> messages() {
        std::lock_guard lk(m_mutex);
        return m_messages;
    }
    std::vector<webview::AssetRequest> requests() {
        std::lock_guard lk(m_mutex);
        return m_requests;
    }
    std::vector<std::string> failures() {
        std::lock_guard lk(m_mutex);
        return m_failures;
    }
    std::vector<std::string> notices() {
        std::lock_guard lk(m_mutex);
        return m_notices;
    }
    std::vector<std::pair<std::string, std::string>> loads() {
        std::lock_guard lk(m_mutex);
        return m_loads;
    }

private:
    bool wait(std::function<bool()> const& pred) {
        std::unique_lock lk(m_mutex);
        bool ok = base::clock().wait_for(lk, m_cv, browser_guard_ms, pred);
        EXPECT_TRUE(ok) << "the browser did not report in time";
        return ok;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<PageMessage> m_messages;
    std::vector<std::pair<std::string, webview::WindowEvent>> m_window_events;
    std::vector<std::pair<std::string, std::string>> m_loads;
    std::vector<webview::AssetRequest> m_requests;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_notices;
};

// True when a browser can be found the way the engine looks for one.
inline bool chromium_available() {
    if (char const* b = std::getenv("FINWHIRL_BROWSER"); b && *b) return ::access(b, X_OK) == 0;
    char const* path = std::getenv("PATH");
    std::string p = path ? path : "";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (end > start && ::access((p.substr(start, end - start) + "/chromium").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace webview_test
