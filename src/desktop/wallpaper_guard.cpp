#include "src/desktop/wallpaper_guard.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/overlay_holes.h"

namespace desktop {
namespace {

constexpr std::array<std::uint64_t, 9> boot_labels_ms{1500, 3000, 4500, 6000, 7500, 9000, 12000, 20000, 30000};
constexpr std::uint64_t boot_reference_ms = 600;
constexpr std::uint32_t boot_reattach_limit = 2;
constexpr std::uint64_t after_boot_reattach_ms = 400;
constexpr std::uint64_t pass_ms = 1000;
constexpr std::int64_t tolerance_px = 8;
constexpr std::uint32_t zslot_period = 2;
constexpr std::uint32_t zslot_period_settled = 30;  // once the slot has been fought over 9 times
constexpr std::uint32_t zslot_fixes_settled = 9;
constexpr std::uint64_t migration_spacing_ms = 4000;
constexpr std::uint64_t screen_stable_ms = 2000;
constexpr std::array<std::uint64_t, 5> parent_backoff_s{1, 3, 9, 25, 30};
constexpr std::uint32_t steady_reattach_limit = 4;  // re-attach while parent_tries is at most this

void saturating_increment(std::uint32_t& n) {
    if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

std::string hex(win::HWND h) { return "0x" + hwnd_hex(h); }

// Every edge within 8 px of the paved rectangle; false when the rectangle cannot be read.
bool in_place(win::HWND hwnd) {
    auto r = window_rect(hwnd);
    if (!r) return false;
    auto [cx, cy] = screen_size();
    return std::abs(std::int64_t{r->left} + 8) <= tolerance_px && std::abs(std::int64_t{r->top} + 8) <= tolerance_px &&
           std::abs(std::int64_t{r->right} - cx - 8) <= tolerance_px &&
           std::abs(std::int64_t{r->bottom} - cy - 8) <= tolerance_px;
}

// Narrower and lower than the screen at once (or unreadable). A window of (nearly) full width or
// height that is merely shifted is not badly sized.
bool badly_sized(win::HWND hwnd) {
    auto r = window_rect(hwnd);
    if (!r) return true;
    auto [cx, cy] = screen_size();
    return std::int64_t{r->right} - r->left < std::int64_t{cx} - 8 &&
           std::int64_t{r->bottom} - r->top < std::int64_t{cy} - 8;
}

// Split the desktop layer, let attach_valid choose the host, pave. The handle is looked up
// afresh for each step: the window may vanish in between.
void reattach(webview::App& app, std::string const& label) {
    common::log_host("attach: " + split());
    (void)attach_valid(main_window_hwnd(app, label));
    repave(main_window_hwnd(app, label));
}

void boot_check(webview::App& app, std::string const& label, std::uint64_t t, GuardState& s) {
    win::HWND hwnd = main_window_hwnd(app, label);
    if (!hwnd) {
        common::log_host("guard: 启动期 t=" + std::to_string(t) + "ms hwnd=0（主窗句柄还拿不到）");
        return;
    }
    common::log_if_changed("guard_boot", "guard: 启动期 t=" + std::to_string(t) + "ms rect=" + format_rect(window_rect(hwnd)) +
                                            " size_bad=" + format_flag(!in_place(hwnd)) +
                                            " parent_bad=" + format_flag(parent_bad(hwnd)));
    // Only a badly sized window is repaved here: a shifted one may still be settling.
    if (!in_place(hwnd) && badly_sized(hwnd)) repave(hwnd);
    if (s.boot_reattaches >= boot_reattach_limit || !parent_bad(hwnd)) return;
    ++s.boot_reattaches;
    common::log_host("guard: 启动期父级异常 → 重挂（第 " + std::to_string(s.boot_reattaches) +
                    " 次）rect=" + format_rect(window_rect(hwnd)));
    reattach(app, label);
    base::sleep_ms(after_boot_reattach_ms);
}

void check_visible(win::HWND hwnd) {
    if (win::IsWindowVisible(hwnd)) {
        common::log_if_changed("guard_hidden", "guard: 壁纸窗口可见");
        return;
    }
    (void)win::ShowWindow(hwnd, win::SW_SHOWNA);
    common::log_if_changed("guard_hidden", "guard: 壁纸窗口被隐藏 → SW_SHOWNA 恢复 rect=" + format_rect(window_rect(hwnd)));
}

// Keeps the window directly below the icon view in Z order, where nothing of the shell's can
// cover it and it covers no icon.
void check_zslot(win::HWND hwnd, GuardState& s) {
    ++s.zslot_tick;
    std::uint32_t period = s.zslot_fixes >= zslot_fixes_settled ? zslot_period_settled : zslot_period;
    if (s.zslot_tick % period != 0) return;
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    win::HWND anchor = parent ? defview_anchor(parent) : nullptr;
    if (!anchor) {
        common::log_if_changed("zslot", "zslot: 同父下没有 DefView 锚点 → 跳过（顶层兜底态）");
        return;
    }
    win::HWND next = win::GetWindow(anchor, win::GW_HWNDNEXT);
    if (next == hwnd) {
        common::log_if_changed("zslot", "zslot: ✅ 已紧贴图标层之下");
        return;
    }
    (void)win::SetWindowPos(hwnd, anchor, 0, 0, 0, 0,
                            win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW);
    saturating_increment(s.zslot_fixes);
    common::log_if_changed("zslot", "zslot: 🔧 槽位被占（DefView 下一位是 " + hex(next) + " " +
                                       (next ? window_class_name(next) : std::string("-")) +
                                       "）→ 已用纯 Z 序抢回紧贴 DefView 之下（第 " + std::to_string(s.zslot_fixes) + " 次）");
}

// Moves the window to the WorkerW that carries a desktop overlay (so the overlay floats above the
// pond) and back when it goes. Returns whether the parent was a "WorkerW" before any move.
bool check_host(webview::App& app, std::string const& label, win::HWND hwnd, GuardState& s) {
    win::HWND stable = overlay_host();
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    std::string parent_class = parent ? window_class_name(parent) : std::string("<none>");
    bool const parent_is_workerw = parent_class == "WorkerW";
    // Windows keeps a classic split's WorkerW top-level and it is the stable host itself, so only one inside Progman goes back.
    bool const in_overlay_kind_host =
        parent_is_workerw && win::GetAncestor(parent, win::GA_PARENT) != win::GetDesktopWindow();
    bool const needs_move = stable ? parent != stable : in_overlay_kind_host;
    if (!needs_move || base::now_ms() - s.last_migration < migration_spacing_ms) return parent_is_workerw;
    common::log_host("guard: 宿主迁移 " + parent_class + " → " + (stable ? "WorkerW " + hex(stable) : std::string("Progman")) +
                    "（浮层" + (stable ? "出现：需与它同父才能浮在鱼塘上" : "消失：回到稳定宿主") + "）");
    reattach(app, label);
    s.last_migration = base::now_ms();
    return parent_is_workerw;
}

void check_size(win::HWND hwnd, GuardState& s) {
    if (in_place(hwnd)) {
        s.mismatch_since.reset();
        return;
    }
    if (badly_sized(hwnd)) {
        repave(hwnd);
        s.mismatch_since.reset();
        return;
    }
    // Slightly out of place: repave only once the screen size has held still for a while, so a
    // change of resolution that the shell is still following is not fought.
    ScreenSize now_screen = screen_size();
    bool const same_screen = now_screen.cx == s.mismatch_screen.cx && now_screen.cy == s.mismatch_screen.cy;
    if (!s.mismatch_since || !same_screen) {
        s.mismatch_since = base::now_ms();
        s.mismatch_screen = now_screen;
        return;
    }
    if (base::now_ms() - *s.mismatch_since >= screen_stable_ms) {
        repave(hwnd);
        s.mismatch_since.reset();
    }
}

void check_parent(webview::App& app, std::string const& label, win::HWND hwnd, GuardState& s) {
    if (!parent_bad(hwnd)) {
        common::log_if_changed("guard_parent_bad", "guard: 父级正常");
        s.parent_tries = 0;
        return;
    }
    std::uint64_t wait_s = parent_backoff_s[std::min<std::uint32_t>(s.parent_tries, 4)];
    common::log_if_changed("guard_parent_bad", "guard: 父级异常 rect=" + format_rect(window_rect(hwnd)) +
                                                  " tries=" + std::to_string(s.parent_tries) +
                                                  " 等待=" + std::to_string(wait_s) + "s");
    if (s.parent_tries > steady_reattach_limit || base::now_ms() - s.last_reattach < wait_s * 1000) return;
    common::log_host("guard: 重挂桌面层（第 " + std::to_string(std::uint64_t{s.parent_tries} + 1) + " 次）");
    reattach(app, label);
    s.last_reattach = base::now_ms();
    saturating_increment(s.parent_tries);
}

}  // namespace

void guard_boot_phase(webview::AppLease const& lease, std::string const& label, GuardState& state) {
    std::uint64_t prev = boot_reference_ms;
    for (std::uint64_t t : boot_labels_ms) {
        base::sleep_ms(t - prev);
        prev = t;
        if (!lease.alive()) return;
        boot_check(lease.app(), label, t, state);
    }
    state.last_reattach = base::now_ms();
    state.last_migration = base::now_ms();
}

void guard_steady_pass(webview::App& app, std::string const& label, GuardState& state) {
    base::sleep_ms(pass_ms);
    win::HWND hwnd = main_window_hwnd(app, label);
    if (!hwnd) {
        common::log_if_changed("guard_handle", "guard: 稳态 hwnd=0（主窗句柄消失！）");
        return;
    }
    check_visible(hwnd);
    check_zslot(hwnd, state);
    bool const parent_is_workerw = check_host(app, label, hwnd, state);
    update_overlay_holes(hwnd, parent_is_workerw, state.applied_holes);
    check_size(hwnd, state);
    check_parent(app, label, hwnd, state);
}

void wallpaper_guard_thread(webview::AppLease lease, std::string label) {
    GuardState state;
    guard_boot_phase(lease, label, state);
    while (lease.alive()) guard_steady_pass(lease.app(), label, state);
}

bool guard_switched_off() {
    if (char const* v = std::getenv("POND_NO_WP_GUARD"); v && base::to_utf16_strict(v)) return true;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(common::product_dir() / "no_wallpaper_guard.flag", ec));
}

}  // namespace desktop
