/*
 * Makes a popup that fills itself with one solid colour whenever it is asked to paint. The colour
 * travels in the window's GWLP_USERDATA slot: the maker stores it after creation and the window
 * procedure reads it at each WM_PAINT, so windows of different colours share one class.
 */
#include "wine/support/painted_window.h"

#include <windows.h>

namespace wine_test {
namespace {

LRESULT CALLBACK painted_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        ::FillRect(dc, &ps.rcPaint, brush);
        ::DeleteObject(brush);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    // Non-zero says the background is done; WM_PAINT covers the whole invalid area anyway.
    if (msg == WM_ERASEBKGND) return 1;
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

std::uintptr_t make_painted_window(std::uint32_t colour, int x, int y, int cx, int cy) {
    // Registered at the first call and kept for the process, since registering the same class name
    // again would fail.
    static ATOM const cls = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = painted_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"FinwhirlTestPainted";
        return ::RegisterClassExW(&wc);
    }();
    if (!cls) return 0;
    // Created without WS_VISIBLE, so the colour is in place before the window is shown and first
    // painted.
    HWND hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"FinwhirlTestPainted", L"painted", WS_POPUP, x, y, cx, cy,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return 0;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
    ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    ::UpdateWindow(hwnd);
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

}  // namespace wine_test
