#pragma once
// Fatal errors: an unrecoverable failure on any thread is written to the debug log, then reported
// on standard error by the handler that was installed before ours, and the process ends at once.
//
// Thread-safe.

#include <source_location>
#include <string>
#include <string_view>

#include "platform/webview/panic.h"

namespace common {

// Installs fatal_error_hook as the process's fatal-error hook, keeping the one it replaces for
// the report on standard error; routes std::terminate and the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) through fatal(). Call once, on the main thread, before other threads.
void install_fatal_error_hook();

// The hook: logs "PANIC: {location}\n{message}", then calls the previous hook.
void fatal_error_hook(webview::PanicInfo const& info);

// "file:line:column", then a line break and the message when there is one.
std::string panic_description(webview::PanicInfo const& info);

// Raises a fatal error at the caller's location; never returns.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace common
