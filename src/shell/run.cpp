#include "src/shell/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/webview/engine.h"
#include "src/app/app_context.h"
#include "src/services/dispatch_command.h"
#include "src/shell/debug_log.h"
#include "src/shell/directories.h"
#include "src/shell/fatal_error.h"
#include "src/shell/setup_app.h"
#include "src/shell/window_events.h"

namespace shell {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// SIGINT and SIGTERM ask the event loop to exit with code 0, as the tray's quit item does. The
// handler only writes a byte to a pipe; a watcher thread turns it into the exit request.
int s_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(s_stop_pipe[1], &b, 1);
}

// Installed right after the first log line: a stop asked for while the application is still being
// built waits in the pipe until the watcher can deliver it.
void catch_stop_signals() {
    if (::pipe2(s_stop_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void watch_stop_signals(webview::App& app) {
    if (s_stop_pipe[0] < 0) return;
    // A plain thread: it blocks in read(), not in the process clock.
    std::thread([&app] {
        char b;
        while (::read(s_stop_pipe[0], &b, 1) == 1) app.exit(0);
    }).detach();
}

// Diagnostic aid: FINWHIRL_TEST_PANIC=worker (or =main) raises a fatal error on a worker thread
// (or on the event loop) once the loop runs, to check what a crash leaves in the log.
void schedule_test_panic(webview::App& app) {
    char const* where = std::getenv("FINWHIRL_TEST_PANIC");
    if (where == nullptr) return;
    std::string mode = where;
    if (mode == "main") {
        app.run_on_main_thread([] { fatal("diagnostic fatal error requested by FINWHIRL_TEST_PANIC"); });
    } else if (mode == "worker") {
        app.run_on_main_thread([] {
            bool started = base::start_thread("test-panic", 0, [] {
                fatal("diagnostic fatal error requested by FINWHIRL_TEST_PANIC");
            });
            if (!started) fatal("unable to create the diagnostic thread");
        });
    }
}

webview::Context build_context_on_own_thread() {
    std::mutex m;
    std::condition_variable cv;
    std::optional<webview::Context> context;
    bool started = base::start_thread("context", context_stack_bytes, [&] {
        webview::Context built = app::app_context_entry();
        {
            std::lock_guard lock(m);
            context = std::move(built);
        }
        cv.notify_all();
    });
    if (!started) fatal("unable to create thread with 8MiB stack");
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
    ::setenv("FINWHIRL_WEBVIEW_DATA_DIR", (user_data_dir() / "webview").string().c_str(), 1);
}

}  // namespace

std::string exit_requested_text(std::optional<int> code) {
    return "ExitRequested code=" + (code ? "Some(" + std::to_string(*code) + ")" : std::string("None"));
}

void on_run_event(webview::App&, webview::RunEvent const& event) {
    if (event.kind == webview::RunEventKind::ExitRequested) log_host(exit_requested_text(event.code));
}

void run() {
    install_fatal_error_hook();
    // Before the first line: whoever sees that line may already ask us to stop.
    catch_stop_signals();
    log_host("---- process start ----");

    webview::Builder builder;
    builder.plugin_opener()
        .plugin_single_instance(on_second_instance)
        .plugin_desktop_background()
        .invoke_handler(services::dispatch_command)
        .on_window_event(on_window_event)
        .setup(setup_app);
    if (headless_engine_chosen()) builder.engine(std::make_unique<webview::HeadlessEngine>());
    keep_browser_data_with_user_data();

    webview::Context context = build_context_on_own_thread();
    auto app = builder.build(std::move(context));
    if (!app) fatal("building the application failed: " + app.error().message);

    watch_stop_signals(**app);
    schedule_test_panic(**app);
    int code = (*app)->run(on_run_event);
    // Host threads are never joined: end the process without running destructors under them.
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace shell
