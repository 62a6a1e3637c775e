// main_window_hwnd against the framework on the simulated desktop: the native handle of a
// label's window, asked from another thread while the event loop answers.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/webview/app.h"
#include "platform/webview/engine.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "support/scenario.h"
#include "support/temp_home.h"

namespace {

TEST(MainWindowHwnd, LabelsToNativeHandles) {
    fwtest::TempHome home;
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    webview::Context ctx;
    ctx.name = "test";
    ctx.identifier = "org.finwhirl.desktop-queries-test";
    webview::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.visible = false;
    ctx.windows = {main};
    webview::Builder builder;
    builder.engine(std::make_unique<webview::HeadlessEngine>());
    auto built = builder.build(std::move(ctx));
    ASSERT_TRUE(built) << built.error().message;
    auto app = std::move(*built);

    win::HWND found = nullptr;
    win::HWND missing = reinterpret_cast<win::HWND>(1);
    win::DWORD found_pid = 0;
    std::thread asker;
    int code = app->run([&](webview::App& a, webview::RunEvent const& ev) {
        if (ev.kind != webview::RunEventKind::Ready) return;
        // The question is asked off the loop, as the attach thread and the guard ask it.
        asker = std::thread([&a, &found, &missing, &found_pid] {
            base::ClockThreadScope scope;
            found = desktop::main_window_hwnd(a, "main");
            missing = desktop::main_window_hwnd(a, "no-such-label");
            win::GetWindowThreadProcessId(found, &found_pid);
            a.exit(0);
        });
    });
    asker.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(missing, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found_pid, win::GetCurrentProcessId());
}

}  // namespace
