#include "src/desktop/occlusion.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/wallpaper_state.h"

namespace desktop {
namespace {

constexpr std::uint64_t recent_input_ms = 3000;
constexpr std::uint64_t pass_interval_ms = 1000;

std::int64_t area(win::RECT const& r) {
    // Both sides are widened before multiplying, since a product such as 65536 by 65536 does not
    // fit in 32 bits.
    return static_cast<std::int64_t>(r.right - r.left) * static_cast<std::int64_t>(r.bottom - r.top);
}

std::int64_t overlap_area(win::RECT const& a, win::RECT const& b) {
    // Each side is clamped by itself: for rectangles apart in both directions, -10 times -20 would
    // otherwise count as an overlap of 200.
    std::int64_t w = std::max<std::int64_t>(0, std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left));
    std::int64_t h = std::max<std::int64_t>(0, std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top));
    return w * h;
}

bool class_one_of(win::HWND hwnd, std::initializer_list<std::u16string_view> names) {
    return std::any_of(names.begin(), names.end(), [hwnd](std::u16string_view n) { return class_is(hwnd, n); });
}

std::string class_text(win::HWND hwnd) {
    win::WCHAR buf[64] = {};
    int n = win::GetClassNameW(hwnd, buf, 64);
    if (n <= 0) return {};
    return base::to_utf8(std::u16string_view(buf, static_cast<std::size_t>(n)));
}

// The foreground window, for the log line that says what hides the pond.
std::string occluder_description(win::HWND pond) {
    win::HWND fg = win::GetForegroundWindow();
    if (!fg) return "前台=NULL";
    win::RECT fr{}, pr{};
    // A failed read becomes an empty rectangle. An unreadable foreground window then shows as 0%,
    // an unreadable pond as -1%, which also avoids dividing by zero.
    if (!win::GetWindowRect(fg, &fr)) fr = {};
    if (!win::GetWindowRect(pond, &pr)) pr = {};
    std::int64_t pond_area = area(pr);
    std::int64_t pct = pond_area <= 0 ? -1 : overlap_area(fr, pr) * 100 / pond_area;
    // Window titles on Windows name the user's documents and mail, and reading our own waits on our event loop, so none is read.
    return "hwnd=0x" + hwnd_hex(fg) + " class=" + class_text(fg) + " title=<redacted> 覆盖=" + std::to_string(pct) + "%";
}

}  // namespace

// Whenever a window or rectangle cannot be had, the answer is false, so in doubt the pond counts
// as visible.
bool wallpaper_occluded(win::HWND hwnd) {
    if (!hwnd) return false;
    std::uint64_t now = win::GetTickCount64();
    std::uint64_t last = LAST_INPUT_TICK.load(std::memory_order_relaxed);
    // Someone who used the desktop within the last 3000 ms is taken to be looking at it, whatever
    // is in front. The clamp covers a stamp newer than `now`.
    if ((now > last ? now - last : 0) < recent_input_ms) return false;
    win::HWND fg = win::GetForegroundWindow();
    if (!fg || fg == hwnd) return false;
    if (win::IsIconic(fg) || win::IsIconic(hwnd)) return false;
    // The shell's own windows come to the front when the desktop or taskbar is clicked, and do not
    // count as cover.
    if (class_one_of(fg, {u"Progman", u"WorkerW", u"Shell_TrayWnd"})) return false;
    if (click_through(fg) || window_cloaked(fg)) return false;
    auto pr = window_rect(hwnd);
    if (!pr) return false;
    auto fr = window_rect(fg);
    if (!fr) return false;
    if (parked_offscreen(*fr)) return false;
    std::int64_t pond_area = area(*pr);
    if (pond_area <= 0) return false;
    // Integer form of a 95% threshold. On a 1920x1080 pond, a 1920x1032 window covers 1,981,440 of
    // 2,073,600 pixels; the limit is 1,969,920, so the pond counts as hidden.
    return overlap_area(*fr, *pr) * 100 >= pond_area * 95;
}

win::BOOL audio_cover_proc(win::HWND window, win::LPARAM lParam) {
    auto* ctx = reinterpret_cast<CoverContext*>(lParam);
    // TRUE is returned on every path because FALSE would stop EnumWindows and leave later windows
    // uncounted.
    if (!ctx || window == ctx->hwnd || !win::IsWindowVisible(window) || win::IsIconic(window)) return win::TRUE;
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(window, &pid);
    // The application's own windows never silence its sound.
    if (pid == win::GetCurrentProcessId()) return win::TRUE;
    if (class_one_of(window, {u"Progman", u"WorkerW", u"Shell_TrayWnd", u"Progman_Window", u"Shell_SecondaryTrayWnd"})) {
        return win::TRUE;
    }
    if (click_through(window) || window_cloaked(window)) return win::TRUE;
    auto wr = window_rect(window);
    if (!wr || parked_offscreen(*wr)) return win::TRUE;
    win::RECT const& r = ctx->rect;
    // Only the part inside the pond is kept, so a window spreading over other monitors is weighed
    // by what it hides here.
    win::RECT inter{std::max(wr->left, r.left), std::max(wr->top, r.top), std::min(wr->right, r.right),
                    std::min(wr->bottom, r.bottom)};
    if (inter.right - inter.left <= 0 || inter.bottom - inter.top <= 0) return win::TRUE;
    std::int64_t inter_area = area(inter);
    // Sides of at least 1 keep the area positive for the percentage tests.
    std::int64_t pond_area = std::int64_t{std::max(r.right - r.left, 1)} * std::max(r.bottom - r.top, 1);
    if (inter_area * 100 < pond_area) return win::TRUE;
    // Overlaps under 1% were dropped above; tool windows need 5%. On a 1920x1080 pond a 200x200
    // overlap is about 1.9%: it counts for a normal window but not for a tool window.
    if (inter_area * 100 < pond_area * 5 && (win::GetWindowLongPtrW(window, win::GWL_EXSTYLE) & win::WS_EX_TOOLWINDOW)) {
        return win::TRUE;
    }
    if (layered_fully_transparent(window)) return win::TRUE;
    if (!visible_in_rect(window, inter)) return win::TRUE;
    ctx->rects.push_back(inter);
    return win::TRUE;
}

bool wallpaper_audio_covered(win::HWND hwnd) {
    if (!hwnd) return false;
    auto r = window_rect(hwnd);
    if (!r) return false;
    CoverContext ctx{{}, hwnd, *r};
    // EnumWindows returns only after the last callback, so a pointer to the local context stays
    // valid throughout.
    win::EnumWindows(audio_cover_proc, reinterpret_cast<win::LPARAM>(&ctx));
    std::int64_t w = r->right - r->left;
    std::int64_t h = r->bottom - r->top;
    if (w <= 0 || h <= 0) return false;
    int count = 0;
    for (std::int64_t i = 1; i <= 9; ++i) {
        for (std::int64_t j = 1; j <= 9; ++j) {
            // Samples lie at tenths of the width and height, from 10% to 90%: on a 1920 wide pond
            // at 192, 384 and so on to 1728 from its left edge.
            std::int64_t x = r->left + (j * w) / 10;
            std::int64_t y = r->top + (i * h) / 10;
            // A point under several windows counts once, so overlapping windows are not added up
            // twice as their areas would be.
            bool in = std::any_of(ctx.rects.begin(), ctx.rects.end(), [x, y](win::RECT const& c) {
                return c.left <= x && x < c.right && c.top <= y && y < c.bottom;
            });
            if (in) ++count;
        }
    }
    // There are 81 points and 90% of them is 72.9. So 73 covered points give 7300 and pass, while
    // 72 give 7200 and do not.
    return count * 100 >= 7290;
}

void occlusion_pass(OcclusionMonitor& m, webview::App& app) {
    bool occ = wallpaper_occluded(m.hwnd);
    if (occ != m.last_occluded) {
        m.last_occluded = occ;
        common::log_host(std::string("occlusion: render-occluded=") + format_flag(occ));
        if (occ) common::log_host("occlusion: 遮挡者 → " + occluder_description(m.hwnd));
        (void)app.emit("wallpaper-occluded", occ);
    }
    bool muted = wallpaper_audio_covered(m.hwnd);
    if (muted != m.last_muted) {
        m.last_muted = muted;
        common::log_host(std::string("occlusion: audio-muted=") + format_flag(muted));
        (void)app.emit("wallpaper-audio-mute", muted);
    }
}

void occlusion_monitor_thread(webview::AppLease lease, win::HWND hwnd) {
    OcclusionMonitor m;
    m.hwnd = hwnd;
    while (lease.alive()) {
        occlusion_pass(m, lease.app());
        // The lease is looked at again only after this pause, so the thread may outlast the
        // application's end by about a second.
        base::sleep_ms(pass_interval_ms);
    }
}

// Computed on the spot, so the reply may be newer than the last emitted event. With no pond window
// stored the answer is false.
void cmd_is_occluded(webview::CommandCall& call) { call.responder.resolve(wallpaper_occluded(WALLPAPER_HWND.load())); }

void cmd_is_audio_muted(webview::CommandCall& call) {
    call.responder.resolve(wallpaper_audio_covered(WALLPAPER_HWND.load()));
}

}  // namespace desktop
