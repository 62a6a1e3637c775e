#include "platform/base/process_signals.h"

#include <windows.h>

#include <csignal>
#include <thread>

namespace base {
namespace {

// The console handler only releases the semaphore; the watcher thread turns it into the request.
::HANDLE s_stop_requests = nullptr;
// Set once the program has been told; a close, log-off or shutdown event waits for it a moment,
// because the system ends the process when the handler returns.
::HANDLE s_stop_delivered = nullptr;

::BOOL WINAPI on_console_event(::DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ::ReleaseSemaphore(s_stop_requests, 1, nullptr);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ::ReleaseSemaphore(s_stop_requests, 1, nullptr);
        // The system allows a close handler about five seconds; the program's own stop is shorter.
        ::WaitForSingleObject(s_stop_delivered, 4000);
        return TRUE;
    default: return FALSE;
    }
}

FaultHandler s_on_fault = nullptr;

char const* exception_name(::DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    default: return "EXCEPTION";
    }
}

// The stack overflow goes through a vectored handler: by the time the unhandled-exception filter
// would run, the overflowed stack has no room left for it. The other faults wait for the filter, so
// an exception some code handles itself (C++ exceptions are SEH exceptions here) is never reported.
::LONG WINAPI on_first_chance(::EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW && s_on_fault) {
        FaultHandler const handler = s_on_fault;
        s_on_fault = nullptr;  // a second fault inside the report gets the default action
        handler(exception_name(EXCEPTION_STACK_OVERFLOW));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

::LONG WINAPI on_unhandled(::EXCEPTION_POINTERS* info) {
    if (s_on_fault) {
        FaultHandler const handler = s_on_fault;
        s_on_fault = nullptr;
        handler(exception_name(info->ExceptionRecord->ExceptionCode));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
    if (s_on_fault) {
        FaultHandler const handler = s_on_fault;
        s_on_fault = nullptr;
        handler("SIGABRT");
    }
}

}  // namespace

void catch_stop_requests() {
    s_stop_requests = ::CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
    s_stop_delivered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s_stop_requests || !s_stop_delivered || !::SetConsoleCtrlHandler(on_console_event, TRUE)) {
        if (s_stop_requests) ::CloseHandle(s_stop_requests);
        s_stop_requests = nullptr;
    }
}

void deliver_stop_requests(std::function<void()> on_stop) {
    if (!s_stop_requests) return;
    // A plain thread: it blocks on the semaphore, not in the process clock.
    std::thread([on_stop = std::move(on_stop)] {
        while (::WaitForSingleObject(s_stop_requests, INFINITE) == WAIT_OBJECT_0) {
            on_stop();
            ::SetEvent(s_stop_delivered);
        }
    }).detach();
}

void catch_fatal_faults(FaultHandler on_fault) {
    s_on_fault = on_fault;
    prepare_thread_for_faults();
    ::AddVectoredExceptionHandler(1, on_first_chance);
    ::SetUnhandledExceptionFilter(on_unhandled);
    std::signal(SIGABRT, on_abort);
}

void prepare_thread_for_faults() {
    // Room on the faulting thread's stack for the report after an overflow.
    ::ULONG guarantee = 1 << 16;
    ::SetThreadStackGuarantee(&guarantee);
}

void exit_process_now(int code) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<::UINT>(code));
    __builtin_unreachable();
}

}  // namespace base
