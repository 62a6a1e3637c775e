// A scripted desktop shell for Wine, which has none: Progman ("Program Manager") holding
// SHELLDLL_DefView and its SysListView32, painted through GDI in known colours, and the reply to
// 0x052C of one Windows layout:
//   winshell classic   the icon view moves into a new top-level WorkerW; an empty WorkerW below it
//                      paints the wallpaper (Windows 8 to 11 23H2)
//   winshell raised    a WorkerW child of Progman, below SHELLDLL_DefView, paints the wallpaper
//                      (Windows 11 24H2 and later); Progman carries WS_EX_NOREDIRECTIONBITMAP
// Optional: --ready=NAME sets the named event once the windows exist. The split is idempotent.
// Killing the process is a shell restart: its windows, and every window inside them, go.
// The icon windows are shaped by window regions to the icons, so what lies below shows through
// elsewhere, as the real, transparent icon view lets it. The wallpaper is not one colour: like a
// picture it differs across the screen (a patch in the lower right corner), so a program judging
// the screen by a few pixels gets a baseline it can trust.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

COLORREF const wallpaper_colour = RGB(20, 60, 110);
COLORREF const wallpaper_patch_colour = RGB(110, 60, 20);
int const wallpaper_patch_size = 200;
COLORREF const icon_colour = RGB(200, 200, 60);
int const icon_count = 4;
int const icon_size = 48;
int const icon_left = 20;
int const icon_pitch = 80;
UINT const split_message = 0x052C;

enum class Layout { Classic, Raised };

struct Shell {
    Layout layout = Layout::Raised;
    HWND progman = nullptr;
    HWND defview = nullptr;
    HWND listview = nullptr;
    HWND icon_workerw = nullptr;
    HWND wallpaper_workerw = nullptr;
    RECT screen{};
};
Shell g_shell;

bool paints_icons(HWND hwnd) {
    return hwnd == g_shell.listview || hwnd == g_shell.defview || hwnd == g_shell.icon_workerw;
}

HBRUSH brush_for(HWND hwnd) {
    static HBRUSH const wallpaper = ::CreateSolidBrush(wallpaper_colour);
    static HBRUSH const icons = ::CreateSolidBrush(icon_colour);
    return paints_icons(hwnd) ? icons : wallpaper;
}

// The icons' rectangles relative to a window that spans the virtual screen.
HRGN icon_region() {
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    for (int i = 0; i < icon_count; ++i) {
        int top = icon_left + i * icon_pitch;
        HRGN one = ::CreateRectRgn(icon_left, top, icon_left + icon_size, top + icon_size);
        ::CombineRgn(region, region, one, RGN_OR);
        ::DeleteObject(one);
    }
    return region;
}

int width() { return g_shell.screen.right - g_shell.screen.left; }
int height() { return g_shell.screen.bottom - g_shell.screen.top; }

// Every window of the shell spans the virtual screen, so one rectangle in client coordinates.
RECT wallpaper_patch() {
    return RECT{width() - wallpaper_patch_size, height() - wallpaper_patch_size, width(), height()};
}

HWND make_window(wchar_t const* cls, wchar_t const* title, DWORD style, DWORD ex_style, HWND parent) {
    bool child = (style & WS_CHILD) != 0;
    int x = child ? 0 : g_shell.screen.left;
    int y = child ? 0 : g_shell.screen.top;
    return ::CreateWindowExW(ex_style, cls, title, style, x, y, width(), height(), parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

void split() {
    Shell& s = g_shell;
    if (s.wallpaper_workerw) return;  // already split: nothing changes
    if (s.layout == Layout::Raised) {
        s.wallpaper_workerw =
            make_window(L"WorkerW", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, s.progman);
        ::SetWindowPos(s.wallpaper_workerw, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
    // Shown only once in place, and never activated, so nothing lifts them off the bottom.
    DWORD const ex = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    s.icon_workerw = make_window(L"WorkerW", L"", WS_POPUP | WS_CLIPCHILDREN, ex, nullptr);
    ::SetWindowRgn(s.icon_workerw, icon_region(), TRUE);
    ::SetParent(s.defview, s.icon_workerw);
    s.wallpaper_workerw = make_window(L"WorkerW", L"", WS_POPUP | WS_CLIPCHILDREN, ex, nullptr);
    // Top to bottom: the icon WorkerW, the wallpaper WorkerW, Progman, all below other windows.
    UINT const keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    ::SetWindowPos(s.icon_workerw, HWND_BOTTOM, 0, 0, 0, 0, keep);
    ::SetWindowPos(s.wallpaper_workerw, HWND_BOTTOM, 0, 0, 0, 0, keep);
    ::SetWindowPos(s.progman, HWND_BOTTOM, 0, 0, 0, 0, keep);
    ::ShowWindow(s.wallpaper_workerw, SW_SHOWNA);
    ::ShowWindow(s.icon_workerw, SW_SHOWNA);
}

// Paints every window of the shell now, so a caller told "ready" reads painted pixels.
void paint_now() { ::RedrawWindow(g_shell.progman, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

LRESULT CALLBACK shell_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        ::FillRect(dc, &ps.rcPaint, brush_for(hwnd));
        static HBRUSH const patch_brush = ::CreateSolidBrush(wallpaper_patch_colour);
        RECT patch = wallpaper_patch(), part{};
        if (!paints_icons(hwnd) && ::IntersectRect(&part, &patch, &ps.rcPaint))
            ::FillRect(dc, &part, patch_brush);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case split_message:
        if (hwnd == g_shell.progman) {
            split();
            paint_now();
            for (HWND w : {g_shell.icon_workerw, g_shell.wallpaper_workerw})
                if (w) ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        return 0;
    case 0x1032:  // LVM_GETSELECTEDCOUNT: nothing is selected
        return 0;
    case WM_CLOSE:
        return 0;  // the shell is ended by killing it, as Explorer is
    default:
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void register_class(wchar_t const* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = shell_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    ::RegisterClassExW(&wc);
}

// GetShellWindow answers the window a shell registered; user32 exports the registration without
// a header declaration.
void register_shell_window(HWND hwnd) {
    using SetShellWindowFn = BOOL(WINAPI*)(HWND);
    auto fn = reinterpret_cast<SetShellWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    if (fn) fn(hwnd);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring ready;
    bool layout_given = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"classic" || a == L"raised") {
            g_shell.layout = a == L"classic" ? Layout::Classic : Layout::Raised;
            layout_given = true;
        } else if (a.rfind(L"--ready=", 0) == 0) {
            ready = a.substr(8);
        } else {
            return 2;
        }
    }
    ::LocalFree(argv);
    if (!layout_given) return 2;

    g_shell.screen = RECT{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                          ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                          ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    for (auto name : {L"Progman", L"SHELLDLL_DefView", L"SysListView32", L"WorkerW"}) register_class(name);

    DWORD progman_ex = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | (g_shell.layout == Layout::Raised ? WS_EX_NOREDIRECTIONBITMAP : 0);
    g_shell.progman =
        make_window(L"Progman", L"Program Manager", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, progman_ex, nullptr);
    g_shell.defview = make_window(L"SHELLDLL_DefView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, g_shell.progman);
    ::SetWindowRgn(g_shell.defview, icon_region(), TRUE);
    g_shell.listview = make_window(L"SysListView32", L"FolderView", WS_CHILD | WS_VISIBLE, 0, g_shell.defview);
    ::SetWindowPos(g_shell.progman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    register_shell_window(g_shell.progman);
    paint_now();

    if (!ready.empty()) {
        if (HANDLE ev = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str())) {
            ::SetEvent(ev);
            ::CloseHandle(ev);
        }
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
