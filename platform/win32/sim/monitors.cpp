// Screen metrics, monitors and DPI of the simulated desktop.

#include <algorithm>
#include <climits>
#include <string>

#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/shell_model.h"
#include "platform/win32/user32.h"

namespace win {

using namespace win::sim::detail;

namespace {

// HMONITOR values are the monitor's position in the list plus one.
HMONITOR to_hmonitor(std::size_t i) { return reinterpret_cast<HMONITOR>(i + 1); }

// Undoes to_hmonitor. With two monitors, 1 and 2 give positions 0 and 1, while 0 and 3 give
// nullopt. A handle is only a position, so one kept across a change of the list names whatever
// monitor sits there afterwards.
std::optional<std::size_t> monitor_index(DesktopLock& d, HMONITOR m) {
    auto v = reinterpret_cast<std::uintptr_t>(m);
    if (v == 0 || v > d->monitors.size()) return std::nullopt;
    return static_cast<std::size_t>(v - 1);
}

// Falls back to 0 when no monitor is marked primary, and also for an empty list, so callers check
// for an empty list before they index with the result.
std::size_t primary_index(DesktopLock& d) {
    for (std::size_t i = 0; i < d->monitors.size(); ++i)
        if (d->monitors[i].primary) return i;
    return 0;
}

// Right and bottom are exclusive, so a point on the edge shared by two adjacent monitors belongs
// to one of them only.
bool contains(RECT const& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Squared distance from the point to the nearest pixel inside the rectangle, 0 when it is inside.
// The + 1 is there because right and bottom are exclusive: with right = 1920, a point at x = 1920
// is 1 away from the last column, 1919.
long long distance_sq(RECT const& r, POINT p) {
    long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

Status monitor_info(HMONITOR monitor, MONITORINFOEXW* info) {
    DesktopLock d;
    auto i = monitor_index(d, monitor);
    if (!i || !info || info->cbSize != sizeof(MONITORINFOEXW) || d->monitor_info_fails)
        return win32_error(ERROR_INVALID_PARAMETER);
    auto const& m = d->monitors[*i];
    info->rcMonitor = m.rect;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    // The suffix is a single digit that follows the list position: position 0 gives 1, position 8
    // gives 9, and position 9 starts again at 1.
    std::u16string device = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + (*i % 9)));
    // The copy below writes no terminator, so the zeros put here are what end the name.
    std::fill(std::begin(info->szDevice), std::end(info->szDevice), 0);
    std::copy(device.begin(), device.end(), info->szDevice);
    return {};
}

}  // namespace

int GetSystemMetrics(int index) {
    DesktopLock d;
    if (d->monitors.empty()) return 0;
    RECT p = d->monitors[primary_index(d)].rect;
    RECT v = virtual_screen(*d);
    switch (index) {
    case SM_CXSCREEN:
        return p.right - p.left;
    case SM_CYSCREEN:
        return p.bottom - p.top;
    case SM_XVIRTUALSCREEN:
        return v.left;
    case SM_YVIRTUALSCREEN:
        return v.top;
    case SM_CXVIRTUALSCREEN:
        return v.right - v.left;
    case SM_CYVIRTUALSCREEN:
        return v.bottom - v.top;
    case SM_CMONITORS:
        return static_cast<int>(d->monitors.size());
    default:
        return 0;
    }
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    DesktopLock d;
    if (d->monitors.empty()) return nullptr;
    // A monitor that contains the point wins whatever the flags are; they matter only for a point
    // outside every monitor.
    for (std::size_t i = 0; i < d->monitors.size(); ++i)
        if (contains(d->monitors[i].rect, pt)) return to_hmonitor(i);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return to_hmonitor(primary_index(d));
    if (flags == MONITOR_DEFAULTTONEAREST) {
        std::size_t best = 0;
        // The strict comparison keeps the earlier monitor when two are equally near.
        for (std::size_t i = 1; i < d->monitors.size(); ++i)
            if (distance_sq(d->monitors[i].rect, pt) < distance_sq(d->monitors[best].rect, pt)) best = i;
        return to_hmonitor(best);
    }
    return nullptr;
}

BOOL EnumDisplayMonitors(HDC, RECT const* clip, MONITORENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    // The list is filled under the lock and the callbacks run after it is released, so proc can
    // take its time or call back into this API. It sees the monitors as they were when the call
    // began.
    std::vector<std::pair<HMONITOR, RECT>> list;
    {
        DesktopLock d;
        for (std::size_t i = 0; i < d->monitors.size(); ++i) {
            RECT r = d->monitors[i].rect;
            if (clip) {
                // The callback gets the visible part, not the whole monitor: a monitor spanning x
                // 0 to 1920 with a clip of 1900 to 2500 is reported as 1900 to 1920. One that
                // merely touches the clip is skipped.
                RECT c{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                       std::min(r.bottom, clip->bottom)};
                if (c.left >= c.right || c.top >= c.bottom) continue;
                r = c;
            }
            list.emplace_back(to_hmonitor(i), r);
        }
    }
    for (auto& [m, r] : list)
        if (!proc(m, nullptr, &r, lParam)) return FALSE;
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info) { return win32_bool(monitor_info(monitor, info)); }

HRESULT GetDpiForMonitor(HMONITOR monitor, int dpi_type, UINT* dpi_x, UINT* dpi_y) {
    DesktopLock d;
    auto i = monitor_index(d, monitor);
    if (!i || !dpi_x || !dpi_y || dpi_type != MDT_EFFECTIVE_DPI) return E_INVALIDARG;
    if (d->monitor_dpi_fails) return E_FAIL;
    *dpi_x = *dpi_y = d->monitors[*i].dpi;
    return S_OK;
}

}  // namespace win
