/*
 * Answers the calls pages make into the app, window, webview and opener areas.
 * handle_facility_call checks the capability first and then passes the message to the function of
 * its area, which checks the arguments and answers through the Responder. Window and opener work
 * is queued to the event loop and answered from there, a new window is built through spawn_async,
 * and app queries are answered on the spot. The rectangles kept for fullscreen windows are shared
 * between calls without a lock, so they may be touched only from the event loop.
 */
#include "platform/webview/facilities.h"

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/base/text.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/async_runtime.h"
#include "platform/win32/user32.h"

namespace webview {
namespace {

// A missing key, a value of another type or a message that is no object all read as empty text
// instead of throwing.
std::string text_field(Json const& j, char const* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A facility's arguments, read by key; the first wrong one is kept as the call's refusal.
class Args {
public:
    // When "args" is missing or is not an object, m_args stays an empty object and every getter
    // returns its fallback.
    Args(Json const& message, std::string area_op) : m_what(std::move(area_op)) {
        auto it = message.find("args");
        if (it != message.end() && it->is_object()) m_args = *it;
    }
    // An explicit null counts as absent. A wrong type is recorded and the fallback returned, so a
    // caller can read all its fields in a row, but must look at error() before acting on any of
    // them.
    std::string text(char const* key, std::string fallback) {
        auto it = m_args.find(key);
        if (it == m_args.end() || it->is_null()) return fallback;
        if (!it->is_string()) {
            fail(key, "a string");
            return fallback;
        }
        return it->get<std::string>();
    }
    bool flag(char const* key, bool fallback) {
        auto it = m_args.find(key);
        if (it == m_args.end() || it->is_null()) return fallback;
        if (!it->is_boolean()) {
            fail(key, "true or false");
            return fallback;
        }
        return it->get<bool>();
    }
    double size(char const* key, double fallback) {
        auto it = m_args.find(key);
        if (it == m_args.end() || it->is_null()) return fallback;
        // Anything but a number becomes -1 and fails the range test below. That test is written
        // negated so that NaN, for which both comparisons are false, is refused too.
        double v = it->is_number() ? it->get<double>() : -1.0;
        if (!(v >= 1.0 && v <= 16384.0)) {
            fail(key, "a size from 1 to 16384");
            return fallback;
        }
        return v;
    }
    std::optional<std::string> const& error() const { return m_error; }

private:
    // A width of 0 in a create call gives "invalid args `width` for webview.create_webview_window:
    // expected a size from 1 to 16384". A later wrong field does not replace that text.
    void fail(char const* key, char const* expected) {
        if (!m_error) m_error = "invalid args `" + std::string(key) + "` for " + m_what + ": expected " + expected;
    }
    Json m_args = Json::object();
    std::string m_what;
    std::optional<std::string> m_error;
};

using Work = std::function<void(App&, Responder&)>;

// Runs `work` on the event loop, where App and Window calls belong.
void on_loop(App& app, Responder responder, Work work) {
    // The task holds copies of the responder and the work, so it can run after this function has
    // returned, and the responder here can still refuse when nothing was queued. The App is held
    // by plain pointer and must outlive the queued task. Even a call made on the loop thread is
    // queued rather than run at once.
    App* a = &app;
    if (!app.run_on_main_thread([a, responder, work]() mutable { work(*a, responder); }))
        responder.reject("the event loop has ended");
}

Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// Fullscreen windows remember the rectangle to return to, by label. Event loop only.
std::map<std::string, win::RECT>& saved_rects() {
    static std::map<std::string, win::RECT> rects;
    return rects;
}

// Chooses the monitor by the window's centre: a window from x = 100 to x = 900 is looked up at x =
// 500. If the centre lies on no monitor, the nearest one is taken, so a window dragged off the
// screen still gets an answer.
std::optional<win::MONITORINFOEXW> monitor_of(win::HWND hwnd) {
    win::RECT r{};
    if (!win::GetWindowRect(hwnd, &r)) return std::nullopt;
    win::POINT centre{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
    win::HMONITOR mon = win::MonitorFromPoint(centre, win::MONITOR_DEFAULTTONEAREST);
    win::MONITORINFOEXW info{};
    // GetMonitorInfoW tells the extended structure from the basic one by this size, so it must be
    // set before the call.
    info.cbSize = sizeof info;
    if (mon == nullptr || !win::GetMonitorInfoW(mon, &info)) return std::nullopt;
    return info;
}

// A failed move returns before the size is touched. The rectangle's right and bottom edges are
// exclusive, so 0, 0, 1920, 1080 gives a size of 1920 x 1080 with no correction.
base::Status place(Window const& w, win::RECT const& r) {
    if (auto st = w.set_position(r.left, r.top); !st) return st;
    return w.set_size(static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top));
}

void answer(Responder& responder, base::Status const& st) {
    if (st)
        responder.resolve(nullptr);
    else
        responder.reject(st.error().message);
}

// The window operations carried out here; each runs on the event loop with the target window.
using WindowOp = std::function<void(App&, Window const&, Json const& args, Responder&)>;

// Built on first use and never changed afterwards. window_call relies on that: its queued tasks
// keep a reference to an entry of this map.
std::map<std::string, WindowOp> const& window_ops() {
    static std::map<std::string, WindowOp> const ops = {
        {"close", [](App&, Window const& w, Json const&, Responder& r) { answer(r, w.close()); }},
        {"destroy",
         [](App& app, Window const& w, Json const&, Responder& r) {
             // Destroying skips the close request that close() reports first.
             app.impl().destroy_window(w.label());
             r.resolve(nullptr);
         }},
        {"center",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto hwnd = w.hwnd();
             if (!hwnd) return r.reject(hwnd.error().message);
             win::RECT rect{};
             auto mon = monitor_of(*hwnd);
             if (!mon || !win::GetWindowRect(*hwnd, &rect)) return r.reject("the window's monitor cannot be read");
             // The work area leaves out the taskbar. In a work area from 0 to 1920, a window 800
             // wide goes to x = 560; one 2000 wide goes to x = -40 and hangs over equally on both
             // sides.
             win::RECT const& work = mon->rcWork;
             int x = work.left + ((work.right - work.left) - (rect.right - rect.left)) / 2;
             int y = work.top + ((work.bottom - work.top) - (rect.bottom - rect.top)) / 2;
             answer(r, w.set_position(x, y));
         }},
        {"set_always_on_top",
         [](App&, Window const& w, Json const& args, Responder& r) {
             auto hwnd = w.hwnd();
             if (!hwnd) return r.reject(hwnd.error().message);
             bool on = args.value("value", false);
             // The zeros are placeholders: SWP_NOMOVE and SWP_NOSIZE make the call ignore them and
             // change only the stacking order. SWP_NOACTIVATE keeps the focus where it is.
             if (!win::SetWindowPos(*hwnd, on ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0, 0,
                                    win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE))
                 return r.reject("the window cannot be put " + std::string(on ? "on top" : "back in line"));
             r.resolve(nullptr);
         }},
        {"set_fullscreen",
         [](App&, Window const& w, Json const& args, Responder& r) {
             auto hwnd = w.hwnd();
             if (!hwnd) return r.reject(hwnd.error().message);
             auto& saved = saved_rects();
             // Leaving fullscreen without having entered it has no saved rectangle and succeeds
             // without doing anything.
             if (!args.value("value", false)) {
                 auto it = saved.find(w.label());
                 if (it == saved.end()) return r.resolve(nullptr);
                 // Copied out first, because erasing the entry invalidates the iterator.
                 win::RECT back = it->second;
                 saved.erase(it);
                 return answer(r, place(w, back));
             }
             win::RECT now{};
             auto mon = monitor_of(*hwnd);
             if (!mon || !win::GetWindowRect(*hwnd, &now)) return r.reject("the window's monitor cannot be read");
             // try_emplace keeps an existing entry. If a window already fullscreen is asked again,
             // its current rectangle is the whole monitor, and storing that would lose the one to
             // return to.
             saved.try_emplace(w.label(), now);
             // rcMonitor is the full monitor, taskbar area included, unlike the rcWork used for
             // centring.
             answer(r, place(w, mon->rcMonitor));
         }},
        {"is_visible",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto hwnd = w.hwnd();
             if (!hwnd) return r.reject(hwnd.error().message);
             // This reads the window's own shown or hidden state, so a window fully covered by
             // others still counts as visible. The comparison turns the Win32 integer into a JSON
             // boolean.
             r.resolve(win::IsWindowVisible(*hwnd) != 0);
         }},
        {"scale_factor",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto s = w.scale_factor();
             s ? r.resolve(*s) : r.reject(s.error().message);
         }},
        {"inner_size",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto s = w.inner_size();
             s ? r.resolve(size_json(*s)) : r.reject(s.error().message);
         }},
        {"outer_size",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto s = w.outer_size();
             s ? r.resolve(size_json(*s)) : r.reject(s.error().message);
         }},
        {"title",
         [](App&, Window const& w, Json const&, Responder& r) {
             auto hwnd = w.hwnd();
             if (!hwnd) return r.reject(hwnd.error().message);
             char16_t buffer[512] = {};
             // The count includes the terminator, so at most 511 UTF-16 units of a title are
             // returned. An empty title and a failed read both give 0 and are answered as empty
             // text.
             int n = win::GetWindowTextW(*hwnd, buffer, 512);
             r.resolve(base::to_utf8(std::u16string_view(buffer, static_cast<std::size_t>(n > 0 ? n : 0))));
         }},
    };
    return ops;
}

void window_call(App& app, std::string const& caller, std::string const& op, Json const& message, Responder responder) {
    auto it = window_ops().find(op);
    if (it == window_ops().end()) return responder.reject("unsupported: window." + op);
    Args args(message, "window." + op);
    // Without a "label" argument the operation acts on the calling window itself.
    std::string target = args.text("label", caller);
    if (args.error()) return responder.reject(*args.error());
    Json raw = message.value("args", Json::object());
    // The operations read their arguments with Json::value(), which throws on anything but an
    // object, so a null or an array is replaced here.
    if (!raw.is_object()) raw = Json::object();
    WindowOp const& fn = it->second;
    on_loop(app, responder, [target, raw, &fn](App& a, Responder& r) {
        // The window is looked up inside the task, since it may have closed between the page's
        // call and its turn on the loop.
        auto w = a.get_window(target);
        if (!w) return r.reject("window not found: " + target);
        fn(a, *w, raw, r);
    });
}

// Fields the page leaves out keep the WindowConfig defaults, such as 800 x 600. The label has no
// usable default: a missing one is read as empty and refused by the label check. All checks come
// before any work is started, so a refused call creates nothing.
void create_webview_window(App& app, Json const& message, Responder responder) {
    Args args(message, "webview.create_webview_window");
    WindowConfig config;
    config.label = args.text("label", "");
    std::string url = args.text("url", "index.html");
    config.title = args.text("title", config.title);
    config.width = args.size("width", config.width);
    config.height = args.size("height", config.height);
    config.resizable = args.flag("resizable", config.resizable);
    config.maximizable = args.flag("maximizable", config.maximizable);
    config.center = args.flag("center", config.center);
    config.visible = args.flag("visible", config.visible);
    config.decorations = args.flag("decorations", config.decorations);
    config.focused = args.flag("focus", config.focused);
    config.skip_taskbar = args.flag("skipTaskbar", config.skip_taskbar);
    if (args.error()) return responder.reject(*args.error());
    if (!valid_window_label(config.label)) return responder.reject("invalid window label `" + config.label + "`");
    auto page = local_page_url(url, app.context().origin);
    // A page may open the app's own pages only; another site in a window of the app would get
    // that window's grants.
    if (!page) return responder.reject("not allowed: a web-view window shows pages of the app only");
    config.url = *page;
    // The new window shares the running browser: it names no browser arguments of its own.
    App* a = &app;
    // The work owns copies of the configuration and the responder, so the page's call returns
    // before the window exists and is answered once build_window has finished. The responder here
    // remains usable for the case that the work is not accepted.
    if (!spawn_async([a, config, responder]() mutable {
            auto built = a->build_window(config);
            if (built)
                responder.resolve(nullptr);
            else
                responder.reject(built.error().message);
        }))
        responder.reject("the window cannot be built now");
}

void webview_call(App& app, std::string const& caller, std::string const& op, Json const& message, Responder responder) {
    if (op == "create_webview_window") return create_webview_window(app, message, std::move(responder));
    // Shares the window area's close operation, including its optional "label" argument and its
    // "window not found" answer.
    if (op == "webview_close") return window_call(app, caller, "close", message, std::move(responder));
    responder.reject("unsupported: webview." + op);
}

// These queries only read the context, so they need no turn on the event loop.
void app_call(App& app, std::string const& op, Responder responder) {
    Context const& c = app.context();
    if (op == "name") return responder.resolve(c.name);
    if (op == "version") return responder.resolve(c.version);
    if (op == "identifier") return responder.resolve(c.identifier);
    if (op == "framework_version") return responder.resolve(framework_version);
    responder.reject("unsupported: app." + op);
}

void opener_call(App& app, std::string const& op, Json const& message, Responder responder) {
    Args args(message, "opener." + op);
    if (op == "open_url") {
        std::string url = args.text("url", "");
        if (args.error()) return responder.reject(*args.error());
        // A second check besides the capability's: the operation may be granted while this
        // particular address matches none of the allowed patterns.
        if (!opener_allows(app.context().capability, url)) return responder.reject("not allowed: opener.open_url");
        return on_loop(app, responder, [url](App& a, Responder& r) { answer(r, a.open_url(url)); });
    }
    if (op == "reveal_item_in_dir") {
        std::string path = args.text("path", "");
        if (args.error()) return responder.reject(*args.error());
        // A missing path and an empty one both read as empty text, so one test refuses both.
        if (path.empty()) return responder.reject("invalid args `path` for opener.reveal_item_in_dir: expected a path");
        return on_loop(app, responder, [path](App& a, Responder& r) { answer(r, a.reveal_path(path)); });
    }
    responder.reject("unsupported: opener." + op);
}

}  // namespace

// Accepts 1 to 64 bytes of letters, digits and - / : _, so "settings-2" passes and "my window"
// fails on its space. The loop takes unsigned char because isalnum is undefined for negative
// values.
bool valid_window_label(std::string const& label) {
    if (label.empty() || label.size() > 64) return false;
    for (unsigned char c : label)
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

// Reduces an address to a page of the app, or gives nullopt when it belongs elsewhere. After the
// origin is cut off, nothing left becomes "/", "?view=about" becomes "/?view=about", and ":8080/x"
// is refused because a port makes it another origin. The origin is compared exactly, so one in
// other letter case falls through to the scheme test and is refused there.
std::optional<std::string> local_page_url(std::string const& url, std::string const& origin) {
    if (url.compare(0, origin.size(), origin) == 0) {
        std::string rest = url.substr(origin.size());
        if (rest.empty()) return std::string("/");
        if (rest[0] == '/') return rest;
        if (rest[0] == '?' || rest[0] == '#') return "/" + rest;
        return std::nullopt;  // a longer host name that merely starts like ours
    }
    // "//host/..." names another origin without a scheme.
    if (url.size() >= 2 && (url[0] == '/' || url[0] == '\\') && (url[1] == '/' || url[1] == '\\')) return std::nullopt;
    // Any other address with a scheme ("https:", "file:", "javascript:") is not one of our pages.
    std::size_t i = 0;
    // Follows the syntax of a scheme: a letter, then letters, digits, "+", "-" or ".", then a
    // colon. "index.html" runs to its end without a colon and is kept. "settings.html?view=a:b"
    // stops at the "?", so the colon in its query does not count.
    if (i < url.size() && std::isalpha(static_cast<unsigned char>(url[i]))) {
        while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                                  url[i] == '.'))
            ++i;
        if (i < url.size() && url[i] == ':') return std::nullopt;
    }
    // Relative addresses come back unchanged, so a result may or may not start with a slash.
    return url;
}

void handle_facility_call(App& app, std::string const& label, bool local, Json const& message, Responder responder) {
    std::string const area = text_field(message, "area");
    std::string const op = text_field(message, "op");
    // The check uses the calling window's label and comes before any area is looked at. An unknown
    // area without a grant is therefore answered "not allowed"; "unsupported" is reached only by
    // calls that are granted but not carried out here.
    if (!capability_allows(app.context().capability, area, op, label, local))
        return responder.reject("not allowed: " + area + "." + op);
    if (area == "app") return app_call(app, op, std::move(responder));
    if (area == "window") return window_call(app, label, op, message, std::move(responder));
    if (area == "webview") return webview_call(app, label, op, message, std::move(responder));
    if (area == "opener") return opener_call(app, op, message, std::move(responder));
    responder.reject("unsupported: " + area + "." + op);
}

}  // namespace webview
