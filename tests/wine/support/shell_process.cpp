/*
 * Starts and stops the helper processes the tests run against, the scripted shell and a foreign
 * window, and supplies input and message pumping for the test thread. One process of each kind is
 * tracked in a file-level variable, and starting a new one first ends the one before. A shell
 * counts as started only once it has signalled a named event, and as gone only after its windows
 * have had time to disappear.
 */
#include "wine/support/shell_process.h"

#include <windows.h>

#include <string>

namespace wine_test {
namespace {

HANDLE g_process = nullptr;

}  // namespace

std::wstring beside_this_program(wchar_t const* name) {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    // Keeps everything up to and including the last separator: in C:\t\a.exe it is at index 4, so
    // 5 characters stay, C:\t\.
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + name;
}

char const* layout_name(Layout layout) { return layout == Layout::Classic ? "classic" : "raised"; }

bool start_shell(Layout layout) {
    // Also waits for the old Progman to go, so that window searches cannot find the earlier shell.
    kill_shell();
    wchar_t const* event_name = L"Local\\finwhirl-winshell-ready";
    // Created before the process, so the name exists when the shell looks for it. Manual reset
    // keeps it signalled once set.
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, event_name);
    if (!ready) return false;
    std::wstring app = beside_this_program(L"winshell.exe");
    std::wstring line = L"\"" + app + L"\" " + (layout == Layout::Classic ? L"classic" : L"raised") +
                        L" --ready=" + event_name;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    bool ok = ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    if (ok) {
        ::CloseHandle(pi.hThread);
        g_process = pi.hProcess;
        // The order matters: index 0 is the ready event, so WAIT_OBJECT_0 means ready, while an
        // early exit gives the next value and a timeout another; both of those count as failure.
        HANDLE waits[2] = {ready, pi.hProcess};
        // Generous: the first start of a Wine prefix is slow; a shell that exits is a failure.
        ok = ::WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ::CloseHandle(ready);
    // On a failed wait g_process stays set, so the next kill_shell still ends that process.
    return ok;
}

void kill_shell() {
    if (!g_process) return;
    ::TerminateProcess(g_process, 1);
    ::WaitForSingleObject(g_process, 30000);
    ::CloseHandle(g_process);
    g_process = nullptr;
    // The server destroys a dead process's windows some time after the process is gone (long on a
    // loaded machine); the next shell must not meet the old Progman.
    ULONGLONG const give_up = ::GetTickCount64() + 30000;
    // Pumps at least once, and pumps rather than sleeps so that this thread's own windows keep
    // answering.
    do {
        pump_messages(20);
    } while (::FindWindowW(L"Progman", nullptr) && ::GetTickCount64() < give_up);
}

namespace {

PROCESS_INFORMATION s_foreign{};

// The first visible top-level window of the process `pid`.
HWND visible_window_of(DWORD pid) {
    HWND w = nullptr;
    // Passing the last window back in continues the search after it; the null class and title
    // match everything.
    while ((w = ::FindWindowExW(nullptr, w, nullptr, nullptr)) != nullptr) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == pid && ::IsWindowVisible(w)) return w;
    }
    return nullptr;
}

}  // namespace

std::uintptr_t start_foreign_window() {
    end_foreign_window();
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a large n is a failure
    // as well.
    if (n == 0 || n >= MAX_PATH) return 0;
    std::wstring app = std::wstring(dir) + L"\\notepad.exe";
    std::wstring line = L"\"" + app + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &s_foreign)) {
        s_foreign = {};
        return 0;
    }
    ::WaitForInputIdle(s_foreign.hProcess, 10000);
    HWND found = nullptr;
    // Up to 100 tries 50 ms apart, about 5 s, because the window can appear after the process has
    // gone idle. If none does, the result is 0 but the process is still held for
    // end_foreign_window.
    for (int tries = 0; tries < 100 && !(found = visible_window_of(s_foreign.dwProcessId)); ++tries) ::Sleep(50);
    return reinterpret_cast<std::uintptr_t>(found);
}

void end_foreign_window() {
    if (!s_foreign.hProcess) return;
    ::TerminateProcess(s_foreign.hProcess, 0);
    ::WaitForSingleObject(s_foreign.hProcess, 10000);
    ::CloseHandle(s_foreign.hProcess);
    ::CloseHandle(s_foreign.hThread);
    s_foreign = {};
}

bool send_mouse_move(int x, int y) {
    int vx = ::GetSystemMetrics(SM_XVIRTUALSCREEN), vy = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    int cx = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), cy = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute coordinates are 0..65535 over the virtual desktop.
    in.mi.dx = static_cast<LONG>(((x - vx) * 65535 + (cx - 1) / 2) / (cx - 1));
    // Dividing by cy - 1 maps the last row to exactly 65535, and adding half the divisor rounds to
    // nearest. For y = 300 on a 1080-row screen: (19660500 + 539) / 1079 = 18221.
    in.mi.dy = static_cast<LONG>(((y - vy) * 65535 + (cy - 1) / 2) / (cy - 1));
    // VIRTUALDESK makes the range span all monitors, matching the metrics read above; without it,
    // it would cover the primary one only.
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    return ::SendInput(1, &in, sizeof in) == 1;
}

bool send_left_click() {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Press and release go in one call, so no other input can come between them. There is no move
    // flag, so the click lands where the cursor is.
    return ::SendInput(2, in, sizeof in[0]) == 2;
}

void pump_messages(unsigned ms) {
    ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ULONGLONG now = ::GetTickCount64();
        // Checked after the queue is drained, so ms = 0 still handles what is waiting, and end -
        // now below is above zero. The wait then ends at new input or when the time is up.
        if (now >= end) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

}  // namespace wine_test
