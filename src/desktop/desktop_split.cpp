/*
 * Places the pond window inside the desktop's window tree and checks that it is still there.
 * `split` asks the shell for a full-screen WorkerW under Progman, `attach_valid` picks a host and
 * reparents the pond into it, and `repave` sets its size and its place in the stacking order.
 * `parent_bad` tells whether the present parent still qualifies as a host. Nothing is remembered
 * between calls: windows are looked up afresh, because the shell can replace them at any time.
 */
#include "src/desktop/desktop_split.h"

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"

namespace desktop {

namespace {

// Two sends of up to 1200 ms each and 15 looks 100 ms apart mean `split` can hold its caller for
// about 3.9 seconds.
constexpr win::UINT split_timeout_ms = 1200;
constexpr int split_looks = 15;
constexpr win::DWORD look_interval_ms = 100;

std::string hex(win::HWND h) { return "0x" + hwnd_hex(h); }

}  // namespace

std::string split() {
    win::HWND shell = win::GetShellWindow();
    if (!shell) return "split: 拿不到 Progman → 跳过";
    // A desktop that is already split is left alone, which makes repeated calls harmless to the
    // existing layer.
    if (win::HWND w = fullscreen_workerw(shell))
        return "split: 桌面层已分裂（Progman 下有全屏 WorkerW " + hex(w) + "）→ 不发 0x052C";
    win::DWORD_PTR ignored = 0;
    win::SendMessageTimeoutW(shell, win::WM_SPAWN_WORKER, 0, 0, win::SMTO_ABORTIFHUNG, split_timeout_ms, &ignored);
    win::SendMessageTimeoutW(shell, win::WM_SPAWN_WORKER, 0x0D, 1, win::SMTO_ABORTIFHUNG, split_timeout_ms, &ignored);
    // The reply to the message does not prove that the window exists, so the result is judged by
    // polling for the window itself.
    for (int look = 0; look < split_looks; ++look) {
        if (win::HWND w = fullscreen_workerw(shell))
            return "split: 🔧 已发 0x052C → Progman 下新生全屏 WorkerW " + hex(w) + "（桌面层已分裂）";
        win::Sleep(look_interval_ms);
    }
    return "split: ⚠ 发过 0x052C 但仍未见全屏 WorkerW 子级（该 Windows 版本的分裂形态可能不同）";
}

// Keeps enumerating after a match, so the last suitable WorkerW in enumeration order becomes
// `best`. Progman is recorded separately, with no visibility or size test, for use when no WorkerW
// qualifies.
win::BOOL find_host_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* search = reinterpret_cast<HostSearch*>(lParam);
    if (!search) return win::FALSE;
    win::WCHAR buf[64] = {};
    int n = win::GetClassNameW(hwnd, buf, 64);
    if (n <= 0) return win::TRUE;
    std::u16string_view cls(buf, static_cast<std::size_t>(n));
    if (cls == u"Progman") {
        search->fallback = hwnd;
    } else if (cls == u"WorkerW" && win::IsWindowVisible(hwnd)) {
        auto r = window_rect(hwnd);
        if (r && near_full_screen(*r, search->cx, search->cy)) search->best = hwnd;
    }
    return win::TRUE;
}

// Stops at the first visible WorkerW that nearly fills the screen; a window whose rectangle cannot
// be read is passed over.
win::BOOL overlay_workerw_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* slot = reinterpret_cast<win::HWND*>(lParam);
    if (!slot) return win::FALSE;
    if (!class_is(hwnd, u"WorkerW") || !win::IsWindowVisible(hwnd)) return win::TRUE;
    auto r = window_rect(hwnd);
    if (!r) return win::TRUE;
    auto s = screen_size();
    if (!near_full_screen(*r, s.cx, s.cy)) return win::TRUE;
    *slot = hwnd;
    return win::FALSE;
}

win::BOOL overlay_child_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* slot = reinterpret_cast<win::HWND*>(lParam);
    if (!slot) return win::FALSE;
    if (!win::IsWindowVisible(hwnd)) return win::TRUE;
    auto r = window_rect(hwnd);
    if (!r) return win::TRUE;
    auto s = screen_size();
    // The subtraction is done in 64 bits so that extreme coordinates cannot overflow.
    std::int64_t w = std::int64_t{r->right} - r->left, h = std::int64_t{r->bottom} - r->top;
    // Tiny helper windows do not count as overlays. On a 1920x1080 screen the limits below are
    // 1728 and 972, so a 400x300 child counts, a 1920x900 one does too because of its height, and
    // a 1920x1080 one does not.
    if (w < 40 || h < 16) return win::TRUE;
    // An overlay is smaller than 90 % of the screen in at least one axis (integer bounds).
    if (w < std::int64_t{s.cx} * 9 / 10 || h < std::int64_t{s.cy} * 9 / 10) {
        *slot = hwnd;
        return win::FALSE;
    }
    return win::TRUE;
}

// Returns the WorkerW that holds an overlay, not the overlay itself, and nullptr when there is
// none. EnumChildWindows also visits nested descendants, so the overlay need not be a direct
// child.
win::HWND overlay_host() {
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    if (!progman) return nullptr;
    win::HWND worker = nullptr;
    win::EnumChildWindows(progman, overlay_workerw_proc, reinterpret_cast<win::LPARAM>(&worker));
    if (!worker) return nullptr;
    win::HWND overlay = nullptr;
    win::EnumChildWindows(worker, overlay_child_proc, reinterpret_cast<win::LPARAM>(&overlay));
    return overlay ? worker : nullptr;
}

bool attach_valid(win::HWND hwnd) {
    if (!hwnd) {
        common::log_host("attach_valid: hwnd=0（窗口还没建好）→ false");
        return false;
    }
    win::HWND host = overlay_host();
    if (host) {
        common::log_host("attach_valid: 检测到桌面浮层 → 宿主改用 Progman 子级 WorkerW " + hex(host) + "（与浮层同父）");
    } else {
        auto s = screen_size();
        // The screen size is read once here, so every window in the enumeration is measured
        // against the same numbers.
        HostSearch search{nullptr, nullptr, s.cx, s.cy};
        win::EnumWindows(find_host_proc, reinterpret_cast<win::LPARAM>(&search));
        if (search.best) {
            common::log_host("find_host: best=" + hex(search.best) + " class=" + window_class_name(search.best) +
                            " rect=" + format_rect(window_rect(search.best)));
            host = search.best;
        } else if (search.fallback) {
            common::log_host("find_host: best=none → fallback=" + hex(search.fallback) + " class=" +
                            window_class_name(search.fallback) + " rect=" + format_rect(window_rect(search.fallback)));
            host = search.fallback;
        } else {
            common::log_host("find_host: NO host at all (best=0 fallback=0)");
        }
    }
    if (!host) {
        common::log_host("attach_valid: hwnd=" + hex(hwnd) + " → 找不到合法宿主 → false");
        return false;
    }
    // Visibility is recorded for the log line alone; a hidden host does not stop the attachment.
    bool vis = win::IsWindowVisible(host) != win::FALSE;
    bool ok = win::SetParent(hwnd, host) != nullptr;
    // Windows 24H2 composes a non-layered child of a host without a redirection surface black, so the pond is made layered.
    if (ok && (win::GetWindowLongPtrW(host, win::GWL_EXSTYLE) & win::WS_EX_NOREDIRECTIONBITMAP)) {
        // The layered bit is added to the existing extended styles so the others survive. The
        // attribute call must follow, since a window made layered this way is not shown until its
        // attributes are set; alpha 255 keeps it opaque.
        win::SetWindowLongPtrW(hwnd, win::GWL_EXSTYLE, win::GetWindowLongPtrW(hwnd, win::GWL_EXSTYLE) | win::WS_EX_LAYERED);
        win::SetLayeredWindowAttributes(hwnd, 0, 255, win::LWA_ALPHA);
    }
    common::log_host("attach_valid: hwnd=" + hex(hwnd) + " → host=" + hex(host) + " class=" + window_class_name(host) +
                    " vis=" + format_flag(vis) + " rect=" + format_rect(window_rect(host)) + " ok=" + format_flag(ok));
    return ok;
}

void repave(win::HWND hwnd) {
    if (!hwnd) return;
    auto s = screen_size();
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    win::HWND anchor = parent ? defview_anchor(parent) : nullptr;
    // SetWindowPos puts the window directly behind `anchor`, so the pond lies beneath the icon
    // view; without one it goes to the bottom of its siblings.
    if (!anchor) anchor = win::HWND_BOTTOM;
    // Windows places a child in its parent's client coordinates (origin: the virtual screen's corner), so (-8, -8) is converted.
    win::POINT at{-8, -8};
    // With a monitor to the left, the parent's client origin may be at screen (-1920, 0); (-8, -8)
    // then becomes (1912, -8).
    if (parent) win::ScreenToClient(parent, &at);
    // The extra 16 pixels are 8 for each side: a 1920x1080 screen gives a 1936x1096 window.
    win::SetWindowPos(hwnd, anchor, at.x, at.y, s.cx + 16, s.cy + 16, win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE);
    std::string anchor_class = anchor == win::HWND_BOTTOM ? "HWND_BOTTOM!" : window_class_name(anchor);
    common::log_if_changed("repave", "repave: hwnd=" + hex(hwnd) + " screen=" + std::to_string(s.cx) + "x" +
                                        std::to_string(s.cy) + " anchor=" + hex(anchor) + "(" + anchor_class +
                                        ") ours=" + window_class_name(hwnd) + " rect=" + format_rect(window_rect(hwnd)));
}

// A null window answers false, as there is no parent to judge; any failed query about the parent
// answers true. For a top-level window GetAncestor gives the desktop window, which the class test
// then rejects.
bool parent_bad(win::HWND hwnd) {
    if (!hwnd) return false;
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    if (!parent) parent = reinterpret_cast<win::HWND>(win::GetWindowLongPtrW(hwnd, win::GWLP_HWNDPARENT));
    if (!parent) return true;
    if (!win::IsWindow(parent)) return true;
    win::WCHAR buf[64] = {};
    int n = win::GetClassNameW(parent, buf, 64);
    if (n <= 0) return true;
    std::u16string_view cls(buf, static_cast<std::size_t>(n));
    if (cls != u"WorkerW" && cls != u"Progman") return true;
    if (!win::IsWindowVisible(parent)) return true;
    auto r = window_rect(parent);
    if (!r) return true;
    auto s = screen_size();
    return !near_full_screen(*r, s.cx, s.cy);
}

}  // namespace desktop
