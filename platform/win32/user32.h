#pragma once
// Windows, messages, input, monitors: the user32 (and shcore) calls the host makes, with their
// Win32 meanings. On this machine they are answered by the simulated desktop (platform/win32/sim).
// Thread-safe like their Windows originals. Failures return 0/FALSE/NULL and set the last error.

#include "platform/win32/types.h"

namespace win {

// The desktop the program runs on exists before it starts: on Windows it is the system's and
// nothing is done; the simulator installs its default desktop here (FINWHIRL_SIM_SCENARIO).
void ensure_desktop_exists();

// Window tree and queries.
HWND GetShellWindow();
HWND GetDesktopWindow();
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);  // all descendants
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title);  // direct children
int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Grows a client rectangle into the window rectangle a window of these styles needs for it.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
// Converts a screen point into `hwnd`'s client coordinates (those SetWindowPos takes for its children).
BOOL ScreenToClient(HWND hwnd, POINT* pt);
LONG GetWindowLongW(HWND hwnd, int index);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND WindowFromPoint(POINT pt);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
int GetSystemMetrics(int index);

// Window creation and change.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, WNDPROC proc);
BOOL DestroyWindow(HWND hwnd);
HWND SetParent(HWND child, HWND new_parent);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL ShowWindowAsync(HWND hwnd, int cmd);
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);

// Messages.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns >0 for a message, 0 for WM_QUIT, -1 on error. Sent messages are dispatched meanwhile.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL TranslateMessage(MSG const* msg);
LRESULT DispatchMessageW(MSG const* msg);
// The system's handling of a message a window procedure does not handle itself (the simulator
// models it for the messages it knows: WM_GETTEXT, LVM_GETSELECTEDCOUNT; 0 for the rest).
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
// The system-wide number of a named message (0xC000..0xFFFF), the same for every caller and any
// case of the name; 0 with the last error for an empty name. The shell broadcasts the one named
// "TaskbarCreated" to top-level windows when its taskbar comes (back) up.
UINT RegisterWindowMessageW(LPCWSTR name);

// Input.
HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);
BOOL GetCursorPos(POINT* pt);
short GetAsyncKeyState(int vkey);
BOOL GetLastInputInfo(LASTINPUTINFO* info);
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra_info);

// Monitors and DPI.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
BOOL EnumDisplayMonitors(HDC hdc, RECT const* clip, MONITORENUMPROC proc, LPARAM lParam);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info);
HRESULT GetDpiForMonitor(HMONITOR monitor, int dpi_type, UINT* dpi_x, UINT* dpi_y);

}  // namespace win
