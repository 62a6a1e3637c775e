#include "platform/webview/posix/chromium_engine.h"

#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cmath>
#include <deque>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"
#include "platform/webview/image.h"
#include "platform/webview/posix/cdp_connection.h"
#include "platform/webview/posix/cdp_launch.h"
#include "platform/webview/page_api.h"
#include "platform/webview/page_message.h"
#include "platform/webview/posix/x11_window.h"

namespace webview {
namespace {

constexpr std::uint64_t start_timeout_ms = 30'000;
constexpr std::uint64_t close_timeout_ms = 3'000;
// One window's closing step. A browser that lets one go unanswered is taken for frozen: the later
// steps are sent without waiting and stop() goes straight to ending the process group, so
// quitting takes seconds whatever the browser does.
constexpr std::uint64_t close_step_timeout_ms = 1'000;
// Calls of one window waiting for the host's answer; a page that sends more without waiting is
// answered at once with an error, so a flood cannot grow what the engine keeps.
constexpr std::size_t max_waiting_calls = 1024;
// A page whose renderer dies is reloaded, but not more often than this within a minute: a page
// that kills its renderer each time it loads is given up, and its window goes.
constexpr std::size_t max_reloads_per_minute = 3;
constexpr std::uint64_t crash_window_ms = 60'000;
// With a display: how long a new app window may take to appear.
constexpr std::uint64_t app_window_timeout_ms = 15'000;
// Where a hidden window waits while its page keeps drawing: off every screen, still mapped (a
// minimised browser window stops drawing, and the first frame decides when it is shown).
constexpr int hidden_x = -16000, hidden_y = -16000;
// A screenshot the browser has not taken by then is given up, and the page's last frame stands
// (a frozen page leaves its last picture on the screen).
constexpr std::uint64_t capture_timeout_ms = 2'000;

// A window's place on the screen, in logical pixels.
struct Bounds {
    long left = 0, top = 0, width = 0, height = 0;
};

// One window's page target and what the protocol told us about it.
struct Target {
    std::string label;
    std::string target_id;
    std::string session_id;
    int window_id = -1;
    x11::XWindow xwindow = 0;  // with a display: the browser's window on it
    x11::WindowLook look;
    bool visible = true;
    std::optional<Bounds> bounds;  // the last place the framework gave it
    std::deque<std::uint64_t> crashes;  // when its renderer died (process clock), within the last minute
    std::map<std::int64_t, std::string> origins;  // execution context id -> origin
    // The main frame's document: its frame id, whether it has painted yet, and its last screenshot.
    std::string main_frame;
    bool painted = false;
    std::shared_ptr<Image const> last_frame;
    // Requests awaiting their reply, by the id the host sees: the calling context and the id the
    // page gave. Every frame's page object counts its own ids, so they are renumbered here and
    // each reply goes back to the frame that asked.
    std::map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> pending;
};

std::string page_url(std::string const& origin, std::string const& relative) {
    if (!relative.empty() && relative.front() == '/') return origin + relative;
    return origin + "/" + relative;
}

std::string env_text(char const* name) {
    char const* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

base::Result<std::string> make_data_dir(bool& temporary) {
    std::error_code ec;
    if (std::string dir = env_text("FINWHIRL_WEBVIEW_DATA_DIR"); !dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return base::make_error("browser data folder " + dir + ": " + ec.message(), ec.value());
        ::chmod(dir.c_str(), 0700);  // browsing data is the user's alone
        temporary = false;
        return dir;
    }
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "finwhirl-webview-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return base::make_error("temporary browser data folder: cannot create");
    temporary = true;
    return pattern;
}

// The end of what a browser that failed to start wrote, on one line, for the failure's text.
std::string last_words(std::string const& path) {
    constexpr std::streamoff keep = 600;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::streamoff const size = in.tellg();
    in.seekg(size > keep ? size - keep : 0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Fields of a reply read without throwing: a reply of another shape gives the fallback.
std::string text_of(cdp::Json const& j, char const* key) {
    auto it = j.is_object() ? j.find(key) : j.end();
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
int int_of(cdp::Json const& j, char const* key, int fallback) {
    auto it = j.is_object() ? j.find(key) : j.end();
    return it != j.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// Every request of the local origin pauses for the host to answer.
cdp::Json fetch_params(std::string const& origin) {
    cdp::Json pattern = cdp::Json::object();
    pattern["urlPattern"] = origin + "/*";
    cdp::Json params = cdp::Json::object();
    params["patterns"] = cdp::Json::array({pattern});
    return params;
}

}  // namespace

struct ChromiumEngine::Impl : std::enable_shared_from_this<ChromiumEngine::Impl> {
    std::mutex mutex;  // guards everything below
    EngineHost* host = nullptr;
    std::string origin;  // the app's local origin, from the context
    std::string init_script;
    std::string window_args;
    bool headless = true;
    std::string data_dir;
    bool temporary_data_dir = false;
    cdp::LaunchInputs launch_inputs;
    cdp::BrowserCommand browser_command;
    std::unique_ptr<x11::TitleKeeper> titles;  // with a display
    std::uint64_t next_window = 1;
    pid_t pid = -1;
    bool reaped = true;
    bool started = false;   // the browser answered its first command
    bool stopping = false;  // stop() runs: a closing pipe is expected
    bool unresponsive = false;  // a closing step went unanswered
    std::shared_ptr<cdp::Connection> conn;
    std::map<std::string, std::shared_ptr<Target>> by_label;
    std::map<std::string, std::shared_ptr<Target>> by_session;
    std::uint64_t next_request = 1;

    // The thread that started the browser (see launch()).
    std::condition_variable keeper_cv;
    bool keeper_release = false;
    std::thread keeper;

    std::shared_ptr<cdp::Connection> connection() {
        std::lock_guard lk(mutex);
        return conn;
    }
    std::shared_ptr<Target> target_by_label(std::string const& label) {
        std::lock_guard lk(mutex);
        auto it = by_label.find(label);
        return it == by_label.end() ? nullptr : it->second;
    }
    std::string reap() {
        pid_t p;
        {
            std::lock_guard lk(mutex);
            if (reaped) return "already ended";
            reaped = true;
            p = pid;
        }
        return cdp::end_browser(p);
    }

    base::Result<cdp::BrowserProcess> launch();
    base::Status connect(cdp::BrowserProcess const& proc);
    void on_event(std::string const& session, std::string const& method, cdp::Json const& params);
    void on_closed();
    void forget(std::shared_ptr<Target> const& t, std::optional<WindowEventKind> report);
    // Opens the page target of a new window: a tab-less app window with a display, a plain page
    // target without one. Returns its target id.
    struct Opened {
        std::string id;
        std::string marker;  // with a display: the new window's first title
    };
    base::Result<Opened> open_target(cdp::Connection& c, WindowConfig const& config);
    // With a display: puts the browser's window where the framework has it, or out of sight.
    base::Status place(cdp::Connection& c, Target const& t);
    // Reloads a page whose renderer died, unless it died too often; false: the window goes.
    bool reload_after_crash(Target& t, cdp::Json const& params);
    void serve(Target const& t, cdp::Json const& params);
    // A screenshot of the page of `label` once it has painted; the last one when a new one fails.
    std::optional<Image> capture(std::string const& label);
    void release_keeper();
};

std::optional<Image> ChromiumEngine::Impl::capture(std::string const& label) {
    auto t = target_by_label(label);
    auto c = connection();
    if (!t || !c) return std::nullopt;
    std::string document;
    {
        std::lock_guard lk(mutex);
        if (!t->painted) return std::nullopt;
        document = t->main_frame;
    }
    if (auto shot = c->call("Page.captureScreenshot", {{"format", "png"}}, t->session_id, capture_timeout_ms)) {
        std::optional<Image> image;
        if (auto png = cdp::base64_decode(text_of(*shot, "data")))
            if (auto decoded = decode_png(std::span(reinterpret_cast<std::uint8_t const*>(png->data()), png->size())))
                image = std::move(*decoded);
        std::lock_guard lk(mutex);
        // A screenshot of a document that has gone meanwhile is not the page's.
        if (image && t->painted && t->main_frame == document)
            t->last_frame = std::make_shared<Image const>(std::move(*image));
    }
    std::lock_guard lk(mutex);
    if (!t->last_frame) return std::nullopt;
    return *t->last_frame;
}

bool ChromiumEngine::Impl::reload_after_crash(Target& t, cdp::Json const& params) {
    std::string const why = params.value("status", std::string("unknown")) + ", error code " +
                            std::to_string(params.value("errorCode", 0));
    std::uint64_t const now = base::now_ms();
    bool reload;
    EngineHost* h;
    {
        std::lock_guard lk(mutex);
        while (!t.crashes.empty() && now - t.crashes.front() >= crash_window_ms) t.crashes.pop_front();
        reload = t.crashes.size() < max_reloads_per_minute;
        if (reload) t.crashes.push_back(now);
        h = host;
    }
    auto c = connection();
    reload = reload && c && c->send("Page.reload", cdp::Json::object(), t.session_id);
    if (h) {
        h->on_engine_notice("the renderer of window " + t.label + " died (" + why + "); " +
                            (reload ? "reloading its page" : "it died too often: giving the window up"));
    }
    return reload;
}

void ChromiumEngine::Impl::forget(std::shared_ptr<Target> const& t, std::optional<WindowEventKind> report) {
    bool known = false;
    EngineHost* h;
    {
        std::lock_guard lk(mutex);
        auto it = by_label.find(t->label);
        if (it != by_label.end() && it->second == t) {
            by_label.erase(it);
            by_session.erase(t->session_id);
            if (titles && t->xwindow != 0) titles->forget(t->xwindow);
            known = true;
        }
        h = host;
    }
    if (known && report && h) {
        WindowEvent ev;
        ev.kind = *report;
        h->on_window_event(t->label, ev);
    }
}

void ChromiumEngine::Impl::serve(Target const& t, cdp::Json const& params) {
    auto c = connection();
    if (!c || !host) return;
    cdp::Json const& request = params.value("request", cdp::Json::object());
    AssetRequest req;
    req.method = request.value("method", std::string("GET"));
    req.url = request.value("url", std::string()) + request.value("urlFragment", std::string());
    std::string const origin = this->origin;
    req.path = req.url.compare(0, origin.size(), origin) == 0 ? req.url.substr(origin.size()) : req.url;
    if (req.path.empty()) req.path = "/";
    AssetResponse res = host->serve(req);
    cdp::Json headers = cdp::Json::array();
    if (!res.mime.empty()) headers.push_back({{"name", "Content-Type"}, {"value", res.mime}});
    for (auto const& [name, value] : res.headers) headers.push_back({{"name", name}, {"value", value}});
    cdp::Json fulfil = {{"requestId", params.value("requestId", std::string())},
                        {"responseCode", res.status},
                        {"responseHeaders", headers}};
    if (req.method != "HEAD") fulfil["body"] = cdp::base64_encode(res.body);
    (void)c->send("Fetch.fulfillRequest", std::move(fulfil), t.session_id);
}

// --- Events: one handler per protocol event, found through the tables below.

namespace {

using Impl = ChromiumEngine::Impl;

// What a target's event is handled with.
struct TargetEvent {
    Impl& engine;
    std::shared_ptr<Target> target;
    std::string const& session;
    cdp::Json const& params;
    EngineHost& host;
};

void on_target_gone(Impl& engine, cdp::Json const& params, bool crashed) {
    std::string id = params.value("targetId", std::string());
    std::shared_ptr<Target> t;
    {
        std::lock_guard lk(engine.mutex);
        for (auto const& [label, target] : engine.by_label)
            if (target->target_id == id) t = target;
    }
    if (!t) return;
    if (crashed && engine.reload_after_crash(*t, params)) return;
    if (crashed) {
        // A crashed page stays as a dead tab; the window is gone for us, so it goes for the browser too.
        if (auto c = engine.connection()) (void)c->send("Target.closeTarget", {{"targetId", id}});
    }
    // A window closed in the browser (its frame's close button) asks to be closed, as a close on
    // the desktop does; the framework then reports the request and the window's end.
    engine.forget(t, crashed ? WindowEventKind::Destroyed : WindowEventKind::CloseRequested);
}



// Answers a frame's call without the host: for a message the host never sees.
void answer_frame(TargetEvent const& e, std::int64_t context, std::optional<std::int64_t> id, std::string const& error) {
    if (!id) return;  // nothing the page waits for can be named
    Json reply = {{"kind", "reply"}, {"id", *id}, {"ok", false}, {"error", error}};
    if (auto c = e.engine.connection())
        (void)c->send("Runtime.evaluate", {{"expression", page_receive_expression(reply)}, {"contextId", context}},
                      e.session);
}

void on_binding_called(TargetEvent const& e) {
    if (e.params.value("name", std::string()) != page_binding_name) return;
    std::int64_t const context = e.params.value("executionContextId", std::int64_t{0});
    auto const payload = e.params.find("payload");
    if (payload == e.params.end() || !payload->is_string()) return;
    PageMessageRead read = read_page_message(payload->get_ref<std::string const&>());
    if (!read.message) return answer_frame(e, context, read.id, read.error);
    std::string origin;
    bool full = false;
    {
        std::lock_guard lk(e.engine.mutex);
        auto it = e.target->origins.find(context);
        if (it != e.target->origins.end()) origin = it->second;
        full = read.id && e.target->pending.size() >= max_waiting_calls;
        if (read.id && !full) {
            std::uint64_t const request = e.engine.next_request++;
            e.target->pending[request] = {context, *read.id};
            (*read.message)["id"] = request;
        }
    }
    if (full) return answer_frame(e, context, read.id, "too many calls are waiting for an answer");
    e.host.on_page_message(e.target->label, origin, *read.message);
}

void on_context_created(TargetEvent const& e) {
    cdp::Json const& ctx = e.params.value("context", cdp::Json::object());
    std::lock_guard lk(e.engine.mutex);
    e.target->origins[ctx.value("id", std::int64_t{0})] = ctx.value("origin", std::string());
}

void on_context_destroyed(TargetEvent const& e) {
    std::int64_t const context = e.params.value("executionContextId", std::int64_t{0});
    std::lock_guard lk(e.engine.mutex);
    e.target->origins.erase(context);
    std::erase_if(e.target->pending, [&](auto const& p) { return p.second.first == context; });
}

void on_contexts_cleared(TargetEvent const& e) {
    std::lock_guard lk(e.engine.mutex);
    e.target->origins.clear();
    e.target->pending.clear();
}

void on_request_paused(TargetEvent const& e) { e.engine.serve(*e.target, e.params); }

void on_frame_navigated(TargetEvent const& e) {
    // The main frame committed a new document. It is reported now, before any of the new
    // document's scripts run, so whatever the host keeps per document (its event listeners)
    // is reset before the new page registers anew, never after.
    cdp::Json const& frame = e.params.value("frame", cdp::Json::object());
    if (frame.contains("parentId")) return;
    std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    {
        // The new document shows nothing until it paints.
        std::lock_guard lk(e.engine.mutex);
        e.target->main_frame = frame.value("id", std::string());
        e.target->painted = false;
        e.target->last_frame.reset();
    }
    e.host.on_page_loaded(e.target->label, url);
}

void on_lifecycle_event(TargetEvent const& e) {
    if (e.params.value("name", std::string()) != "firstPaint") return;
    std::lock_guard lk(e.engine.mutex);
    if (e.params.value("frameId", std::string()) == e.target->main_frame) e.target->painted = true;
}

void on_dialog_opening(TargetEvent const& e) {
    {
        std::lock_guard lk(e.engine.mutex);
        if (!e.engine.headless) return;
    }
    // Without a screen nobody can answer a dialog, and an open one stops the page: notices are
    // taken, questions are declined.
    std::string type = e.params.value("type", std::string());
    bool accept = type == "alert" || type == "beforeunload";
    if (auto c = e.engine.connection()) (void)c->send("Page.handleJavaScriptDialog", {{"accept", accept}}, e.session);
}

struct BrowserRoute {
    std::string_view method;
    void (*handle)(Impl&, cdp::Json const&);
};
BrowserRoute const browser_routes[] = {
    {"Target.targetDestroyed", [](Impl& e, cdp::Json const& p) { on_target_gone(e, p, false); }},
    {"Target.targetCrashed", [](Impl& e, cdp::Json const& p) { on_target_gone(e, p, true); }},
};

struct TargetRoute {
    std::string_view method;
    void (*handle)(TargetEvent const&);
};
TargetRoute const target_routes[] = {
    {"Runtime.bindingCalled", on_binding_called},
    {"Runtime.executionContextCreated", on_context_created},
    {"Runtime.executionContextDestroyed", on_context_destroyed},
    {"Runtime.executionContextsCleared", on_contexts_cleared},
    {"Fetch.requestPaused", on_request_paused},
    {"Page.frameNavigated", on_frame_navigated},
    {"Page.lifecycleEvent", on_lifecycle_event},
    {"Page.javascriptDialogOpening", on_dialog_opening},
};

template <typename Route, std::size_t N>
Route const* route_of(Route const (&routes)[N], std::string const& method) {
    for (Route const& r : routes)
        if (r.method == method) return &r;
    return nullptr;
}

}  // namespace

void ChromiumEngine::Impl::on_event(std::string const& session, std::string const& method, cdp::Json const& params) {
    if (auto const* r = route_of(browser_routes, method)) return r->handle(*this, params);
    auto const* r = route_of(target_routes, method);
    if (r == nullptr || session.empty()) return;
    std::shared_ptr<Target> t;
    EngineHost* h;
    {
        std::lock_guard lk(mutex);
        auto it = by_session.find(session);
        if (it == by_session.end()) return;
        t = it->second;
        h = host;
    }
    if (h) r->handle(TargetEvent{*this, std::move(t), session, params, *h});
}

void ChromiumEngine::Impl::on_closed() {
    std::vector<std::shared_ptr<Target>> targets;
    EngineHost* h;
    {
        std::lock_guard lk(mutex);
        if (stopping || !started) return;  // expected, or reported by start()
        for (auto const& [label, t] : by_label) targets.push_back(t);
        h = host;
    }
    std::string how = reap();
    if (h) h->on_engine_failure("the browser ended unexpectedly (" + how + ")");
    for (auto const& t : targets) forget(t, WindowEventKind::Destroyed);
}

void ChromiumEngine::Impl::release_keeper() {
    {
        std::lock_guard lk(mutex);
        keeper_release = true;
    }
    keeper_cv.notify_all();
    if (keeper.joinable()) keeper.join();
}

ChromiumEngine::ChromiumEngine() : m_impl(std::make_shared<Impl>()) {}

ChromiumEngine::~ChromiumEngine() { stop(); }

base::Result<ChromiumEngine::Impl::Opened> ChromiumEngine::Impl::open_target(cdp::Connection& c,
                                                                            WindowConfig const& config) {
    auto dip = [](double v) { return std::max<long>(1, std::lround(v)); };
    cdp::BrowserCommand request;
    Opened opened;
    {
        std::lock_guard lk(mutex);
        if (headless) {
            auto created = c.call("Target.createTarget", {{"url", "about:blank"},
                                                          {"newWindow", true},
                                                          {"width", dip(config.width)},
                                                          {"height", dip(config.height)}});
            if (!created) return created.error();
            opened.id = text_of(*created, "targetId");
            return opened;
        }
        opened.marker = "finwhirl-window-" + std::to_string(::getpid()) + "-" + std::to_string(next_window++);
        request = cdp::app_window_command(browser_command, launch_inputs,
                                          "data:text/html,<title>" + opened.marker + "</title>");
    }
    // A page target of the protocol's own opens as a tabbed browser window; an app window comes
    // from the browser's command line, handed to the running browser.
    if (auto st = cdp::run_to_end(request, app_window_timeout_ms); !st) return st.error();
    std::uint64_t const end = base::now_ms() + app_window_timeout_ms;
    for (;;) {
        auto targets = c.call("Target.getTargets", cdp::Json::object());
        if (!targets) return targets.error();
        for (auto const& info : targets->value("targetInfos", cdp::Json::array())) {
            if (text_of(info, "type") == "page" && text_of(info, "url").find(opened.marker) != std::string::npos) {
                opened.id = text_of(info, "targetId");
                return opened;
            }
        }
        if (base::now_ms() >= end) return base::make_error("the browser did not open the window of " + config.label);
        base::sleep_ms(20);
    }
}

base::Status ChromiumEngine::Impl::place(cdp::Connection& c, Target const& t) {
    Bounds b;
    int window_id;
    {
        std::lock_guard lk(mutex);
        if (headless || t.window_id < 0) return {};
        window_id = t.window_id;
        if (t.bounds) b = *t.bounds;
        if (!t.visible) {
            b.left = hidden_x;
            b.top = hidden_y;
        } else if (!t.bounds) {
            return {};
        }
    }
    cdp::Json bounds = {{"left", b.left}, {"top", b.top}};
    if (b.width > 0 && b.height > 0) {
        bounds["width"] = b.width;
        bounds["height"] = b.height;
    }
    auto r = c.call("Browser.setWindowBounds", {{"windowId", window_id}, {"bounds", bounds}});
    if (!r) return r.error();
    return {};
}

// Starts the browser on the keeper thread, which stays until stop(): the browser's death signal
// follows the thread that started it, and the caller of start() may be a short-lived thread.
base::Result<cdp::BrowserProcess> ChromiumEngine::Impl::launch() {
    bool temporary = false;
    auto dir = make_data_dir(temporary);
    if (!dir) return base::make_error("the browser cannot start: " + dir.error().message);
    cdp::LaunchInputs in = cdp::launch_inputs_from_env();
    in.data_dir = *dir;
    {
        std::lock_guard lk(mutex);
        in.window_args = window_args;
        data_dir = *dir;
        temporary_data_dir = temporary;
        headless = !in.has_display;
    }
    if (in.has_display) {
        if (auto st = cdp::quiet_profile(in.data_dir); !st) return base::make_error("the browser cannot start: " + st.error().message);
    }
    auto command = cdp::browser_command(in);
    if (!command) return base::make_error("the browser cannot start: " + command.error().message);
    {
        std::lock_guard lk(mutex);
        launch_inputs = in;
        browser_command = *command;
    }

    std::mutex spawn_mutex;
    std::condition_variable spawn_cv;
    std::optional<base::Result<cdp::BrowserProcess>> spawned;
    std::string const stderr_path = *dir + "/browser_stderr.log";
    keeper_release = false;
    keeper = std::thread([&, self = shared_from_this(), cmd = *command] {
        base::prepare_thread_for_faults();
        auto r = cdp::spawn_browser(cmd, stderr_path);
        {
            // Notified under the lock: launch() may return, and end these locals, once it is released.
            std::lock_guard lk(spawn_mutex);
            spawned.emplace(std::move(r));
            spawn_cv.notify_all();
        }
        std::unique_lock lk(self->mutex);
        base::clock().wait_for(lk, self->keeper_cv, base::forever_ms, [&] { return self->keeper_release; });
    });
    {
        std::unique_lock lk(spawn_mutex);
        base::clock().wait_for(lk, spawn_cv, base::forever_ms, [&] { return spawned.has_value(); });
    }
    if (!spawned->has_value()) {
        std::string text = "the browser cannot start: " + spawned->error().message;
        release_keeper();
        return base::make_error(text);
    }
    return spawned->value();
}

// Opens the protocol connection to the launched browser and waits for its first answer.
base::Status ChromiumEngine::Impl::connect(cdp::BrowserProcess const& proc) {
    std::weak_ptr<Impl> weak = shared_from_this();
    auto c = std::make_shared<cdp::Connection>(
        proc.to_browser, proc.from_browser,
        [weak](std::string const& session, std::string const& method, cdp::Json const& params) {
            auto self = weak.lock();
            if (!self) return;
            // An event whose fields have unexpected types is dropped here, at the boundary.
            try {
                self->on_event(session, method, params);
            } catch (cdp::Json::exception const&) {
            }
        },
        [weak] {
            if (auto self = weak.lock()) self->on_closed();
        });
    {
        std::lock_guard lk(mutex);
        pid = proc.pid;
        reaped = false;
        conn = c;
    }
    auto version = c->call("Browser.getVersion", cdp::Json::object(), {}, start_timeout_ms);
    if (!version) return version.error();
    if (auto discover = c->call("Target.setDiscoverTargets", {{"discover", true}}); !discover) return discover.error();
    return {};
}

base::Status ChromiumEngine::start(Context const& context, std::string const& init_script, EngineHost& host) {
    auto& impl = *m_impl;
    auto fail = [&](std::string const& text) -> base::Status {
        host.on_engine_failure(text);
        return base::make_error(text);
    };
    {
        std::lock_guard lk(impl.mutex);
        if (impl.conn) return base::make_error("the browser is already running");
        impl.host = &host;
        impl.origin = context.origin;
        impl.init_script = init_script;
        impl.stopping = false;
        impl.unresponsive = false;
        impl.started = false;
        impl.window_args.clear();
        for (auto const& w : context.windows)
            if (!w.browser_args.empty()) {
                impl.window_args = w.browser_args;
                break;
            }
    }
    auto proc = impl.launch();
    if (!proc) return fail(proc.error().message);
    if (auto st = impl.connect(*proc); !st) {
        std::string how = impl.reap();
        std::string said = last_words(impl.data_dir + "/browser_stderr.log");
        stop();
        return fail("the browser did not start (" + how + "): " + st.error().message +
                    (said.empty() ? std::string() : "; it said: " + said));
    }
    std::lock_guard lk(impl.mutex);
    impl.started = true;
    return {};
}

base::Status ChromiumEngine::create_window(WindowConfig const& config) {
    auto& impl = *m_impl;
    auto c = impl.connection();
    if (!c || c->closed()) return base::make_error("the browser is not running");
    std::string init, origin;
    {
        std::lock_guard lk(impl.mutex);
        origin = impl.origin;
        if (impl.by_label.count(config.label)) return base::make_error("a window labelled " + config.label + " exists");
        // One browser serves every window; a window cannot ask for another browser environment.
        if (!config.browser_args.empty() && config.browser_args != impl.window_args)
            return base::make_error("window " + config.label + " asks for browser arguments that differ from the running browser's");
        init = page_label_script(config.label) + impl.init_script;
    }
    auto created = impl.open_target(*c, config);
    if (!created) return created.error();
    auto t = std::make_shared<Target>();
    t->label = config.label;
    t->target_id = created->id;
    t->look = x11::WindowLook{config.title, config.decorations, config.skip_taskbar};
    t->visible = config.visible;
    auto attached = c->call("Target.attachToTarget", {{"targetId", t->target_id}, {"flatten", true}});
    if (!attached) {
        (void)c->send("Target.closeTarget", {{"targetId", t->target_id}});
        return attached.error();
    }
    t->session_id = text_of(*attached, "sessionId");
    {
        std::lock_guard lk(impl.mutex);
        if (impl.by_label.count(config.label)) {
            (void)c->send("Target.closeTarget", {{"targetId", t->target_id}});
            return base::make_error("a window labelled " + config.label + " exists");
        }
        impl.by_label[t->label] = t;
        impl.by_session[t->session_id] = t;
    }
    std::string const& s = t->session_id;
    std::pair<char const*, cdp::Json> const setup[] = {
        {"Page.enable", cdp::Json::object()},
        {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
        {"Runtime.enable", cdp::Json::object()},
        {"Runtime.addBinding", {{"name", std::string(page_binding_name)}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", init}}},
        {"Fetch.enable", fetch_params(origin)},
    };
    for (auto const& [method, params] : setup) {
        if (auto r = c->call(method, params, s); !r) {
            impl.forget(t, std::nullopt);
            (void)c->send("Target.closeTarget", {{"targetId", t->target_id}});
            return r.error();
        }
    }
    if (auto w = c->call("Browser.getWindowForTarget", {{"targetId", t->target_id}})) {
        std::lock_guard lk(impl.mutex);
        t->window_id = int_of(*w, "windowId", -1);
    }
    bool headed;
    {
        std::lock_guard lk(impl.mutex);
        headed = !impl.headless;
    }
    if (headed) {
        // The app window is titled with our marker until its page loads; it is found by it.
        x11::XWindow xwindow = x11::find_window_titled(created->marker, app_window_timeout_ms);
        {
            std::lock_guard lk(impl.mutex);
            t->xwindow = xwindow;
        }
        if (xwindow != 0) {
            (void)x11::apply_look(xwindow, t->look);
            std::lock_guard lk(impl.mutex);
            if (!impl.titles) impl.titles = std::make_unique<x11::TitleKeeper>();
            impl.titles->keep(xwindow, t->look.title);
        }
        (void)impl.place(*c, *t);
    }
    // Not waited for: the navigation's reply follows the page's first response, which the host
    // may want to serve from the very thread that called us.
    return c->send("Page.navigate", {{"url", page_url(origin, config.url)}}, s);
}

base::Status ChromiumEngine::close_window(std::string const& label) {
    auto t = m_impl->target_by_label(label);
    auto c = m_impl->connection();
    if (!t || !c) return base::make_error("no window labelled " + label);
    bool wait;
    {
        std::lock_guard lk(m_impl->mutex);
        wait = !m_impl->unresponsive;
    }
    cdp::Json const params = {{"targetId", t->target_id}};
    if (!wait) {
        if (auto st = c->send("Target.closeTarget", params); !st) return st.error();
    } else if (auto r = c->call("Target.closeTarget", params, {}, close_step_timeout_ms); !r) {
        if (!c->closed()) {
            std::lock_guard lk(m_impl->mutex);
            m_impl->unresponsive = true;
        }
        return r.error();
    }
    // The host asked for it and knows; the label is free at once, and the browser's later notice
    // of the closed target can no longer be taken for a new window of the same label.
    m_impl->forget(t, std::nullopt);
    return {};
}

base::Status ChromiumEngine::deliver(std::string const& label, Json const& message) {
    auto& impl = *m_impl;
    auto t = impl.target_by_label(label);
    auto c = impl.connection();
    if (!t || !c) return base::make_error("no window labelled " + label);
    if (!message.is_object()) return base::make_error("a page message is a JSON object");
    auto id = message.find("id");
    if (message.value("kind", std::string()) != "reply" || id == message.end()) {
        // Events go to the window's page, not to the frames inside it.
        return c->send("Runtime.evaluate", {{"expression", page_receive_expression(message)}}, t->session_id);
    }
    std::pair<std::int64_t, std::int64_t> caller;
    {
        std::lock_guard lk(impl.mutex);
        auto it = id->is_number_unsigned() ? t->pending.find(id->get<std::uint64_t>()) : t->pending.end();
        if (it == t->pending.end()) return base::make_error("no request awaits this reply in window " + label);
        caller = std::move(it->second);
        t->pending.erase(it);
    }
    Json reply = message;
    reply["id"] = caller.second;
    return c->send("Runtime.evaluate", {{"expression", page_receive_expression(reply)}, {"contextId", caller.first}},
                   t->session_id);
}

base::Status ChromiumEngine::set_bounds(std::string const& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                                        std::uint32_t height, double scale) {
    auto& impl = *m_impl;
    auto t = impl.target_by_label(label);
    auto c = impl.connection();
    if (!t || !c) return base::make_error("no window labelled " + label);
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    long const w = std::max<long>(1, std::lround(width / scale));
    long const h = std::max<long>(1, std::lround(height / scale));
    // The page lays itself out in logical pixels at the window's scale, as on the desktop.
    auto metrics = c->call("Emulation.setDeviceMetricsOverride",
                           {{"width", w}, {"height", h}, {"deviceScaleFactor", scale}, {"mobile", false}}, t->session_id);
    if (!metrics) return metrics.error();
    {
        std::lock_guard lk(impl.mutex);
        t->bounds = Bounds{std::lround(x / scale), std::lround(y / scale), w, h};
    }
    return impl.place(*c, *t);
}

base::Status ChromiumEngine::set_visible(std::string const& label, bool visible) {
    // Without a display visibility belongs to the desktop's window alone. With one, a hidden
    // window's browser window waits out of sight and keeps drawing, so a hidden page can still
    // draw the frame that decides when it is shown.
    auto t = m_impl->target_by_label(label);
    auto c = m_impl->connection();
    if (!t || !c) return base::make_error("no window labelled " + label);
    {
        std::lock_guard lk(m_impl->mutex);
        t->visible = visible;
    }
    return m_impl->place(*c, *t);
}

void ChromiumEngine::stop() {
    auto& impl = *m_impl;
    std::shared_ptr<cdp::Connection> c;
    bool unresponsive;
    {
        std::lock_guard lk(impl.mutex);
        impl.stopping = true;
        c = impl.conn;
        unresponsive = impl.unresponsive;
    }
    if (c) {
        if (!unresponsive && !c->closed() && c->send("Browser.close", cdp::Json::object()))
            c->wait_closed(close_timeout_ms);
        c->shut();
    }
    impl.reap();
    std::unique_ptr<x11::TitleKeeper> titles;
    {
        std::lock_guard lk(impl.mutex);
        impl.conn.reset();
        impl.by_label.clear();
        impl.by_session.clear();
        impl.pid = -1;
        titles = std::move(impl.titles);
    }
    titles.reset();  // its thread ends
    c.reset();  // joins the connection's threads unless a callback still holds it
    impl.release_keeper();
    std::string dir;
    {
        std::lock_guard lk(impl.mutex);
        if (impl.temporary_data_dir) dir = impl.data_dir;
        impl.temporary_data_dir = false;
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

PageFrames ChromiumEngine::page_frames(std::string const& label) {
    return [weak = std::weak_ptr<Impl>(m_impl), label]() -> std::optional<Image> {
        auto impl = weak.lock();
        return impl ? impl->capture(label) : std::nullopt;
    };
}

pid_t ChromiumEngine::browser_pid() const {
    std::lock_guard lk(m_impl->mutex);
    return m_impl->reaped ? -1 : m_impl->pid;
}

std::string ChromiumEngine::data_dir() const {
    std::lock_guard lk(m_impl->mutex);
    return m_impl->data_dir;
}

std::unique_ptr<Engine> make_chromium_engine() { return std::make_unique<ChromiumEngine>(); }

}  // namespace webview
