#include <gtest/gtest.h>

#include "platform/webview/engine.h"
#include "platform/webview/opener.h"
#include "src/shell/debug_log.h"
#include "src/shell/directories.h"
#include "src/shell/log_commands.h"
#include "tests/support/scenario.h"

namespace {
namespace fs = std::filesystem;
using webview::Json;

struct Answer {
    bool ok = false;
    Json value;
    int count = 0;
};

// Runs `body` on the event loop of a framework with one window "main", then ends the loop.
void on_loop(std::function<void(webview::Window const&)> body) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    webview::Context ctx;
    ctx.identifier = "org.finwhirl.log-commands-test";
    webview::WindowConfig main;
    main.label = "main";
    main.visible = false;
    ctx.windows = {main};
    webview::Builder b;
    b.plugin_opener().engine(std::make_unique<webview::HeadlessEngine>());
    auto app = b.build(ctx);
    ASSERT_TRUE(app) << app.error().message;
    (*app)->run([&](webview::App& a, webview::RunEvent const& ev) {
        if (ev.kind != webview::RunEventKind::Ready) return;
        body(*a.get_window("main"));
        a.exit(0);
    });
}

Answer call(void (*cmd)(webview::CommandCall&), webview::Window const& window) {
    Answer a;
    webview::CommandCall c{"cmd", Json::object(), window, "http://finwhirl.localhost",
                           webview::Responder([&a](bool ok, Json v) {
                               a.ok = ok;
                               a.value = std::move(v);
                               ++a.count;
                           })};
    cmd(c);
    return a;
}

TEST(LogCommands, LogPathIsTheLogFile) {
    on_loop([](webview::Window const& w) {
        auto a = call(shell::cmd_log_path, w);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.value, Json(shell::log_file_path().string()));
        EXPECT_EQ(a.count, 1);
    });
}

// log_open with the log (and its folder) gone: the folder comes back, the reveal fails with the
// opener's not-found text; once a line has been written it succeeds.
TEST(LogCommands, LogOpenMissingFileThenPresent) {
    fs::path log = shell::log_file_path();
    std::error_code ec;
    fs::remove_all(shell::log_dir(), ec);
    on_loop([&](webview::Window const& w) {
        auto missing = call(shell::cmd_log_open, w);
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.value, Json("reveal: path not found: " + log.string()));
        EXPECT_TRUE(fs::is_directory(shell::log_dir()));
        EXPECT_FALSE(fs::exists(log));  // the log itself is not created by log_open

        shell::debug_log("HOST", "INFO", "a line");
        auto present = call(shell::cmd_log_open, w);
        EXPECT_TRUE(present.ok);
        EXPECT_EQ(present.value, Json(nullptr));
        auto recorded = webview::opener_recorded();
        ASSERT_FALSE(recorded.empty());
        EXPECT_EQ(recorded.back(), "reveal " + log.string());
    });
}

}  // namespace
