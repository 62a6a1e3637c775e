#pragma once
// The process-wide fatal-error hook. A fatal error (a failed expectation, an impossible state, a
// resource the system refuses) runs the installed hook once and then ends the whole process at
// once with a fast-fail; no clean-up runs and no other thread continues.
//
// Thread-safe.

#include <functional>
#include <source_location>
#include <string>

namespace webview {

struct PanicInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;  // may be empty
};

using PanicHook = std::function<void(PanicInfo const&)>;

// The hook installed now (the default report unless replaced).
PanicHook panic_hook();
// Installs `hook` and returns the one it replaces.
PanicHook set_panic_hook(PanicHook hook);
// The default report: a description of the error on standard error.
void default_panic_report(PanicInfo const& info);

// Runs the hook, then ends the process. A fatal error raised while the hook runs ends the process
// at once.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

}  // namespace webview
