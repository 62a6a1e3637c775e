/*
 * Runs the log commands directly, on an event loop with a window, and checks what each hands its
 * responder. The helper wraps a command in a CommandCall whose responder fills a plain struct, so
 * a test can read the outcome right after the call. The tests share the process-wide log path, and
 * one of them deletes the whole log directory first.
 */
#include <gtest/gtest.h>

#include "platform/webview/engine.h"
#include "platform/webview/opener.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "src/shell/log_commands.h"
#include "tests/support/event_loop.h"

namespace {
namespace fs = std::filesystem;
using webview::Json;

// A count of 0 tells a command that never replied from one that refused, as ok is false in both.
struct Answer {
    bool ok = false;
    Json value;
    int count = 0;
};

// The responder writes to the local a by reference, so cmd must answer before it returns; a later
// answer would write to a dead object.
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
    fwtest::on_loop("org.finwhirl.log-commands-test", [](webview::Window const& w) {
        auto a = call(shell::cmd_log_path, w);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.value, Json(common::log_file_path().string()));
        EXPECT_EQ(a.count, 1);
    });
}

// log_open with the log (and its folder) gone: the folder comes back, the reveal fails with the
// opener's not-found text; once a line has been written it succeeds.
TEST(LogCommands, LogOpenMissingFileThenPresent) {
    fs::path log = common::log_file_path();
    std::error_code ec;
    fs::remove_all(common::log_dir(), ec);
    fwtest::on_loop("org.finwhirl.log-commands-test", [&](webview::Window const& w) {
        auto missing = call(shell::cmd_log_open, w);
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.value, Json("reveal: path not found: " + log.string()));
        EXPECT_TRUE(fs::is_directory(common::log_dir()));
        EXPECT_FALSE(fs::exists(log));  // the log itself is not created by log_open

        common::debug_log("HOST", "INFO", "a line");
        auto present = call(shell::cmd_log_open, w);
        EXPECT_TRUE(present.ok);
        EXPECT_EQ(present.value, Json(nullptr));
        auto recorded = webview::opener_recorded();
        ASSERT_FALSE(recorded.empty());
        // Comparing just the last entry lets earlier reveals stay in the record.
        EXPECT_EQ(recorded.back(), "reveal " + log.string());
    });
}

}  // namespace
