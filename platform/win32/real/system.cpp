// Time, errors, identity, environment, paths and threads on the real kernel32.

#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

// The tick count and sleeps go through the process clock, as on every target, so tests may run
// on virtual time here too.
ULONGLONG GetTickCount64() { return base::now_ms(); }
void Sleep(DWORD ms) { base::sleep_ms(ms); }

void GetLocalTime(SYSTEMTIME* st) { ::GetLocalTime(reinterpret_cast<::SYSTEMTIME*>(st)); }
void GetSystemTimePreciseAsFileTime(FILETIME* ft) {
    ::GetSystemTimePreciseAsFileTime(reinterpret_cast<::FILETIME*>(ft));
}

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD code) { ::SetLastError(code); }

std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    ::DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "Unknown error (0x%X)", static_cast<unsigned>(code));
        return buf;
    }
    std::u16string message(reinterpret_cast<char16_t const*>(text), n);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
        message.pop_back();
    return base::to_utf8(message);
}

DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }
DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    return ::GetEnvironmentVariableW(sys(name), sys(buffer), size);
}
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) { return ::SetEnvironmentVariableW(sys(name), sys(value)); }
DWORD GetModuleFileNameW(HINSTANCE module, LPWSTR buffer, DWORD size) {
    return ::GetModuleFileNameW(sys(module), sys(buffer), size);
}
DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return ::GetTempPathW(size, sys(buffer)); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(sys(buffer), size); }

HANDLE CreateThread(void* security, std::size_t stack_size, THREAD_START_ROUTINE start, void* param, DWORD flags,
                    DWORD* thread_id) {
    static_assert(std::is_same_v<DWORD (*)(void*), THREAD_START_ROUTINE>);
    return ::CreateThread(static_cast<::SECURITY_ATTRIBUTES*>(security), stack_size,
                          reinterpret_cast<::LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(start)), param, flags,
                          sys(thread_id));
}
BOOL CloseHandle(HANDLE h) { return ::CloseHandle(h); }

// The system's timers run on the system's clock; in the program that is the process clock too.
HANDLE CreateWaitableTimerExW(void* security, LPCWSTR name, DWORD flags, DWORD access) {
    return ::CreateWaitableTimerExW(static_cast<::SECURITY_ATTRIBUTES*>(security), sys(name), flags, access);
}
BOOL SetWaitableTimer(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void* arg, BOOL resume) {
    static_assert(sizeof(::LARGE_INTEGER) == sizeof(LARGE_INTEGER));
    return ::SetWaitableTimer(timer, reinterpret_cast<::LARGE_INTEGER const*>(due), period,
                              reinterpret_cast<::PTIMERAPCROUTINE>(completion), arg, resume);
}
BOOL SetWaitableTimerEx(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void* arg,
                        void* wake_context, ULONG tolerable_delay) {
    return ::SetWaitableTimerEx(timer, reinterpret_cast<::LARGE_INTEGER const*>(due), period,
                                reinterpret_cast<::PTIMERAPCROUTINE>(completion), arg,
                                static_cast<::PREASON_CONTEXT>(wake_context), tolerable_delay);
}
DWORD WaitForSingleObject(HANDLE object, DWORD ms) { return ::WaitForSingleObject(object, ms); }

void RaiseFailFastException(UINT code) {
    // What the __fastfail intrinsic compiles to (mingw-w64 does not offer it): interrupt 0x29 with
    // the code in ECX ends the process at once, with no handler run.
    __asm__ volatile("int $0x29" : : "c"(code) : "memory");
    __builtin_unreachable();
}

}  // namespace win
