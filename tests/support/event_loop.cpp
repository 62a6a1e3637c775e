/*
 * Runs a test's callback inside a headless framework: it builds the framework on a simulated
 * desktop, waits for the Ready event, hands over the hidden window and exits the loop. The desktop
 * is created first, so it outlives the framework.
 */
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/webview/engine.h"
#include "support/scenario.h"

namespace fwtest {

void on_loop(std::string const& identifier, std::function<void(webview::Window const&)> const& body) {
    SimDesktop desk(win::sim::Scenario::win11());
    webview::Context ctx;
    ctx.identifier = identifier;
    webview::WindowConfig main;
    main.label = "main";
    main.visible = false;
    ctx.windows = {main};
    webview::Builder b;
    b.plugin_opener().engine(std::make_unique<webview::HeadlessEngine>());
    auto app = b.build(ctx);
    // A failed build returns from this function only; the body is skipped and the calling test
    // carries on.
    ASSERT_TRUE(app) << app.error().message;
    (*app)->run([&](webview::App& a, webview::RunEvent const& ev) {
        if (ev.kind != webview::RunEventKind::Ready) return;
        body(*a.get_window("main"));
        a.exit(0);
    });
}

}  // namespace fwtest
