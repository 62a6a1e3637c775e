// Monitors and DPI on the real user32 and shcore.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

namespace {

struct MonitorContext {
    MONITORENUMPROC proc;
    LPARAM lParam;
};

BOOL CALLBACK monitor_trampoline(::HMONITOR monitor, ::HDC hdc, ::RECT* rect, ::LPARAM context) {
    auto* c = reinterpret_cast<MonitorContext*>(context);
    return c->proc(own(monitor), own(hdc), reinterpret_cast<RECT*>(rect), c->lParam);
}

}  // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return own(::MonitorFromPoint(::POINT{pt.x, pt.y}, flags)); }

BOOL EnumDisplayMonitors(HDC hdc, RECT const* clip, MONITORENUMPROC proc, LPARAM lParam) {
    MonitorContext c{proc, lParam};
    return ::EnumDisplayMonitors(sys(hdc), sys(clip), monitor_trampoline, reinterpret_cast<::LPARAM>(&c));
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info) {
    return ::GetMonitorInfoW(sys(monitor), reinterpret_cast<::MONITORINFO*>(info));
}

HRESULT GetDpiForMonitor(HMONITOR monitor, int dpi_type, UINT* dpi_x, UINT* dpi_y) {
    return ::GetDpiForMonitor(sys(monitor), static_cast<::MONITOR_DPI_TYPE>(dpi_type), dpi_x, dpi_y);
}

}  // namespace win
