#pragma once
// Win32 data types and constants the host uses, with their Windows names and values.
// Our own definitions: handles are opaque pointer-sized values, text is UTF-16 (char16_t).

#include <cstdint>

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using NTSTATUS = std::int32_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = DWORD;
using ULONGLONG = std::uint64_t;
using ULONG = std::uint32_t;
using WCHAR = char16_t;
using LPCWSTR = WCHAR const*;
using LPWSTR = WCHAR*;

// BOOL is a plain int, so test results against 0 rather than against TRUE. GetMessageW, for one,
// returns -1 on error, which is neither constant.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Each handle kind points to its own incomplete struct, so the compiler rejects an HHOOK where an
// HWND is expected. HGDIOBJ and HANDLE are void* and give no such protection: the typed handles
// convert to them silently.
struct HWND__;
using HWND = HWND__*;
struct HHOOK__;
using HHOOK = HHOOK__*;
struct HDC__;
using HDC = HDC__*;
struct HRGN__;
using HRGN = HRGN__*;
using HGDIOBJ = void*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HKEY__;
using HKEY = HKEY__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HANDLE = void*;

// Signed, because screen points on a monitor left of or above the primary one are negative.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};

// Right and bottom lie just outside the rectangle, so width is right - left: left -1920 with right
// 0 is 1920 wide.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend bool operator==(RECT const&, RECT const&) = default;
};

// hwnd is null for messages posted with PostThreadMessageW; DispatchMessageW has no window to hand
// those to, so the message loop has to handle them itself.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// What lParam points to in a WH_MOUSE_LL hook procedure; pt is in screen coordinates.
struct MSLLHOOKSTRUCT {
    POINT pt;
    // For wheel messages the high word is a signed distance in units of WHEEL_DELTA. 0xFF880000
    // has the high word 0xFF88, which is -120 as a signed 16-bit number: one notch towards the
    // user. Read as unsigned it would be 65416.
    DWORD mouseData = 0;
    DWORD flags = 0;
    DWORD time = 0;
    ULONG_PTR dwExtraInfo = 0;
};

struct LASTINPUTINFO {
    UINT cbSize = sizeof(LASTINPUTINFO);
    // Millisecond tick count that wraps after about 49.7 days. Subtract as DWORD so the wrap
    // cancels out: 5 - 0xFFFFFFFB gives 10.
    DWORD dwTime = 0;
};

struct MONITORINFOEXW {
    // 104 bytes (4 + 16 + 16 + 4 + 64). The size tells GetMonitorInfoW that szDevice is present,
    // as the shorter MONITORINFO ends after dwFlags.
    DWORD cbSize = sizeof(MONITORINFOEXW);
    RECT rcMonitor;
    // The monitor's area less the taskbar and docked toolbars; use rcMonitor to cover the whole
    // screen.
    RECT rcWork;
    DWORD dwFlags = 0;
    WCHAR szDevice[32] = {};
};

struct SYSTEMTIME {
    // No default values here, unlike the structs around it: a local declared without {} holds
    // indeterminate numbers until something fills it. Months count from 1, and day of week 0 is
    // Sunday.
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// One 64-bit count of 100 ns steps since 1601 (UTC), cut in two. Join the halves with (high << 32)
// | low after widening high to 64 bits; the struct is only 4-byte aligned, so don't cast its
// address to a 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct RTL_OSVERSIONINFOW {
    // Not preset, unlike the cbSize fields above; under the Win32 contract the caller stores the
    // struct's size here before RtlGetVersion.
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    WCHAR szCSDVersion[128] = {};
};

// A length in bytes and a bare pointer. Copies share the same buffer and nothing here frees it, so
// ownership has to be settled by the code that uses it.
struct DATA_BLOB {
    DWORD cbData = 0;
    BYTE* pbData = nullptr;
};

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

// lParam of WM_WINDOWPOSCHANGED: the window's new place (x, y relative to the parent's client area).
struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    // SWP_ bits; SWP_NOMOVE or SWP_NOSIZE here means that the position or the size did not change.
    UINT flags = 0;
};

// Special window handles for SetWindowPos's insert-after argument.
inline HWND const HWND_TOP = reinterpret_cast<HWND>(0);
// These are const, not constexpr, because reinterpret_cast is not allowed in a constant
// expression. They are markers for a place in the z-order, not windows to call functions on.
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

// Window styles.
inline constexpr LONG_PTR WS_OVERLAPPED = 0x00000000;
// Positive in a 64-bit LONG_PTR, while GetWindowLongW returns a negative LONG when this bit is
// set. Test with &, which works for both, and don't compare whole style values across the two
// widths.
inline constexpr LONG_PTR WS_POPUP = 0x80000000;
inline constexpr LONG_PTR WS_CHILD = 0x40000000;
inline constexpr LONG_PTR WS_MINIMIZE = 0x20000000;
inline constexpr LONG_PTR WS_VISIBLE = 0x10000000;
inline constexpr LONG_PTR WS_DISABLED = 0x08000000;
inline constexpr LONG_PTR WS_CLIPSIBLINGS = 0x04000000;
inline constexpr LONG_PTR WS_CLIPCHILDREN = 0x02000000;
inline constexpr LONG_PTR WS_MAXIMIZE = 0x01000000;
// Two bits, border (0x00800000) and dialog frame (0x00400000), so a window has a caption only if
// (style & WS_CAPTION) == WS_CAPTION.
inline constexpr LONG_PTR WS_CAPTION = 0x00C00000;
inline constexpr LONG_PTR WS_SYSMENU = 0x00080000;
inline constexpr LONG_PTR WS_THICKFRAME = 0x00040000;
inline constexpr LONG_PTR WS_MINIMIZEBOX = 0x00020000;
inline constexpr LONG_PTR WS_MAXIMIZEBOX = 0x00010000;
inline constexpr LONG_PTR WS_OVERLAPPEDWINDOW = 0x00CF0000;

// Extended window styles.
inline constexpr LONG_PTR WS_EX_TOPMOST = 0x00000008;
inline constexpr LONG_PTR WS_EX_TRANSPARENT = 0x00000020;
inline constexpr LONG_PTR WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr LONG_PTR WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr LONG_PTR WS_EX_APPWINDOW = 0x00040000;
// SetLayeredWindowAttributes needs this style on the window first.
inline constexpr LONG_PTR WS_EX_LAYERED = 0x00080000;
inline constexpr LONG_PTR WS_EX_NOREDIRECTIONBITMAP = 0x00200000;
inline constexpr LONG_PTR WS_EX_NOACTIVATE = 0x08000000;

// GetWindowLong indices.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
// On a top-level window this index changes the owner, not the parent; SetParent changes the
// parent.
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;

// GetAncestor / GetWindow.
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// Layered window attributes.
inline constexpr DWORD LWA_COLORKEY = 0x1;
inline constexpr DWORD LWA_ALPHA = 0x2;

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// The shell's private "split the desktop layer" message, sent to the shell window.
inline constexpr UINT WM_SPAWN_WORKER = 0x052C;
// WM_SIZE wParam values.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT LVM_GETSELECTEDCOUNT = 0x1032;
inline constexpr int WHEEL_DELTA = 120;

// SendMessageTimeout flags.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Hooks.
inline constexpr int WH_MOUSE_LL = 14;
inline constexpr int HC_ACTION = 0;
inline constexpr DWORD LLMHF_INJECTED = 0x00000001;

// Keys.
inline constexpr BYTE VK_LBUTTON = 0x01;
inline constexpr BYTE VK_RBUTTON = 0x02;
inline constexpr BYTE VK_LWIN = 0x5B;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// Monitors.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr int MDT_EFFECTIVE_DPI = 0;

// GDI.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
inline constexpr int ERROR_REGION = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// DWM.
inline constexpr DWORD DWMWA_CLOAKED = 14;
// Any nonzero cloak value means the window is not on screen, although IsWindowVisible may still
// return TRUE.
inline constexpr DWORD DWM_CLOAKED_APP = 0x1;
inline constexpr DWORD DWM_CLOAKED_SHELL = 0x2;
inline constexpr DWORD DWM_CLOAKED_INHERITED = 0x4;

// HRESULTs and status codes.
inline constexpr HRESULT S_OK = 0;
// The literal does not fit a signed 32-bit integer, so the cast turns it negative; failure is
// therefore hr < 0. Codes of the form 0x8007xxxx carry a Win32 error in the low word: 0x80070057
// holds 0x57 = 87, ERROR_INVALID_PARAMETER.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);

// Error codes (GetLastError, registry results).
// Waits and waitable timers (kernel32).
using LONGLONG = std::int64_t;
union LARGE_INTEGER {
    LONGLONG QuadPart;
};
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD CREATE_WAITABLE_TIMER_MANUAL_RESET = 0x00000001;
inline constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
inline constexpr DWORD TIMER_ALL_ACCESS = 0x001F0003;

// Error codes (GetLastError, registry results).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_INVALID_DATA = 13;

// Fast-fail codes.
inline constexpr UINT FAST_FAIL_FATAL_APP_EXIT = 7;

}  // namespace win
