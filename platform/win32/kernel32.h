#pragma once
// Process, thread, time and system calls (kernel32, ntdll), on this machine backed by Linux and the
// process clock (platform/base/clock.h).

#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/win32/types.h"

namespace win {

// Time. The tick count and sleeps go through the process clock, so tests may run on virtual time.
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTimePreciseAsFileTime(FILETIME* ft);

// Errors.
DWORD GetLastError();
void SetLastError(DWORD code);
// The system's message for `code`, without a trailing line break (FormatMessageW).
std::string system_message(DWORD code);

// Identity.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Version and processors.
NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info);
struct SYSTEM_INFO {
    DWORD dwNumberOfProcessors = 0;
};
void GetSystemInfo(SYSTEM_INFO* info);
inline constexpr int RelationProcessorCore = 0;
// Fills `buffer` with processor records; `length` in and out; ERROR_INSUFFICIENT_BUFFER when short.
BOOL GetLogicalProcessorInformationEx(int relation, BYTE* buffer, DWORD* length);

// Environment and paths. Text is UTF-16; a variable's raw value may be ill-formed.
// Returns the length copied (without the terminator), the size needed when `buffer` is too small,
// or 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set.
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Sets the variable for this process and the programs it starts; a null `value` removes it.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
DWORD GetModuleFileNameW(HINSTANCE module, LPWSTR buffer, DWORD size);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// Threads. A thread with a reserved stack of `stack_size` bytes; returns nullptr when refused.
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
using THREAD_START_ROUTINE = DWORD (*)(void* param);
HANDLE CreateThread(void* security, std::size_t stack_size, THREAD_START_ROUTINE start, void* param, DWORD flags,
                    DWORD* thread_id);
// Closes a thread or waitable-timer handle; FALSE with ERROR_INVALID_HANDLE for any other value.
BOOL CloseHandle(HANDLE h);

// Waitable timers. Without CREATE_WAITABLE_TIMER_HIGH_RESOLUTION a timer fires on the system's
// default timer grain (15.625 ms), so an 8 ms wait takes up to 16 ms; with it, on the due time.
// A due time below zero is relative, in 100 ns units; above zero it is an absolute FILETIME.
// `period` (ms, 0 for none) re-arms the timer; completion routines are not supported (must be
// null). Without CREATE_WAITABLE_TIMER_MANUAL_RESET a satisfied wait resets the timer.
HANDLE CreateWaitableTimerExW(void* security, LPCWSTR name, DWORD flags, DWORD access);
BOOL SetWaitableTimer(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void* arg, BOOL resume);
BOOL SetWaitableTimerEx(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void* arg,
                        void* wake_context, ULONG tolerable_delay);
// Waits up to `ms` (INFINITE: no limit) on the process clock for a waitable timer: WAIT_OBJECT_0
// once it has fired, WAIT_TIMEOUT, or WAIT_FAILED with the last error for another handle.
DWORD WaitForSingleObject(HANDLE object, DWORD ms);

// Ends the process at once, running no clean-up (__fastfail).
[[noreturn]] void RaiseFailFastException(UINT code);

// Starts a program without a console window (CREATE_NO_WINDOW), standard input empty and standard
// output and error piped, waits for it and collects both. `application` is the program's full path;
// `command_line` is the whole command line as CommandLineToArgvW reads it. Fails with the OS error
// when the program cannot be started.
struct ProcessOutput {
    DWORD exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};
base::Result<ProcessOutput> RunProcessCaptured(std::u16string const& application, std::u16string const& command_line);

}  // namespace win
