#pragma once
// A web engine behind the framework: it shows pages in windows, answers local-origin requests
// through the host's server, and carries the page protocol between page and host.
//
// Page protocol (JSON objects, one per message, through one page binding):
//   page -> host (every message with an id is answered exactly once)
//     {"kind":"cmd","id":N,"name":"settings_read","args":{...}}           a program command
//     {"kind":"fw","id":N,"area":"window","op":"close","args":{...}}      a framework facility
//     {"kind":"emit","event":"naming-result","payload":...,"target":null|"label"}
//     {"kind":"listen","event":"wallpaper-input"} / {"kind":"unlisten","event":...}
//   host -> page
//     {"kind":"reply","id":N,"ok":true,"value":...} / {"kind":"reply","id":N,"ok":false,"error":"text"}
//     {"kind":"event","event":"wallpaper-input","payload":[...]}
// The engine tells the host which window (label) and which page origin each message came from;
// the page cannot choose either.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/webview/app.h"
#include "platform/webview/context.h"
#include "platform/webview/image.h"

namespace webview {

// The framework side an engine reports to. Thread-safe: engines call it from their own threads.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual void on_page_message(std::string const& label, std::string const& origin, Json const& message) = 0;
    virtual void on_window_event(std::string const& label, WindowEvent const& event) = 0;
    // A page finished loading its document (the first one after create_window or a navigation).
    virtual void on_page_loaded(std::string const& label, std::string const& url) = 0;
    virtual AssetResponse serve(AssetRequest const& request) = 0;
    // The engine failed (the browser crashed or could not start); the text explains it.
    virtual void on_engine_failure(std::string const& text) = 0;
    // Something the engine met and dealt with for one window (a page's renderer died and the
    // page was reloaded, or given up); the text explains it. For the log only.
    virtual void on_engine_notice(std::string const&) {}
};

// What a window's page shows at the moment of the call (rows top to bottom, opaque), or nullopt
// until the page has drawn its first frame. For a desktop that composes the screen itself. Callable
// from any thread at any time; once the window or the engine is gone it answers nullopt.
using PageFrames = std::function<std::optional<Image>()>;

class Engine {
public:
    virtual ~Engine() = default;
    // Starts the engine for the app's local origin `context.origin`. `init_script` is run in every
    // page before its own scripts.
    virtual base::Status start(Context const& context, std::string const& init_script, EngineHost& host) = 0;
    // Opens a page for `config` (url relative to the local origin) in a new engine window.
    virtual base::Status create_window(WindowConfig const& config) = 0;
    virtual base::Status close_window(std::string const& label) = 0;
    // Delivers a host -> page message to the page of `label`.
    virtual base::Status deliver(std::string const& label, Json const& message) = 0;
    // Mirrors the native window's state into the engine (size in physical pixels, scale, visibility).
    virtual base::Status set_bounds(std::string const& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                                    std::uint32_t height, double scale) = 0;
    virtual base::Status set_visible(std::string const& label, bool visible) = 0;
    // The pixels of the page of `label` (which need not be open yet).
    virtual PageFrames page_frames(std::string const& label) = 0;
    virtual void stop() = 0;
};

// The browser-less engine, for tests that need windows, commands and events but no page. Its
// pages are scripted by the test through send_from_page(). Having no page to draw, it shows a
// stand-in picture of its own as each page's first frame once the page opens, unless the test
// says what the page draws (set_page_frame).
class HeadlessEngine final : public Engine {
public:
    HeadlessEngine();
    base::Status start(Context const& context, std::string const& init_script, EngineHost& host) override;
    base::Status create_window(WindowConfig const& config) override;
    base::Status close_window(std::string const& label) override;
    base::Status deliver(std::string const& label, Json const& message) override;
    base::Status set_bounds(std::string const&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                            double) override { return {}; }
    base::Status set_visible(std::string const&, bool) override { return {}; }
    PageFrames page_frames(std::string const& label) override;
    void stop() override {}

    // The picture every page shows unless told otherwise: a vertical gradient of dark water, 16 x 9.
    static Image stand_in_frame();

    // Test side: a message as if the page of `label` (of `origin`, the context's local one by
    // default) sent it.
    void send_from_page(std::string const& label, Json const& message, std::string const& origin = {});
    // Test side: the engine fails as a dying browser does: the host is told `text`, then every
    // window goes.
    void fail(std::string const& text);
    // Test side: every message delivered to `label` so far.
    std::vector<Json> delivered(std::string const& label);
    std::vector<std::string> open_windows();
    // Test side: the address the page of `label` was opened on ("" when it is not open).
    std::string page_url(std::string const& label);
    // Test side: what the page of `label` shows from now on, also when set before it opens;
    // nullopt: a page that never draws a frame.
    void set_page_frame(std::string const& label, std::optional<Image> frame);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The engine an application runs with when it names none: the browser on this machine; the
// browser-less engine in the Windows build, which has no web view yet.
std::unique_ptr<Engine> make_system_engine();

}  // namespace webview
