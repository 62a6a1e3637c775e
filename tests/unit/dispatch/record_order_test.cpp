// The records the host answers reach the page with their members in the documented order, the
// order the pages (and anyone reading a reply) rely on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/root/dispatch_command.h"
#include "temp_env.h"
#include "test_call.h"

namespace {

[[maybe_unused]] auto& s_home = test_env::home();

std::vector<std::string> keys_of(webview::Json const& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(RecordOrder, RepliesKeepTheirMemberOrder) {
    struct Row {
        char const* command;
        std::vector<std::string> keys;
    } const rows[] = {
        {"gpu_info", {"list", "max_dedicated_mb", "mode", "cpu_name", "physical_cores", "logical_cores"}},
        {"asset_pod_health", {"exists", "entries", "keyed"}},
        {"asset_batch_get", {"running", "done", "total", "current", "at_ms"}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.command);
        auto c = test_call::make(r.command);
        ASSERT_TRUE(root::dispatch_command(c.call));
        ASSERT_TRUE(c.answered());
        ASSERT_TRUE(c.answer().ok) << c.answer().value.dump();
        EXPECT_EQ(keys_of(c.answer().value), r.keys);
    }
}

}  // namespace
