#include "src/root/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"
#include "platform/base/text.h"
#include "platform/webview/engine.h"
#include "platform/win32/kernel32.h"
#include "src/app/app_context.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "src/common/fatal_error.h"
#include "src/common/host_thread.h"
#include "src/root/dispatch_command.h"
#include "src/root/setup_app.h"
#include "src/root/window_events.h"

namespace root {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Keeps the recursion below from being folded away or flagged as endless.
volatile bool s_keep_recursing = true;

// Recurses until the thread's stack is gone; each frame's buffer makes it use real stack.
[[gnu::noinline]] int overflow_stack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!s_keep_recursing) return frame[0];
    return overflow_stack(depth + 1) + frame[0];
}

// Diagnostic aid: FINWHIRL_TEST_PANIC=worker (or =main) raises a fatal error on a worker thread
// (or on the event loop) once the loop runs, to check what a crash leaves in the log; =overflow
// overflows a worker thread's stack.
void schedule_test_panic(webview::App& app) {
    char const* where = std::getenv("FINWHIRL_TEST_PANIC");
    if (where == nullptr) return;
    std::string mode = where;
    if (mode == "main") {
        app.run_on_main_thread([] { common::fatal("diagnostic fatal error requested by FINWHIRL_TEST_PANIC"); });
    } else if (mode == "worker") {
        app.run_on_main_thread([] {
            common::start_thread_or_fatal(
                "test-panic", 0, [] { common::fatal("diagnostic fatal error requested by FINWHIRL_TEST_PANIC"); },
                "unable to create the diagnostic thread");
        });
    } else if (mode == "overflow") {
        app.run_on_main_thread([] {
            common::start_thread_or_fatal("test-overflow", 0, [] { (void)overflow_stack(0); },
                                          "unable to create the diagnostic thread");
        });
    }
}

webview::Context build_context_on_own_thread() {
    std::mutex m;
    std::condition_variable cv;
    std::optional<webview::Context> context;
    common::start_thread_or_fatal("context", context_stack_bytes, [&] {
        webview::Context built = app::app_context_entry();
        {
            std::lock_guard lock(m);
            context = std::move(built);
        }
        cv.notify_all();
    }, "unable to create thread with 8MiB stack");
    std::unique_lock lock(m);
    base::clock().wait_for(lock, cv, base::forever_ms, [&] { return context.has_value(); });
    return std::move(*context);
}

bool headless_engine_chosen() {
    char const* v = std::getenv("FINWHIRL_ENGINE");
    return v != nullptr && std::strcmp(v, "headless") == 0;
}

// The web views keep their browsing data (local storage, caches) across runs, in the user-data
// directory beside the settings; a developer may point the engine elsewhere.
void keep_browser_data_with_user_data() {
    char const* v = std::getenv("FINWHIRL_WEBVIEW_DATA_DIR");
    if (v != nullptr && *v != '\0') return;
    (void)win::SetEnvironmentVariableW(u"FINWHIRL_WEBVIEW_DATA_DIR", base::to_utf16((common::user_data_dir() / "webview").string()).c_str());
}

}  // namespace

std::string exit_requested_text(std::optional<int> code) {
    return "ExitRequested code=" + (code ? "Some(" + std::to_string(*code) + ")" : std::string("None"));
}

void on_run_event(webview::App&, webview::RunEvent const& event) {
    if (event.kind == webview::RunEventKind::ExitRequested) common::log_host(exit_requested_text(event.code));
}

void run() {
    common::install_fatal_error_hook();
    // Before the first line: whoever sees that line may already ask us to stop. A stop asked for
    // while the application is still being built waits until it can be delivered.
    base::catch_stop_requests();
    common::log_host("---- process start ----");

    webview::Builder builder;
    builder.plugin_opener()
        .plugin_single_instance(on_second_instance)
        .plugin_desktop_background()
        .invoke_handler(dispatch_command)
        .on_window_event(on_window_event)
        .setup(setup_app)
        .on_engine_report([](std::string const& text) { common::log_host("webview: " + text); });
    if (headless_engine_chosen()) builder.engine(std::make_unique<webview::HeadlessEngine>());
    keep_browser_data_with_user_data();

    webview::Context context = build_context_on_own_thread();
    auto app = builder.build(std::move(context));
    if (!app) common::fatal("building the application failed: " + app.error().message);

    // SIGINT and SIGTERM ask the event loop to exit with code 0, as the tray's quit item does.
    base::deliver_stop_requests([&a = **app] { a.exit(0); });
    schedule_test_panic(**app);
    int code = (*app)->run(on_run_event);
    // Host threads are never joined: end the process without running destructors under them.
    std::fflush(nullptr);
    base::exit_process_now(code);
}

}  // namespace root
