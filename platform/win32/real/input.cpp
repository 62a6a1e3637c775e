// The low-level mouse hook and input state on the real user32.

#include <type_traits>

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

// The interface's hook procedure has the system's signature (int, WPARAM, LPARAM -> LRESULT), and
// MSLLHOOKSTRUCT the system's layout, so the procedure is installed as it is.
static_assert(std::is_same_v<HOOKPROC, ::HOOKPROC>);

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id) {
    // A low-level hook needs a module handle; the program's own serves when none is given.
    ::HINSTANCE m = module ? sys(module) : ::GetModuleHandleW(nullptr);
    return own(::SetWindowsHookExW(id, proc, m, thread_id));
}
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    return ::CallNextHookEx(sys(hook), code, wParam, lParam);
}
BOOL UnhookWindowsHookEx(HHOOK hook) { return ::UnhookWindowsHookEx(sys(hook)); }
BOOL GetCursorPos(POINT* pt) { return ::GetCursorPos(sys(pt)); }
short GetAsyncKeyState(int vkey) { return ::GetAsyncKeyState(vkey); }
BOOL GetLastInputInfo(LASTINPUTINFO* info) { return ::GetLastInputInfo(reinterpret_cast<::LASTINPUTINFO*>(info)); }
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra_info) { ::keybd_event(vk, scan, flags, extra_info); }

}  // namespace win
