#include "platform/webview/panic.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win32/kernel32.h"

namespace webview {
namespace {

std::mutex s_hook_mutex;
PanicHook& hook_slot() {
    static PanicHook hook = default_panic_report;
    return hook;
}
std::atomic<bool> s_panicking{false};

}  // namespace

PanicHook panic_hook() {
    std::lock_guard lock(s_hook_mutex);
    return hook_slot();
}

PanicHook set_panic_hook(PanicHook hook) {
    std::lock_guard lock(s_hook_mutex);
    PanicHook previous = std::move(hook_slot());
    hook_slot() = std::move(hook);
    return previous;
}

void default_panic_report(PanicInfo const& info) {
    std::fprintf(stderr, "fatal error in thread %u at %s:%u:%u:\n%s\n", unsigned{win::GetCurrentThreadId()},
                 info.file.c_str(), info.line, info.column, info.message.c_str());
    std::fflush(stderr);
}

void panic(std::string message, std::source_location where) {
    // Only the first fatal error reports; one raised by the report itself, or by another thread
    // meanwhile, ends the process without waiting for it.
    if (s_panicking.exchange(true)) win::RaiseFailFastException(win::FAST_FAIL_FATAL_APP_EXIT);
    PanicInfo info{where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
                   std::move(message)};
    if (auto hook = panic_hook()) hook(info);
    win::RaiseFailFastException(win::FAST_FAIL_FATAL_APP_EXIT);
}

}  // namespace webview
