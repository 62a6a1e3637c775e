/*
 * Passes run events straight to on_run_event, on an app built with the headless engine whose loop
 * is not started, and compares the resulting log texts with the expected ones in order.
 */
#include <gtest/gtest.h>

#include "platform/webview/engine.h"
#include "src/common/debug_log.h"
#include "src/root/run.h"
#include "tests/support/log_reader.h"

namespace {

// Exit requests are logged with their code as Some(<code>) or None; other run events log nothing.
TEST(OnRunEvent, LogsExitRequestsOnly) {
    // The whole file is read back below, so lines left by earlier tests would break the exact
    // comparison.
    std::error_code ec;
    std::filesystem::remove(common::log_file_path(), ec);
    struct Row {
        webview::RunEvent event;
        char const* line;  // nullptr: nothing logged
    } const rows[] = {
        {{webview::RunEventKind::ExitRequested, 0}, "ExitRequested code=Some(0)"},
        {{webview::RunEventKind::ExitRequested, -3}, "ExitRequested code=Some(-3)"},
        {{webview::RunEventKind::ExitRequested, std::nullopt}, "ExitRequested code=None"},
        {{webview::RunEventKind::Ready, std::nullopt}, nullptr},
        {{webview::RunEventKind::Exit, 0}, nullptr},
    };
    webview::Builder builder;
    builder.engine(std::make_unique<webview::HeadlessEngine>());
    auto app = builder.build(webview::Context{});
    ASSERT_TRUE(app);
    std::vector<std::string> expected;
    for (auto const& r : rows) {
        root::on_run_event(**app, r.event);
        // Silent rows add nothing here, so a line logged for Ready or Exit would leave got longer
        // than the three expected texts.
        if (r.line) expected.push_back(r.line);
    }
    std::vector<std::string> got;
    for (auto const& e : fwtest::read_log(common::log_file_path())) got.push_back(e.text);
    EXPECT_EQ(got, expected);
}

}  // namespace
