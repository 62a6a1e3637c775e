#include "src/desktop/self_check.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "platform/win32/dwmapi.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"

namespace desktop {
namespace {

// A stage that sees no change sleeps 3 x 700 ms = 2.1 s, so a sequence that goes through all four
// stages sleeps about 8.4 s on the calling thread.
constexpr std::uint64_t sample_interval_ms = 700;
constexpr int samples_per_stage = 3;
constexpr int desk_tree_max_children = 24;
// In pixels, and required of both sides: a window of 1000 x 150 does not count as covering.
constexpr int covering_min_size = 200;

// Shell windows that lie over the desktop by design; they never count as covering it.
constexpr std::string_view shell_classes[] = {
    "Progman",
    "WorkerW",
    "Shell_TrayWnd",
    "Progman_Window",
    "ForegroundStaging",
    "TaskListThumbnailWnd",
    "MultitaskingViewFrame",
    "Shell_SecondaryTrayWnd",
    "Windows.UI.Core.CoreWindow",
    "XamlExplorerHostIslandWindow",
    "Shell_InputSwitchTopLevelWindow",
    "TopLevelWindowForOverflowXamlIsland",
    "Windows.Internal.Shell.TabProxyWindow",
    "ApplicationManager_ImmersiveShellWindow",
};

// A COLORREF keeps red in its lowest byte, so the bytes are taken from the bottom up to give the
// usual order: 0x00332211 becomes "112233".
std::string rgb_hex(win::COLORREF c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return buf;
}

// The shell window's children carry these extended styles in the tree line, in this order.
std::string ex_style_names(std::uint32_t ex) {
    // "-" means no extended style at all; "none", at the end, means that bits are set but none of
    // those listed here.
    if (ex == 0) return "-";
    struct Flag {
        std::uint32_t bit;
        char const* name;
    };
    static constexpr Flag flags[] = {
        {static_cast<std::uint32_t>(win::WS_EX_TRANSPARENT), "TRANSPARENT"},
        {static_cast<std::uint32_t>(win::WS_EX_LAYERED), "LAYERED"},
        {static_cast<std::uint32_t>(win::WS_EX_NOREDIRECTIONBITMAP), "NOREDIRBITMAP"},
        {static_cast<std::uint32_t>(win::WS_EX_TOOLWINDOW), "TOOLWIN"},
        {static_cast<std::uint32_t>(win::WS_EX_APPWINDOW), "APPWIN"},
        {static_cast<std::uint32_t>(win::WS_EX_NOACTIVATE), "NOACTIVATE"},
    };
    std::string out;
    for (auto const& f : flags) {
        if ((ex & f.bit) == 0) continue;
        if (!out.empty()) out += '|';
        out += f.name;
    }
    return out.empty() ? "none" : out;
}

// Exact comparison: a change of one step in one colour channel already makes a point differ. The
// result runs from 0 to 5.
int differing_points(ScreenSample const& a, ScreenSample const& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.points.size(); ++i) d += a.points[i] != b.points[i] ? 1 : 0;
    return d;
}

// True for a flat picture, such as a black screen. As a baseline it tells nothing reliable about
// what is being shown.
bool all_points_equal(ScreenSample const& s) {
    return std::all_of(s.points.begin(), s.points.end(), [&](win::COLORREF c) { return c == s.points[0]; });
}

void log_untrustworthy(std::string_view stage, ScreenSample const& last) {
    common::log_host("selfcheck[" + std::string(stage) + "]: ⚠ 采样不可信（锁屏/关屏/纯色桌面）" +
                    format_screen_sample(last) + " → 放弃判定（不据此报故障）");
}

// Handed to the callback through lParam. own_pid has to be filled in before the enumeration
// starts, because the callback uses it to leave out this process's own windows.
struct CoveringSearch {
    std::vector<win::HWND> found;
    win::DWORD own_pid = 0;
};

// Keeps a window only if it passes every filter. Each rejection returns TRUE as well, since FALSE
// would end EnumWindows and lose the windows still to come.
win::BOOL covering_windows_proc(win::HWND w, win::LPARAM lp) {
    auto* search = reinterpret_cast<CoveringSearch*>(lp);
    if (!win::IsWindowVisible(w) || win::IsIconic(w)) return win::TRUE;
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(w, &pid);
    if (pid == search->own_pid) return win::TRUE;
    auto cls = window_class_name(w);
    if (std::find(std::begin(shell_classes), std::end(shell_classes), cls) != std::end(shell_classes)) {
        return win::TRUE;
    }
    if (win::GetWindowLongPtrW(w, win::GWL_EXSTYLE) & win::WS_EX_TOOLWINDOW) return win::TRUE;
    // IsWindowVisible also answers true for a cloaked window, which DWM does not draw, so cloaking
    // needs its own test.
    if (click_through(w) || window_cloaked(w)) return win::TRUE;
    win::RECT r;
    if (!win::GetWindowRect(w, &r)) return win::TRUE;
    if (r.right - r.left < covering_min_size || r.bottom - r.top < covering_min_size) return win::TRUE;
    search->found.push_back(w);
    return win::TRUE;
}

// Stage 3: host the window under the shell's full-screen WorkerW, where the system wallpaper
// cannot paint over it. True when the page then shows.
bool rehost_under_workerw(win::HWND hwnd, ScreenSample const& baseline) {
    win::HWND shell_wnd = win::GetShellWindow();
    win::HWND w = shell_wnd ? fullscreen_workerw(shell_wnd) : nullptr;
    if (!w || !win::SetParent(hwnd, w)) {
        common::log_host("selfcheck[3-换宿主]: 未找到全屏 WorkerW 子级 → 跳过");
        return false;
    }
    common::log_host("selfcheck[3-换宿主]: SetParent → 0x" + hwnd_hex(w) + "(WorkerW) ok");
    repave(hwnd);
    if (!selfcheck(baseline, "3-换宿主后")) return false;
    common::log_host("selfcheck: ✅ 结论=必须挂在 WorkerW 之下（Progman 直挂会被系统壁纸盖住）" +
                    sample_and_format_screen());
    return true;
}

// Stage 4: raise the window to the top of its siblings only to tell "covered by a layer above"
// from "never composed", then put it back behind the icons. The page counts as not painted
// whatever the diagnosis finds.
void diagnose_by_raising(win::HWND hwnd, ScreenSample const& baseline) {
    auto [cx, cy] = screen_size();
    win::SetWindowPos(hwnd, win::HWND_TOP, -8, -8, cx + 16, cy + 16, win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE);
    if (selfcheck(baseline, "4-置顶诊断")) {
        common::log_host(
            "selfcheck[4-置顶诊断]: 🟡 置顶后能上屏 → "
            "内容能合成，问题是**被上面的层盖住**（不是合成失败）");
    } else {
        common::log_host(
            "selfcheck[4-置顶诊断]: 🔴 置顶后依旧不上屏 → 内容压根没被合成（WebView2/DWM 层问题，与 Z 序无关）");
    }
    win::HWND shell_wnd = win::GetShellWindow();
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    if (shell_wnd && shell_wnd != parent) {
        (void)attach_valid(hwnd);
        common::log_host("selfcheck[还原]: 宿主 0x" + hwnd_hex(parent) + "(" + window_class_name(parent) +
                        ") → 校验宿主 0x" + hwnd_hex(shell_wnd) + "(Progman)");
    }
    repave(hwnd);
    common::log_host("selfcheck: ⛔ 结论=全部策略均未让画面出现" + sample_and_format_screen());
}

}  // namespace

bool ScreenSample::valid() const {
    return std::none_of(points.begin(), points.end(), [](win::COLORREF c) { return c == win::CLR_INVALID; });
}

// For 1920 x 1080 the points are (1, 1), (1918, 1), (1, 1078), (1918, 1078) and (960, 540).
// Without a screen DC the points stay CLR_INVALID, so valid() answers false.
ScreenSample sample_screen() {
    auto [cx, cy] = screen_size();
    ScreenSample s;
    win::HDC dc = win::GetDC(nullptr);
    if (!dc) return s;
    win::POINT const at[5] = {{1, 1}, {cx - 2, 1}, {1, cy - 2}, {cx - 2, cy - 2}, {cx / 2, cy / 2}};
    for (std::size_t i = 0; i < 5; ++i) s.points[i] = win::GetPixel(dc, at[i].x, at[i].y);
    win::ReleaseDC(nullptr, dc);
    return s;
}

std::string format_screen_sample(ScreenSample const& sample) {
    std::string out = " [screen:";
    for (std::size_t i = 0; i < sample.points.size(); ++i) {
        if (i == 4) out += " |中心";
        if (sample.points[i] == win::CLR_INVALID)
            out += "=?";
        else
            out += " #" + rgb_hex(sample.points[i]);
    }
    out += "]";
    return out;
}

std::string sample_and_format_screen() { return format_screen_sample(sample_screen()); }

bool selfcheck(ScreenSample const& baseline, std::string_view stage) {
    std::string const st(stage);
    ScreenSample last;
    if (!baseline.valid() || all_points_equal(baseline)) {
        for (int n = 0; n < samples_per_stage; ++n) {
            base::sleep_ms(sample_interval_ms);
            last = sample_screen();
        }
        log_untrustworthy(stage, last);
        return true;
    }
    bool seen_equal = false;
    for (int n = 1; n <= samples_per_stage; ++n) {
        base::sleep_ms(sample_interval_ms);
        last = sample_screen();
        if (!last.valid()) continue;
        int d = differing_points(last, baseline);
        if (d >= 1) {
            common::log_host("selfcheck[" + st + "]: 第" + std::to_string(n) + "次采样 与基准不同点=" +
                            std::to_string(d) + "/5" + format_screen_sample(last) + " → ✅ 画面已上屏");
            return true;
        }
        seen_equal = true;
    }
    if (seen_equal) {
        common::log_host("selfcheck[" + st + "]: 3 次采样与挂载前基准**逐点相同**" + format_screen_sample(last) +
                        " → 🔴 我们的画面没有被合成到屏幕上");
        return false;
    }
    log_untrustworthy(stage, last);
    return true;
}

bool selfcheck_sequence(win::HWND hwnd, ScreenSample const& baseline) {
    bool painted = false;
    auto conclude = [&](std::string_view text) {
        common::log_host("selfcheck: " + std::string(text) + sample_and_format_screen());
    };
    auto covering = covering_windows();
    if (!covering.empty()) {
        common::log_host("selfcheck: 跳过（" + std::to_string(covering.size()) + " 个窗口压在桌面上，屏幕判据不成立）" +
                        sample_and_format_screen());
        painted = true;
    } else if (selfcheck(baseline, "1-初挂")) {
        conclude("✅ 结论=初挂即上屏");
        painted = true;
    } else {
        common::log_host("selfcheck[2-分裂]: " + split());
        common::log_if_changed("desk_tree", desk_tree(hwnd));
        repave(hwnd);
        if (selfcheck(baseline, "2-分裂后")) {
            conclude("✅ 结论=**需要 0x052C 分裂桌面层**（未分裂时系统壁纸刷掉我们的画面）");
            painted = true;
        }
    }
    if (!painted) painted = rehost_under_workerw(hwnd, baseline);
    if (!painted) diagnose_by_raising(hwnd, baseline);
    common::log_host(std::string("selfcheck: 最终 painted_on_screen=") + format_flag(painted) +
                    " rect=" + format_rect(window_rect(hwnd)) + sample_and_format_screen());
    return painted;
}

std::vector<win::HWND> covering_windows() {
    CoveringSearch search;
    search.own_pid = win::GetCurrentProcessId();
    win::EnumWindows(covering_windows_proc, reinterpret_cast<win::LPARAM>(&search));
    return search.found;
}

std::string desk_tree(win::HWND pond) {
    win::HWND shell_wnd = win::GetShellWindow();
    if (!shell_wnd) return "desk_tree: GetShellWindow()=NULL";
    std::string out = "desk_tree: Progman=0x" + hwnd_hex(shell_wnd) +
                      " vis=" + std::to_string(win::IsWindowVisible(shell_wnd)) +
                      " rect=" + format_rect(window_rect(shell_wnd)) + " | 子级 Z 序(顶→底):";
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, which yields the
    // top-to-bottom order promised in the line.
    win::HWND child = win::GetWindow(shell_wnd, win::GW_CHILD);
    if (!child) return out + " (无子级)";
    // The limit also guarantees an end: windows can be reordered during the walk, and GetWindow
    // could then lead round in a circle.
    for (int n = 0; child && n < desk_tree_max_children; ++n, child = win::GetWindow(child, win::GW_HWNDNEXT)) {
        auto ex = static_cast<std::uint32_t>(win::GetWindowLongPtrW(child, win::GWL_EXSTYLE));
        out += " [0x" + hwnd_hex(child) + " " + window_class_name(child) +
               " vis=" + std::to_string(win::IsWindowVisible(child)) + " rect=" + format_rect(window_rect(child)) +
               " ex=0x" + format_style(ex) + "(" + ex_style_names(ex) + ")" +
               (window_cloaked(child) ? " CLOAKED" : "") + (child == pond ? " <<< 壁纸" : "") + "]";
    }
    return out;
}

}  // namespace desktop
