/*
 * Runs finwhirl.exe as a child process and gives the tests what they need to observe it: its exit
 * code, its window and its log file. A Program owns the process handle from a successful start
 * until end_program closes it, and the other calls only borrow it. Text is UTF-8 at the interface
 * and is converted to UTF-16 just before each system call.
 */
#include "wine/support/program_process.h"

#include <windows.h>
#include <shlobj.h>

#include "wine/support/shell_process.h"

namespace wine_test {
namespace {

std::wstring wide(std::string const& utf8) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call only measures and the second fills. With the size given explicitly, no
    // terminator is counted: the two bytes of "é" give n = 1.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring const& w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Carries the wanted process id into the enumeration callbacks and the match back out.
struct WindowSearch {
    DWORD pid = 0;
    HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    // Both must match, as another running instance can have a window of the same class.
    if (pid == s->pid && std::wstring(cls) == L"Finwhirl_WebView") {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Top-level windows and, inside each, its descendants: the pond window lives inside the shell's.
BOOL CALLBACK search_tree(HWND top, LPARAM lp) {
    // EnumChildWindows leaves out the window it starts from, so the top-level one is tested first.
    if (!match_window(top, lp)) return FALSE;
    ::EnumChildWindows(top, match_window, lp);
    // The outcome is read from `found`, which is how a match deep in one tree also stops the walk
    // over the other top-level windows.
    return reinterpret_cast<WindowSearch*>(lp)->found == nullptr;
}

}  // namespace

Program start_program(std::vector<std::string> const& args, std::string const& userdata) {
    std::wstring app = beside_this_program(L"finwhirl.exe");
    // The quoted program path comes first, as argv[0]; with {"again"} the line ends in
    // finwhirl.exe" "again". It is a local string because CreateProcessW wants a buffer it may
    // write to.
    std::wstring line = L"\"" + app + L"\"";
    for (auto const& a : args) line += L" \"" + wide(a) + L"\"";
    // The child takes this process's environment as it is at creation.
    ::SetEnvironmentVariableW(L"FINWHIRL_USERDATA_DIR", wide(userdata).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    Program program;
    if (::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        program.process = pi.hProcess;
        program.pid = pi.dwProcessId;
    }
    ::SetEnvironmentVariableW(L"FINWHIRL_USERDATA_DIR", nullptr);
    // The variable is removed again by now, so children started later do not inherit it. After a
    // failed start, `process` is still null, which the other calls accept.
    return program;
}

long wait_for_exit(Program const& program, unsigned ms) {
    // With ms = 0 this is a poll that returns at once. A program that never started gives -1 too.
    if (program.process == nullptr || ::WaitForSingleObject(program.process, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(program.process, &code);
    return static_cast<long>(code);
}

void end_program(Program& program) {
    if (program.process == nullptr) return;
    if (::WaitForSingleObject(program.process, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(program.process, 1);
        ::WaitForSingleObject(program.process, 30000);
    }
    ::CloseHandle(program.process);
    // Back to null, so a second call does nothing instead of closing the handle twice.
    program = {};
}

bool close_program_window(Program const& program) {
    WindowSearch search{program.pid, nullptr};
    ::EnumWindows(search_tree, reinterpret_cast<LPARAM>(&search));
    // EnumWindows returns FALSE when a match stops it, so `found` decides. The message is only
    // queued: true does not mean the window has closed, and wait_for_exit has to follow.
    return search.found != nullptr && ::PostMessageW(search.found, WM_CLOSE, 0, 0);
}

std::string default_log_path() {
    PWSTR docs = nullptr;
    std::wstring path;
    if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &docs) == S_OK) path = docs;
    ::CoTaskMemFree(docs);
    return narrow(path + L"\\Finwhirl\\host_debug.log");
}

std::string make_test_folder(std::string const& stem) {
    wchar_t tmp[MAX_PATH];
    DWORD n = ::GetTempPathW(MAX_PATH, tmp);
    // The temporary path already ends in a backslash. Process id and tick count keep runs apart,
    // as in finwhirl-e2e-1234-567890.
    std::wstring dir = std::wstring(tmp, n) + wide(stem) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(dir.c_str(), nullptr);
    return narrow(dir);
}

std::string read_text_file(std::string const& path) {
    // All three share flags are given so that the open works while the program still has its log
    // open for writing.
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    ::CloseHandle(h);
    return out;
}

void delete_file(std::string const& path) { ::DeleteFileW(wide(path).c_str()); }

}  // namespace wine_test
