// Messages and queues on the real user32.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

namespace {

MSG own(::MSG const& m) {
    return MSG{real::own(m.hwnd), m.message, m.wParam, m.lParam, m.time, POINT{m.pt.x, m.pt.y}};
}
::MSG sys(MSG const& m) {
    ::MSG out{};
    out.hwnd = real::sys(m.hwnd);
    out.message = m.message;
    out.wParam = m.wParam;
    out.lParam = m.lParam;
    out.time = m.time;
    out.pt = ::POINT{m.pt.x, m.pt.y};
    return out;
}

}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(real::sys(hwnd), msg, wParam, lParam);
}
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result) {
    return ::SendMessageTimeoutW(real::sys(hwnd), msg, wParam, lParam, flags, timeout_ms, result);
}
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(real::sys(hwnd), msg, wParam, lParam);
}
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(thread_id, msg, wParam, lParam);
}
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    ::MSG m{};
    BOOL r = ::GetMessageW(&m, real::sys(hwnd), filter_min, filter_max);
    if (r != -1) *msg = own(m);
    return r;
}
BOOL TranslateMessage(MSG const* msg) {
    ::MSG m = sys(*msg);
    return ::TranslateMessage(&m);
}
LRESULT DispatchMessageW(MSG const* msg) {
    ::MSG m = sys(*msg);
    return ::DispatchMessageW(&m);
}
void PostQuitMessage(int exit_code) { ::PostQuitMessage(exit_code); }

}  // namespace win
