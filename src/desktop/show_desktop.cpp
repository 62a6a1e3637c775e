#include "src/desktop/show_desktop.h"

#include <condition_variable>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/fatal_error.h"
#include "src/common/host_thread.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/self_check.h"

namespace desktop {

FullscreenHit FULLSCREEN_HIT;

namespace {

// Pause after each minimising step. Both the key strokes and ShowWindowAsync return before the
// windows have reacted, so counting at once would still find them.
constexpr std::uint64_t settle_ms = 320;
constexpr std::size_t listed_max = 6;
constexpr int full_screen_slack = 2;
// Windows parks minimised windows at -32000, which lies below this limit, so they are passed over.
constexpr int parked_limit = -29999;

// Windows that are full screen by nature and never mean "the user is in a full-screen program".
constexpr std::u16string_view never_fullscreen_classes[] = {
    u"Button",
    u"Progman",
    u"WorkerW",
    u"Shell_Dialog",
    u"Shell_TrayWnd",
    u"ApplicationFrameWindow",
    u"Windows.UI.Core.CoreWindow",
};

// One run of show_desktop at a time (see the header); waits go through the clock.
std::mutex s_run_lock;
std::condition_variable s_run_cv;
// Guarded by s_run_lock.
bool s_running = false;

// Called with FULLSCREEN_HIT.lock held by the searching thread (EnumWindows calls back on it).
win::BOOL fullscreen_window_proc(win::HWND w, win::LPARAM lp) {
    auto* found = reinterpret_cast<std::optional<FullscreenWindow>*>(lp);
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(w, &pid);
    if (pid == win::GetCurrentProcessId()) return win::TRUE;
    if (!win::IsWindowVisible(w) || win::IsIconic(w)) return win::TRUE;
    if (static_cast<std::uint32_t>(win::GetWindowLongW(w, win::GWL_EXSTYLE)) & win::WS_EX_NOACTIVATE) return win::TRUE;
    if (window_cloaked(w) || click_through(w)) return win::TRUE;
    for (auto name : never_fullscreen_classes) {
        if (class_is(w, name)) return win::TRUE;
    }
    win::RECT r;
    if (!win::GetWindowRect(w, &r) || r.left < parked_limit || r.top < parked_limit) return win::TRUE;
    auto [cx, cy] = screen_size();
    if (cx <= 0 || cy <= 0) return win::TRUE;
    std::int64_t width = std::int64_t{r.right} - r.left;
    std::int64_t height = std::int64_t{r.bottom} - r.top;
    // On a 1920 x 1080 screen a window from (-1, -1) to (1921, 1081) measures 1922 x 1082 and
    // passes. A maximised window that overhangs by 8 pixels a side is 1936 wide and does not.
    if (std::llabs(width - cx) > full_screen_slack || std::llabs(height - cy) > full_screen_slack ||
        r.left > full_screen_slack || r.top > full_screen_slack) {
        return win::TRUE;
    }
    *found = FullscreenWindow{w, window_class_name(w)};
    // One hit settles the question, so the enumeration stops here. EnumWindows then returns FALSE
    // too, which is no error in this case.
    return win::FALSE;
}

std::string describe(std::vector<win::HWND> const& windows) {
    std::string out;
    for (std::size_t i = 0; i < windows.size() && i < listed_max; ++i) {
        if (i > 0) out += ", ";
        out += "0x" + hwnd_hex(windows[i]) + "/" + window_class_name(windows[i]);
    }
    return out;
}

// D goes down and up while the Windows key is held; released earlier, the two would not form the
// shortcut.
void press_win_d() {
    constexpr win::BYTE vk_d = 0x44;
    win::keybd_event(win::VK_LWIN, 0, 0, 0);
    win::keybd_event(vk_d, 0, 0, 0);
    win::keybd_event(vk_d, 0, win::KEYEVENTF_KEYUP, 0);
    win::keybd_event(win::VK_LWIN, 0, win::KEYEVENTF_KEYUP, 0);
}

void run_show_desktop(std::string const& tag) {
    std::string const fg_class = window_class_name(win::GetForegroundWindow());
    auto covering = covering_windows();
    if (covering.empty()) {
        common::log_host(
            "show_desktop[" + tag +
            "]: 桌面上已无外来窗口 → **不发 Win+D**（它是开关：桌面已在最前时再按一次反而把窗口还原回来）fg=" +
            fg_class + sample_and_format_screen());
        return;
    }
    common::log_host("show_desktop[" + tag + "]: " + std::to_string(covering.size()) + " 个窗口压在桌面上 [" +
                    describe(covering) + "] fg=" + fg_class + " → 发送 Win+D");
    common::log_host("show_desktop: send Win+D");
    press_win_d();
    base::sleep_ms(settle_ms);
    auto resisting = covering_windows();
    if (resisting.empty()) {
        common::log_host("show_desktop[" + tag + "]: Win+D 生效（窗口已全部最小化）" + sample_and_format_screen());
        return;
    }
    common::log_host("show_desktop[" + tag + "]: ⚠ Win+D 未生效（仍有 " + std::to_string(resisting.size()) +
                    " 个窗口 [" + describe(resisting) + "]）→ 改走直接最小化兜底");
    for (win::HWND w : resisting) win::ShowWindowAsync(w, win::SW_MINIMIZE);
    base::sleep_ms(settle_ms);
    auto left = covering_windows();
    common::log_host("show_desktop[" + tag + "]: 兜底后仍剩 " + std::to_string(left.size()) + " 个窗口" +
                    sample_and_format_screen());
}

void show_desktop_thread() { show_desktop("idle"); }

}  // namespace

// The flag marks the run rather than the mutex itself, so s_run_lock is held only for moments and
// not through the settle pauses.
void show_desktop(std::string_view tag) {
    // Windows' Win+D toggles, so a run started while another is under way would undo it: runs wait for each other.
    {
        std::unique_lock lk(s_run_lock);
        base::clock().wait_for(lk, s_run_cv, base::forever_ms, [] { return !s_running; });
        s_running = true;
    }
    run_show_desktop(std::string(tag));
    {
        std::lock_guard lk(s_run_lock);
        s_running = false;
    }
    s_run_cv.notify_all();
}

void show_desktop_if_idle() {
    std::optional<FullscreenWindow> hit;
    {
        // Windows runs EnumWindows' callback on each caller's own thread, so the lock spans the search lest callers clear each other's find.
        std::lock_guard lk(FULLSCREEN_HIT.lock);
        FULLSCREEN_HIT.found.reset();
        win::EnumWindows(fullscreen_window_proc, reinterpret_cast<win::LPARAM>(&FULLSCREEN_HIT.found));
        hit = FULLSCREEN_HIT.found;
    }
    if (hit) {
        common::log_host("show_desktop_if_idle: SKIP → 前台存在全屏窗口 hwnd=0x" + hwnd_hex(hit->hwnd) +
                        " class=" + hit->class_name);
        return;
    }
    common::log_host("show_desktop_if_idle: idle → 交给自验证版（判 → 发 → 自检 → 兜底）");
    common::start_thread_or_fatal("show_desktop", 0, show_desktop_thread);
}

}  // namespace desktop
