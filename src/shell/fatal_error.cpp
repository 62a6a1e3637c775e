/*
 * Turns std::terminate and the fatal signals into a call of fatal(), which raises a panic with a
 * message and a source location. The panic hook installed here writes the description to the debug
 * log and then hands over to the hook it replaced. That earlier hook is shared state, guarded by a
 * mutex.
 */
#include "src/shell/fatal_error.h"

#include <signal.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "src/shell/debug_log.h"

namespace shell {
namespace {

std::mutex s_previous_mutex;
webview::PanicHook s_previous;  // the hook ours replaced

char const* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void on_fatal_signal(int sig) { fatal(std::string("fatal signal ") + signal_name(sig)); }

void on_terminate() {
    std::string message = "terminate called";
    if (auto current = std::current_exception()) {
        // Rethrowing the stored exception is how its type is found again: one derived from
        // std::exception supplies its what() text, anything else gets the general message.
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

void install_signal_handlers() {
    // An alternate stack, so a stack overflow on the main thread can still be reported.
    static std::vector<char> alt_stack(1 << 16);
    // The kernel keeps this pointer after the call, so the buffer is static. An alternate stack
    // belongs to the calling thread alone; other threads do not get it from here.
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // One report per signal: a second fault inside the report gets the default action.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string panic_description(webview::PanicInfo const& info) {
    std::string text = info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    if (!info.message.empty()) text += "\n" + info.message;
    return text;
}

void fatal_error_hook(webview::PanicInfo const& info) {
    // Logged first, because the previous hook may end the process.
    debug_log_fatal("HOST", "INFO", "PANIC: " + panic_description(info));
    webview::PanicHook previous;
    {
        // The hook is copied under the lock and called outside it, so a second panic raised inside
        // it can come back here without blocking on the mutex.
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
    install_signal_handlers();
}

void fatal(std::string_view message, std::source_location where) { webview::panic(std::string(message), where); }

}  // namespace shell
