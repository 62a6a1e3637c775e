#pragma once
// The framework on a simulated desktop for the desktop-layer tests: the browser-less engine, a
// hidden frameless window "main" as the program configures it, and a loop run on the test thread
// while a host thread does the work under test.

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/webview/app.h"
#include "platform/webview/engine.h"
#include "src/app/app_context.h"
#include "src/app/capability.h"
#include "support/scenario.h"
#include "support/desk_log.h"

namespace desktest {

inline webview::WindowConfig pond_window_config() {
    webview::WindowConfig c;
    c.label = "main";
    c.url = "index.html";
    c.width = 1920;
    c.height = 1080;
    c.visible = false;
    c.decorations = false;
    c.skip_taskbar = true;
    return c;
}

inline webview::Context context_with(std::vector<webview::WindowConfig> windows) {
    webview::Context ctx;
    ctx.name = "澜影相逢";
    ctx.version = "0.2.26";
    ctx.identifier = "org.finwhirl.desktop-tests";
    ctx.origin = std::string(app::LOCAL_ORIGIN);
    ctx.command_windows.assign(app::CAPABILITY_WINDOWS.begin(), app::CAPABILITY_WINDOWS.end());
    ctx.windows = std::move(windows);
    return ctx;
}

// Waits in virtual time, `step_ms` at a time, until `done()` holds; false after `limit_ms`.
// Short steps keep each wait's deadline near: time may jump to a deadline while another thread is
// still handing work over to the loop, and a near deadline keeps such a jump small.
inline bool wait_virtual(std::function<bool()> const& done, std::uint64_t step_ms, std::uint64_t limit_ms) {
    for (std::uint64_t waited = 0; !done(); waited += step_ms) {
        if (waited >= limit_ms) return false;
        base::sleep_ms(step_ms);
    }
    return true;
}

// Lets `ms` of virtual time pass in short steps (see wait_virtual).
inline void settle_virtual(std::uint64_t ms, std::uint64_t step_ms = 50) {
    (void)wait_virtual([] { return false; }, step_ms, ms);
}

// Runs `task` on the loop thread and waits until it has run.
inline void on_loop(webview::App& app, std::function<void()> task) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    app.run_on_main_thread([task, done] {
        task();
        *done = true;
    });
    (void)wait_virtual([done] { return done->load(); }, 1, 60'000);
}

struct AppHarness {
    fwtest::SimDesktop desk;
    std::unique_ptr<webview::App> app;

    explicit AppHarness(win::sim::Scenario const& scenario, webview::Context ctx = context_with({pond_window_config()}),
                        std::function<void(webview::Builder&)> configure = {})
        : desk(scenario) {
        home();
        webview::Builder b;
        b.engine(std::make_unique<webview::HeadlessEngine>());
        if (configure) configure(b);
        auto built = b.build(std::move(ctx));
        if (!built) throw std::runtime_error(built.error().message);
        app = std::move(*built);
    }

    // Runs the loop on this thread; when it is ready, `body` runs on a host thread of its own,
    // then the loop exits. Returns the loop's exit code.
    int run(std::function<void(webview::App&)> body) {
        return app->run([body](webview::App& a, webview::RunEvent const& ev) {
            if (ev.kind != webview::RunEventKind::Ready) return;
            base::start_thread("test_body", 0, [&a, body] {
                body(a);
                a.exit(0);
            });
        });
    }

    win::HWND pond() {
        auto w = app->get_window("main");
        if (!w) return nullptr;
        auto h = w->hwnd();
        return h ? *h : nullptr;
    }
};

}  // namespace desktest
