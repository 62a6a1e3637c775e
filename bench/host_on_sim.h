#pragma once
// The program's host on the simulated desktop, with the real clock and the browser-less engine,
// for the benchmarks that time the host's own threads: the set-up step starts them as the program
// does, and the measuring body runs on a thread of its own once the attach sequence has ended.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/thread.h"
#include "platform/webview/engine.h"
#include "platform/win32/sim/desktop.h"
#include "src/app/app_context.h"
#include "src/desktop/mouse_hook.h"
#include "src/desktop/wallpaper_state.h"
#include "src/root/dispatch_command.h"
#include "src/root/setup_app.h"
#include "src/root/window_events.h"

namespace benchhost {

// What one thread of this process has used so far.
struct ThreadUse {
    std::string name;
    std::uint64_t cpu_ns = 0;   // time on a CPU (schedstat: finer than the ticks of stat)
    std::uint64_t wakes = 0;    // voluntary context switches: each is a sleep that ended in a wake
};

inline std::string read_all(std::filesystem::path const& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every thread of this process by id, from /proc/self/task.
inline std::map<int, ThreadUse> thread_uses() {
    std::map<int, ThreadUse> out;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        ThreadUse u;
        std::string stat = read_all(entry.path() / "stat");
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        u.name = stat.substr(open + 1, close - open - 1);
        std::istringstream(read_all(entry.path() / "schedstat")) >> u.cpu_ns;
        std::string status = read_all(entry.path() / "status");
        if (auto at = status.find("voluntary_ctxt_switches:"); at != std::string::npos)
            u.wakes = std::stoull(status.substr(at + 24));
        out[std::stoi(entry.path().filename().string())] = u;
    }
    return out;
}

inline bool thread_named(std::string_view name) {
    for (auto const& [tid, u] : thread_uses())
        if (u.name == name) return true;
    return false;
}

// Ends the process, leaving no user-data folder behind.
[[noreturn]] inline void finish(std::filesystem::path const& home, int code) {
    std::fflush(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::_Exit(code);
}

// Runs the host and, once it is attached and its hook installed, `body` on a thread of its own;
// the process then ends with body's result (host threads are never joined, as in the program).
[[noreturn]] inline void run_host(std::function<int(webview::App&)> body) {
    char tmpl[] = "/tmp/fw-host-bench-XXXXXX";
    std::filesystem::path home = ::mkdtemp(tmpl);
    ::setenv("FINWHIRL_USERDATA_DIR", home.c_str(), 1);
    ::setenv("FINWHIRL_SIM_PROTECT_DIR", (home / "protect").c_str(), 1);
    ::setenv("FINWHIRL_WEBVIEW_DATA_DIR", (home / "webview").c_str(), 1);
    win::sim::install_default_desktop();

    webview::Builder builder;
    builder.plugin_opener()
        .plugin_desktop_background()
        .invoke_handler(root::dispatch_command)
        .on_window_event(root::on_window_event)
        .setup(root::setup_app)
        .engine(std::make_unique<webview::HeadlessEngine>());
    auto app = builder.build(app::app_context_entry());
    if (!app) {
        std::fprintf(stderr, "the host did not build: %s\n", app.error().message.c_str());
        finish(home, 2);
    }
    (*app)->run([body, home](webview::App& a, webview::RunEvent const& ev) {
        if (ev.kind != webview::RunEventKind::Ready) return;
        base::start_thread("bench_body", 0, [&a, body, home] {
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while ((desktop::WALLPAPER_HWND.load() == nullptr || desktop::HOOK.handle.load() == nullptr ||
                    thread_named("wp_attach")) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (desktop::WALLPAPER_HWND.load() == nullptr || desktop::HOOK.handle.load() == nullptr) {
                std::fprintf(stderr, "the host did not attach within 60 s\n");
                finish(home, 2);
            }
            finish(home, body(a));
        });
    });
    finish(home, 2);
}

}  // namespace benchhost
