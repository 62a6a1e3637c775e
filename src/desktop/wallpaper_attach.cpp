#include "src/desktop/wallpaper_attach.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/first_frame.h"
#include "src/common/host_thread.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/occlusion.h"
#include "src/desktop/self_check.h"
#include "src/desktop/show_desktop.h"
#include "src/desktop/wallpaper_guard.h"
#include "src/desktop/wallpaper_state.h"

namespace desktop {
namespace {

constexpr std::uint64_t start_delay_ms = 600;
constexpr std::uint64_t start_extra_ms = 120;
constexpr std::uint64_t after_split_ms = 300;
// With 150 ms between tries, a size that never settles costs 27 x 150 ms = 4.05 s before the
// thread goes on regardless.
constexpr int pave_tries_max = 27;
constexpr std::uint64_t pave_interval_ms = 150;
constexpr std::uint64_t show_gate_max_ms = 3000;
constexpr std::uint64_t show_gate_poll_ms = 20;
constexpr std::uint64_t before_show_desktop_ms = 250;
// Leaves the worker time to send Win+D and sit through its 320 ms settle pause before the size is
// looked at again.
constexpr std::uint64_t after_show_desktop_ms = 400;

// A neighbour in the identity line: its handle and class, "-" when there is none.
std::string neighbour_text(win::HWND w) {
    return "0x" + hwnd_hex(w) + "(" + (w ? window_class_name(w) : std::string("-")) + ")";
}

std::string status_text(base::Status const& st) { return st ? "Ok(())" : "Err(" + st.error().message + ")"; }

// The identity line: where the window sits in the tree, its styles and its neighbours in Z order.
std::string ident_line(win::HWND hwnd) {
    auto [cx, cy] = screen_size();
    auto style = static_cast<std::uint32_t>(win::GetWindowLongPtrW(hwnd, win::GWL_STYLE));
    auto ex = static_cast<std::uint32_t>(win::GetWindowLongPtrW(hwnd, win::GWL_EXSTYLE));
    // Windows mixes parents and owners, hence three queries: GA_PARENT gives only the real parent,
    // while GetParent and this value give the parent of a child window but the owner of a
    // top-level one.
    auto owner = reinterpret_cast<win::HWND>(win::GetWindowLongPtrW(hwnd, win::GWLP_HWNDPARENT));
    // Shows which window the system finds at the centre of the screen, and so whether something
    // lies over the pond there.
    win::HWND hit = win::WindowFromPoint(win::POINT{cx / 2, cy / 2});
    return "ident: hwnd=0x" + hwnd_hex(hwnd) + " rect=" + format_rect(window_rect(hwnd)) +
           " vis=" + std::to_string(win::IsWindowVisible(hwnd)) + " iconic=" + std::to_string(win::IsIconic(hwnd)) +
           " GA_PARENT=" + neighbour_text(win::GetAncestor(hwnd, win::GA_PARENT)) + " GetParent=0x" +
           hwnd_hex(win::GetParent(hwnd)) + " owner=0x" + hwnd_hex(owner) + " style=0x" + format_style(style) +
           "(CHILD=" + format_flag(style & win::WS_CHILD) + " POPUP=" + format_flag(style & win::WS_POPUP) + ") ex=0x" +
           format_style(ex) + " Z上=" + neighbour_text(win::GetWindow(hwnd, win::GW_HWNDPREV)) +
           " Z下=" + neighbour_text(win::GetWindow(hwnd, win::GW_HWNDNEXT)) + " 中心命中=" + neighbour_text(hit);
}

// Re-parents and paves the window behind the icons, retrying while its size is still wrong. Without
// a native handle the framework at least puts the window over the whole screen.
void place_behind_icons(webview::Window& window, win::HWND hwnd) {
    bool const valid = attach_valid(hwnd);
    common::log_host(std::string("wp: attach_valid=") + format_flag(valid) + " hwnd=0x" + hwnd_hex(hwnd));
    int tries = 0;
    if (hwnd) {
        repave(hwnd);
        while (size_bad(hwnd) && tries < pave_tries_max) {
            base::sleep_ms(pave_interval_ms);
            repave(hwnd);
            ++tries;
        }
    } else {
        auto [cx, cy] = screen_size();
        (void)window.set_position(0, 0);
        (void)window.set_size(static_cast<std::uint32_t>(std::max(cx, 0)), static_cast<std::uint32_t>(std::max(cy, 0)));
    }
    common::log_host("wp: pave tries=" + std::to_string(tries) + " size_bad=" + format_flag(size_bad(hwnd)) +
                    " rect=" + format_rect(window_rect(hwnd)));
}

// Waits, up to its limit, for the page's first frame, so the window is never shown blank.
void wait_for_first_frame() {
    std::uint64_t waited = 0;
    while (!common::FIRST_FRAME_READY.load() && waited < show_gate_max_ms) {
        base::sleep_ms(show_gate_poll_ms);
        waited += show_gate_poll_ms;
    }
    common::log_host("wp: show gate waited=" + std::to_string(waited) +
                    "ms ready=" + format_flag(common::FIRST_FRAME_READY.load()));
}

// Shows the window, puts it back in its slot and proves on screen that it is visible.
void show_and_prove(webview::Window& window, win::HWND hwnd, ScreenSample const& baseline) {
    common::log_host("wp: show() → " + status_text(window.show()));
    // Windows' show may raise the window above the icon view among its siblings, so it goes back to its slot at once.
    if (hwnd) repave(hwnd);
    common::log_host("wp: mounted hwnd=0x" + hwnd_hex(hwnd) + " class=" + window_class_name(hwnd) +
                    " size_bad=" + format_flag(size_bad(hwnd)) + " parent_bad=" + format_flag(parent_bad(hwnd)) +
                    " rect=" + format_rect(window_rect(hwnd)));
    // The verdict is only logged: nothing later depends on it.
    if (hwnd) (void)selfcheck_sequence(hwnd, baseline);
}

// The occlusion monitor (also without a handle: it then never reports anything) and, unless the
// user has switched it off, the guard that keeps the window in place from here on.
void start_keepers(webview::AppLease const& lease, std::string const& label, win::HWND hwnd) {
    common::start_thread_or_fatal("occlusion", 0, [lease, hwnd] { occlusion_monitor_thread(lease, hwnd); });
    if (!guard_switched_off()) {
        common::start_thread_or_fatal("wp_guard", 0, [lease, label] { wallpaper_guard_thread(lease, label); });
    }
}

// Looks at the window once more under the handle the application now has for it, repaves it when
// its size is wrong and logs where it sits. False when the window has no handle any more.
bool final_check(webview::App& app, std::string const& label) {
    win::HWND const current = main_window_hwnd(app, label);
    if (!current) return false;
    bool const parent_wrong = parent_bad(current);
    bool const size_wrong = size_bad(current);
    if (size_wrong) repave(current);
    common::log_host("wp: final hwnd=0x" + hwnd_hex(current) + " parent_bad=" + format_flag(parent_wrong) +
                    " size_bad=" + format_flag(size_wrong) + " rect=" + format_rect(window_rect(current)));
    common::log_if_changed("desk_tree", desk_tree(current));
    common::log_if_changed("ident", ident_line(current));
    return true;
}

// Shows the desktop when the user is idle, then repaves the window if that left its size wrong.
void show_desktop_then_repave(webview::AppLease const& lease, webview::App& app, std::string const& label) {
    base::sleep_ms(before_show_desktop_ms);
    show_desktop_if_idle();
    base::sleep_ms(after_show_desktop_ms);
    if (!lease.alive()) return;
    win::HWND const after_show_desktop = main_window_hwnd(app, label);
    if (!after_show_desktop || !size_bad(after_show_desktop)) return;
    repave(after_show_desktop);
    common::log_host("wp: after Win+D repave rect=" + format_rect(window_rect(after_show_desktop)));
}

}  // namespace

void wallpaper_attach_thread(webview::AppLease lease, std::string label) {
    webview::App& app = lease.app();
    common::log_host("wp: 挂载线程启动（600ms 后开始）");
    base::sleep_ms(start_delay_ms);
    base::sleep_ms(start_extra_ms);
    if (!lease.alive()) return;

    auto window = app.get_window(label);
    if (!window || !window->is_plain_webview_window()) return;

    common::log_host("wp: " + split());
    base::sleep_ms(after_split_ms);
    if (!lease.alive()) return;

    ScreenSample const baseline = sample_screen();
    common::log_host("wp: 挂载前屏幕基准" + format_screen_sample(baseline));

    auto native = window->hwnd();
    win::HWND const hwnd = native ? *native : nullptr;
    WALLPAPER_HWND.store(hwnd);

    place_behind_icons(*window, hwnd);
    if (!lease.alive()) return;

    wait_for_first_frame();
    if (!lease.alive()) return;

    show_and_prove(*window, hwnd, baseline);
    start_keepers(lease, label, hwnd);
    if (!lease.alive()) return;

    if (!final_check(app, label)) return;
    show_desktop_then_repave(lease, app, label);
}

}  // namespace desktop
