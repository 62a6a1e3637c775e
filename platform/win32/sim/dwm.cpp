// Desktop Window Manager attributes of the simulated desktop's windows.

#include "platform/win32/dwmapi.h"
#include "platform/win32/sim/desktop_state.h"

namespace win {

using namespace win::sim::detail;

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w) return E_HANDLE;
    if (attribute != DWMWA_CLOAKED || !value || size != sizeof(DWORD)) return E_INVALIDARG;
    *static_cast<DWORD*>(value) = w->cloaked;
    return S_OK;
}

}  // namespace win
