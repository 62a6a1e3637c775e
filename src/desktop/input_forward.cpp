#include "src/desktop/input_forward.h"

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/wallpaper_state.h"

namespace desktop {
namespace {

constexpr int max_passes = 32;
constexpr int max_class_walk = 24;
constexpr int max_z_scan = 512;
constexpr win::UINT icon_count_timeout_ms = 80;

bool contains(win::RECT const& r, std::int32_t x, std::int32_t y) {
    // The right and bottom edges are outside: a rectangle from 0 to 1920 contains 1919 but not
    // 1920.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The root or one of its parents (owners, for a top-level window) is the icon list or a shell
// desktop window.
bool desktop_class_on_walk(win::HWND root) {
    win::HWND cur = root;
    // The step limit, with the self-parent check below, ends the walk even if the window tree
    // changes meanwhile.
    for (int i = 0; i < max_class_walk && cur; ++i) {
        if (class_is(cur, u"SysListView32") || class_is(cur, u"Progman") || class_is(cur, u"WorkerW")) return true;
        win::HWND up = win::GetParent(cur);
        if (!up || up == cur) break;
        cur = up;
    }
    return false;
}

// The first window below `root` in Z order that shows at the point; nullptr when none within
// the scan limit.
win::HWND next_below(win::HWND root, std::int32_t x, std::int32_t y) {
    win::HWND w = win::GetWindow(root, win::GW_HWNDNEXT);
    // Skipped windows count toward the limit too, so the scan stays bounded however many hidden
    // windows lie in between.
    for (int i = 0; i < max_z_scan && w; ++i, w = win::GetWindow(w, win::GW_HWNDNEXT)) {
        if (!win::IsWindowVisible(w)) continue;
        auto r = window_rect(w);
        if (!r || !contains(*r, x, y)) continue;
        if (window_cloaked(w)) continue;
        return w;
    }
    return nullptr;
}

win::HWND icon_list() {
    win::HWND defview = nullptr;
    if (win::HWND progman = win::FindWindowW(u"Progman", nullptr)) {
        defview = win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr);
    }
    if (!defview) defview = win::FindWindowExW(nullptr, nullptr, u"SHELLDLL_DefView", nullptr);
    // Windows moves the icon view into a top-level WorkerW at a classic split, so neither look-up above finds it there.
    for (win::HWND w = nullptr; !defview;) {
        // Passing the previous WorkerW as the start continues the enumeration after it; a null
        // start begins with the first one.
        w = win::FindWindowExW(nullptr, w, u"WorkerW", nullptr);
        if (!w) break;
        defview = win::FindWindowExW(w, nullptr, u"SHELLDLL_DefView", nullptr);
    }
    if (!defview) return nullptr;
    return win::FindWindowExW(defview, nullptr, u"SysListView32", nullptr);
}

void forward(InputEvent ev, webview::App& app) {
    if (!point_over_desktop(ev.x, ev.y)) return;
    // wallpaper_occluded reports false for 3000 ms after this stamp. It precedes the kind check so
    // that wheel events count as well.
    LAST_INPUT_TICK.store(win::GetTickCount64(), std::memory_order_relaxed);
    if (!ev.kind) {
        (void)app.emit("wallpaper-scroll", webview::Json::array({ev.delta, ev.x, ev.y}));
        return;
    }
    std::string kind = ev.kind;
    // The query can wait up to 80 ms on another process, so it is made only for a button release
    // that already passed the hit test.
    if (kind == "up" && desktop_icons_selected()) kind = "up-icon";
    (void)app.emit("wallpaper-input", webview::Json::array({kind, ev.x, ev.y}));
}

}  // namespace

bool point_over_desktop(std::int32_t x, std::int32_t y) {
    win::HWND pond = WALLPAPER_HWND.load();
    win::HWND hit = win::WindowFromPoint(win::POINT{x, y});
    if (!hit) return false;
    for (int pass = 1; pass <= max_passes; ++pass) {
        // The tests below work on the top-level window, since a hit may be a child control deep
        // inside it.
        win::HWND root = win::GetAncestor(hit, win::GA_ROOT);
        if (!root) root = hit;
        if (pond && (pond == hit || pond == root)) return true;
        if (desktop_class_on_walk(root)) return true;
        // An ordinary window on top owns the point, so the search stops. With a click-through
        // overlay above the pond, pass 1 gets past this line, next_below yields the pond, and pass
        // 2 returns true.
        if (!click_through(root) && !window_cloaked(root)) return false;
        if (!pond || !win::IsWindowVisible(pond)) return false;
        auto pond_rect = window_rect(pond);
        if (!pond_rect || !contains(*pond_rect, x, y)) return false;
        win::HWND below = next_below(root, x, y);
        // The point is already known to lie within the visible pond, so finding nothing further
        // down still counts as desktop.
        if (!below) return true;
        if (pass == max_passes) return false;
        hit = below;
    }
    return false;
}

bool desktop_icons_selected() {
    win::HWND list = icon_list();
    if (!list) return false;
    win::DWORD_PTR count = 0;
    win::LRESULT ok = win::SendMessageTimeoutW(list, win::LVM_GETSELECTEDCOUNT, 0, 0, win::SMTO_ABORTIFHUNG,
                                               icon_count_timeout_ms, &count);
    // A zero result means the call failed or timed out; that is treated as no selection, and the
    // event stays "up".
    return ok != 0 && count != 0;
}

void input_forward_thread(InputReceiver rx, webview::AppLease lease) {
    // The application's end closes the channel too, so the wait needs no time limit.
    lease.on_end(rx.closer());
    while (auto ev = rx.recv()) {
        if (!lease.alive()) return;
        forward(*ev, lease.app());
    }
}

}  // namespace desktop
