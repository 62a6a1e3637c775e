// The window tree, its queries and changes on the real user32.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

namespace {

struct EnumContext {
    WNDENUMPROC proc;
    LPARAM lParam;
};

BOOL CALLBACK enum_trampoline(::HWND hwnd, ::LPARAM context) {
    auto* c = reinterpret_cast<EnumContext*>(context);
    return c->proc(own(hwnd), c->lParam);
}

// The interface's window procedures see the messages the interface names (and the application's
// own); every other message gets the system's default handling, which real windows depend on
// (WM_NCCREATE must answer TRUE for the window to exist, WM_NCHITTEST, painting...).
bool host_handles(::UINT msg) {
    switch (msg) {
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CLOSE:
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_SPAWN_WORKER:
        return true;
    default:
        return msg >= WM_APP;
    }
}

wchar_t const proc_property[] = L"finwhirl.wndproc";

::LRESULT CALLBACK window_trampoline(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<::CREATESTRUCTW*>(lParam);
        ::SetPropW(hwnd, proc_property, cs->lpCreateParams);
    }
    auto proc = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, proc_property));
    if (msg == WM_NCDESTROY) ::RemovePropW(hwnd, proc_property);
    if (proc == nullptr || !host_handles(msg)) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = proc(own(hwnd), msg, wParam, lParam);
    // The default handling of a position change is what sends WM_MOVE and WM_SIZE.
    if (msg == WM_WINDOWPOSCHANGED) ::DefWindowProcW(hwnd, msg, wParam, lParam);
    return r;
}

// What a window created through the interface shows where nothing else is drawn: the
// simulator's plain window colour, so the screen reads the same on both.
constexpr ::COLORREF plain_window_colour = 0x00808080;

// Classes are registered on first use, one per class name, all with the trampoline.
bool ensure_class(LPCWSTR class_name) {
    ::WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    ::HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (::GetClassInfoExW(module, sys(class_name), &existing)) return true;
    ::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_trampoline;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<wchar_t const*>(IDC_ARROW));
    // The default handling of WM_ERASEBKGND fills the window with it; the brush lives as long as
    // the class (the process).
    static ::HBRUSH const background = ::CreateSolidBrush(plain_window_colour);
    wc.hbrBackground = background;
    wc.lpszClassName = sys(class_name);
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(sys(hwnd), msg, wParam, lParam);
}

// The system's desktop is there before any program.
void ensure_desktop_exists() {}

HWND GetShellWindow() { return own(::GetShellWindow()); }
HWND GetDesktopWindow() { return own(::GetDesktopWindow()); }

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    EnumContext c{proc, lParam};
    return ::EnumWindows(enum_trampoline, reinterpret_cast<::LPARAM>(&c));
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    EnumContext c{proc, lParam};
    return ::EnumChildWindows(sys(parent), enum_trampoline, reinterpret_cast<::LPARAM>(&c));
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) { return own(::FindWindowW(sys(class_name), sys(title))); }
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title) {
    return own(::FindWindowExW(sys(parent), sys(child_after), sys(class_name), sys(title)));
}
int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) { return ::GetClassNameW(sys(hwnd), sys(buffer), max_count); }
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
    return ::GetWindowTextW(sys(hwnd), sys(buffer), max_count);
}
BOOL IsWindow(HWND hwnd) { return ::IsWindow(sys(hwnd)); }
BOOL IsWindowVisible(HWND hwnd) { return ::IsWindowVisible(sys(hwnd)); }
BOOL IsIconic(HWND hwnd) { return ::IsIconic(sys(hwnd)); }
BOOL GetWindowRect(HWND hwnd, RECT* rect) { return ::GetWindowRect(sys(hwnd), sys(rect)); }
BOOL GetClientRect(HWND hwnd, RECT* rect) { return ::GetClientRect(sys(hwnd), sys(rect)); }
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
    return ::AdjustWindowRectEx(sys(rect), style, menu, ex_style);
}
BOOL ScreenToClient(HWND hwnd, POINT* pt) { return ::ScreenToClient(sys(hwnd), sys(pt)); }
LONG GetWindowLongW(HWND hwnd, int index) { return ::GetWindowLongW(sys(hwnd), index); }
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return ::GetWindowLongPtrW(sys(hwnd), index); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return ::SetWindowLongPtrW(sys(hwnd), index, value);
}
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    return ::GetLayeredWindowAttributes(sys(hwnd), reinterpret_cast<::COLORREF*>(key), alpha, sys(flags));
}
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    return ::SetLayeredWindowAttributes(sys(hwnd), key, alpha, flags);
}
HWND GetAncestor(HWND hwnd, UINT flags) { return own(::GetAncestor(sys(hwnd), flags)); }
HWND GetParent(HWND hwnd) { return own(::GetParent(sys(hwnd))); }
HWND GetWindow(HWND hwnd, UINT cmd) { return own(::GetWindow(sys(hwnd), cmd)); }
HWND WindowFromPoint(POINT pt) { return own(::WindowFromPoint(::POINT{pt.x, pt.y})); }
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
    return ::GetWindowThreadProcessId(sys(hwnd), sys(process_id));
}
HWND GetForegroundWindow() { return own(::GetForegroundWindow()); }
BOOL SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(sys(hwnd)); }
int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, WNDPROC proc) {
    if (class_name == nullptr) {
        ::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!ensure_class(class_name)) return nullptr;
    return own(::CreateWindowExW(ex_style, sys(class_name), sys(title), style, x, y, width, height, sys(parent),
                                 nullptr, ::GetModuleHandleW(nullptr), reinterpret_cast<void*>(proc)));
}
BOOL DestroyWindow(HWND hwnd) { return ::DestroyWindow(sys(hwnd)); }
HWND SetParent(HWND child, HWND new_parent) { return own(::SetParent(sys(child), sys(new_parent))); }
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(sys(hwnd), sys(insert_after), x, y, cx, cy, flags);
}
BOOL ShowWindow(HWND hwnd, int cmd) { return ::ShowWindow(sys(hwnd), cmd); }
BOOL ShowWindowAsync(HWND hwnd, int cmd) { return ::ShowWindowAsync(sys(hwnd), cmd); }
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) { return ::SetWindowRgn(sys(hwnd), sys(region), redraw); }

}  // namespace win
