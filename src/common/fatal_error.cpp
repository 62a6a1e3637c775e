/*
 * Brings panics, std::terminate and fatal signals onto one path: the terminate and signal handlers
 * build a message and call `fatal`, which panics, and the installed hook logs the report before
 * handing it to the hook it replaced.
 */
#include "src/common/fatal_error.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "platform/base/process_signals.h"
#include "src/common/debug_log.h"

namespace common {
namespace {

std::mutex s_previous_mutex;
webview::PanicHook s_previous;  // the hook ours replaced

void on_fatal_fault(char const* name) { fatal(std::string("fatal signal ") + name); }

void on_terminate() {
    std::string message = "terminate called";
    // There is no current exception when terminate was reached another way, such as destroying a
    // joinable thread; the default message then stands.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (std::exception const& e) {
            message = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            message = "uncaught exception of an unknown type";
        }
    }
    fatal(message);
}

}  // namespace

std::string panic_description(webview::PanicInfo const& info) {
    std::string text = info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    if (!info.message.empty()) text += "\n" + info.message;
    return text;
}

void fatal_error_hook(webview::PanicInfo const& info) {
    // Logging comes first because the previous hook may not return.
    debug_log_fatal("HOST", "INFO", "PANIC: " + panic_description(info));
    webview::PanicHook previous;
    {
        // The hook is copied under the lock and called after its release, so a previous hook that
        // panics again does not block on this mutex.
        std::lock_guard lock(s_previous_mutex);
        previous = s_previous;
    }
    if (previous) previous(info);
}

void install_fatal_error_hook() {
    auto previous = webview::set_panic_hook(fatal_error_hook);
    {
        std::lock_guard lock(s_previous_mutex);
        s_previous = std::move(previous);
    }
    std::set_terminate(on_terminate);
    base::catch_fatal_faults(on_fatal_fault);
}

void fatal(std::string_view message, std::source_location where) { webview::panic(std::string(message), where); }

}  // namespace common
