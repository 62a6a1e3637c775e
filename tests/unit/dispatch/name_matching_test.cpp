// dispatch_command: which names it takes. Every call starts in a fresh temporary home, so the
// workers a name reaches touch only files of the test.

#include <gtest/gtest.h>

#include "platform/webview/engine.h"
#include "platform/win32/sim/registry_sim.h"
#include "src/root/dispatch_command.h"
#include "support/event_loop.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"

namespace {

[[maybe_unused]] auto& s_home = test_env::home();

using webview::Json;

constexpr char const* all_commands[] = {
    "diag_log", "log_path", "log_open", "gpu_info", "os_bucket", "live_fetch", "is_occluded", "is_autostart",
    "set_autostart", "open_settings", "set_menu_lang", "settings_read", "settings_write", "is_audio_muted",
    "wp_first_frame_ready", "pond_backup_save", "pond_backup_list", "pond_backup_read", "asset_set_key",
    "asset_load_key", "asset_key_clear", "asset_pod_has", "asset_pod_put", "asset_pod_plain", "asset_pod_health",
    "asset_pod_clear", "asset_cache_wipe", "asset_meta_write", "asset_meta_read", "asset_batch_claim",
    "asset_batch_set", "asset_batch_end", "asset_batch_get",
};

// Every command name is taken, and its call is answered exactly once (here with no arguments,
// so commands with arguments reject). "live_fetch" answers from the async run-time; it runs first
// and its worker is parked in the lasting clock before the framework's desktop brings a clock of
// its own, which the worker must not be waiting in when that desktop goes.
TEST(DispatchNames, EveryCommandIsTakenAndAnswered) {
    win::sim::registry_reset();
    EXPECT_EQ(std::size(all_commands), 33u);
    auto async = test_call::make("live_fetch");
    ASSERT_TRUE(root::dispatch_command(async.call));
    auto async_answer = async.rec->wait();
    ASSERT_TRUE(async_answer.has_value()) << "no answer";
    EXPECT_EQ(async.rec->count, 1);
    ASSERT_TRUE(test_env::lasting_clock().await_waiting(1));

    fwtest::on_loop("org.finwhirl.dispatch-test", [](webview::Window const& window) {
        for (char const* name : all_commands) {
            if (std::string_view(name) == "live_fetch") continue;
            SCOPED_TRACE(name);
            auto c = test_call::make(name, Json::object(), window);
            ASSERT_TRUE(root::dispatch_command(c.call));
            ASSERT_EQ(c.rec->count, 1) << "no answer";
        }
    });
}

// Near misses of real names, and names outside the 8..20 byte range: given back unanswered.
TEST(DispatchNames, NearMissesAreNoCommand) {
    std::string const cases[] = {
        "Diag_log", "DIAG_LOG", "diag_log ", " diag_log", "diag_lo", "diag_logs", "gpu_inf", "wp_first_frame_read",
        "wp_first_frame_ready_", "wp_first_frame_ready ", "", "x", "os_bucke", "asset_batch_GET",
        std::string("diag_log\0", 9), std::string("diag\0log", 8), "diag-log", "set_autostart\n",
    };
    for (auto const& name : cases) {
        SCOPED_TRACE(name);
        auto c = test_call::make(name);
        EXPECT_FALSE(root::dispatch_command(c.call));
        EXPECT_FALSE(c.answered());
    }
}

}  // namespace
