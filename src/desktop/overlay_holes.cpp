#include "src/desktop/overlay_holes.h"

#include <algorithm>
#include <string>

#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"

namespace desktop {
namespace {

std::int64_t width_of(win::RECT const& r) { return std::int64_t{r.right} - r.left; }
std::int64_t height_of(win::RECT const& r) { return std::int64_t{r.bottom} - r.top; }

// The overlays inside every WorkerW below the window's parent, in enumeration order. A WorkerW
// nested in another is enumerated by both, so its overlays appear once for each.
std::vector<win::RECT> collect_holes(win::HWND hwnd) {
    auto [cx, cy] = screen_size();
    win::HWND parent = win::GetAncestor(hwnd, win::GA_PARENT);
    if (!parent) return {};
    WorkerwChildren workers;
    win::EnumChildWindows(parent, workerw_children_proc, reinterpret_cast<win::LPARAM>(&workers));
    std::vector<win::RECT> holes;
    for (win::HWND worker : workers.windows) {
        OverlayRects record{{}, hwnd, cx, cy};
        win::EnumChildWindows(worker, overlay_rects_proc, reinterpret_cast<win::LPARAM>(&record));
        holes.insert(holes.end(), record.rects.begin(), record.rects.end());
    }
    return holes;
}

// Cuts `holes` out of the whole window `r` and hands the region to the window. False when nothing
// was applied: the holes would cover more than a quarter of the window, or a region call failed.
bool cut_holes(win::HWND hwnd, win::RECT const& r, std::vector<win::RECT> const& holes) {
    std::int64_t const w = width_of(r), h = height_of(r);
    std::int64_t total = 0;
    for (auto const& hole : holes) total += std::max<std::int64_t>(width_of(hole), 0) * std::max<std::int64_t>(height_of(hole), 0);
    // Safety valve: a hole list this large is more likely a misreading than real overlays, and
    // cutting it would leave the pond mostly invisible.
    if (4 * total > w * h) return false;
    win::HRGN region = win::CreateRectRgn(0, 0, static_cast<int>(w), static_cast<int>(h));
    if (!region) return false;
    for (auto const& hole : holes) {
        win::HRGN cut = win::CreateRectRgn(hole.left - r.left, hole.top - r.top, hole.right - r.left, hole.bottom - r.top);
        if (!cut) continue;  // that hole is left out
        win::CombineRgn(region, region, cut, win::RGN_DIFF);
        win::DeleteObject(cut);
    }
    if (win::SetWindowRgn(hwnd, region, win::TRUE)) return true;  // the system owns the region now
    // Not taken by the window: still ours. Without this a failing window would leak one region
    // on every pass that retries it.
    win::DeleteObject(region);
    return false;
}

}  // namespace

win::BOOL workerw_children_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* record = reinterpret_cast<WorkerwChildren*>(lParam);
    if (record && class_is(hwnd, u"WorkerW")) record->windows.push_back(hwnd);
    return win::TRUE;
}

win::BOOL overlay_rects_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* record = reinterpret_cast<OverlayRects*>(lParam);
    if (!record || hwnd == record->hwnd || !win::IsWindowVisible(hwnd)) return win::TRUE;
    win::RECT r{};
    if (!win::GetWindowRect(hwnd, &r)) return win::TRUE;
    std::int64_t const w = width_of(r), h = height_of(r);
    if (w < 1 || h < 1 || w < 40 || h < 16) return win::TRUE;
    // A window covering (nearly) the whole screen is a desktop layer, not an overlay.
    if (w >= record->cx * 9 / 10 && h >= record->cy * 9 / 10) return win::TRUE;
    record->rects.push_back(r);
    return win::TRUE;
}

void update_overlay_holes(win::HWND hwnd, bool parent_is_workerw, std::optional<std::vector<win::RECT>>& applied_holes) {
    std::vector<win::RECT> holes = parent_is_workerw ? std::vector<win::RECT>{} : collect_holes(hwnd);
    if (applied_holes && *applied_holes == holes) return;

    bool applied = false;
    win::RECT r{};
    if (win::GetWindowRect(hwnd, &r) && width_of(r) > 0 && height_of(r) > 0) {
        if (holes.empty()) {
            (void)win::SetWindowRgn(hwnd, nullptr, win::TRUE);  // the whole window back
            applied = true;
        } else {
            applied = cut_holes(hwnd, r, holes);
        }
    }

    std::string outcome;
    if (holes.empty())
        outcome = parent_is_workerw ? "已挂进 WorkerW（浮层天然在我们之上），无需挖洞" : "无需挖洞（保持整窗）";
    else
        outcome = (applied ? "已挖洞（降级方案）" : "挖洞被跳过（安全阀/失败）") + format_rects(holes);
    common::log_if_changed("overlay_holes", "overlay: 桌面浮层 " + std::to_string(holes.size()) + " 个 → " + outcome);
    if (applied) applied_holes = std::move(holes);
}

}  // namespace desktop
