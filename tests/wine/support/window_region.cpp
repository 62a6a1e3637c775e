#include "wine/support/window_region.h"

#include <windows.h>

namespace wine_test {

std::optional<bool> region_holds(std::uintptr_t handle, int x, int y) {
    HWND hwnd = reinterpret_cast<HWND>(handle);
    RECT r;
    if (!::GetWindowRect(hwnd, &r)) return std::nullopt;
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    std::optional<bool> holds;
    // The region is in window coordinates: relative to the window's top-left corner.
    if (::GetWindowRgn(hwnd, region) != ERROR) holds = ::PtInRegion(region, x - r.left, y - r.top) != 0;
    ::DeleteObject(region);
    return holds;
}

}  // namespace wine_test
