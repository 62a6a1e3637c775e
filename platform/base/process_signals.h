#pragma once
// Process-wide handlers: stop requests from outside the program and the last word on a crash.
// Here they are POSIX signals; on Windows the same calls map onto SetConsoleCtrlHandler (stop) and
// SetUnhandledExceptionFilter (faults).
//
// Install both on the main thread, before other threads start.

#include <functional>

namespace base {

// Catches the stop requests (SIGINT, SIGTERM) from now on. A request waits until
// deliver_stop_requests hands it on, so one that arrives while the program is still starting is
// not lost. Best effort: when they cannot be caught, the system's default action stays.
void catch_stop_requests();

// Calls `on_stop` once per stop request, on a watcher thread of its own (outside the process
// clock, as it only waits for requests); requests caught before this call are delivered first.
// Does nothing when catch_stop_requests could not catch them.
void deliver_stop_requests(std::function<void()> on_stop);

// Called on the faulting thread with the fault's name ("SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL",
// "SIGABRT"; on Windows the exception's, e.g. "EXCEPTION_ACCESS_VIOLATION", and "SIGABRT"). It runs on a stack of its own, so a stack overflow can still be reported; a second
// fault while it runs gets the system's default action.
using FaultHandler = void (*)(char const* fault_name);

// Routes the fatal faults to `on_fault`, and prepares the calling (main) thread as below.
void catch_fatal_faults(FaultHandler on_fault);

// Gives the calling thread a stack of its own for the fault handler, so a stack overflow on this
// thread is reported too; it goes when the thread ends. Every thread the program starts calls it
// first (start_thread does it for its threads). (On Windows: SetThreadStackGuarantee, so the
// handler has room on the thread that overflowed.)
void prepare_thread_for_faults();

// Ends the process with `code` now, running no destructors or exit handlers.
[[noreturn]] void exit_process_now(int code);

}  // namespace base
