// The settings and backup cases that need the simulated icacls (hardening), POSIX file modes or a
// full disk (a cap on file sizes): they stay on this machine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/base/os_error.h"
#include "platform/base/text.h"
#include "platform/win32/sim/tools_sim.h"
#include "unit/stores/posix_files.h"
#include "unit/stores/settings_fixture.h"

namespace {

using namespace settings_test;
using stores_test::FileSizeCap;
using stores_test::mode_of;

// Adds a reset of the simulated tools to the base fixture, so the icacls command lines a test
// counts are its own and start from none.
class StoresSim : public Stores {
protected:
    void SetUp() override {
        Stores::SetUp();
        win::sim::reset_tools();
    }
};

TEST_F(StoresSim, SettingsFileIsOwnerOnlyFromCreationAndHardenedOnce) {
    // With a mask of 0 the process strips no permission bits, so the 0600 checked below cannot
    // come from the umask.
    mode_t const old_mask = ::umask(0);
    Answer w = invoke(services::cmd_settings_write, {{"json", "{}"}});
    ::umask(old_mask);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(mode_of(settings_file()), 0600u);
    ASSERT_TRUE(invoke(services::cmd_settings_write, {{"json", "{\"a\":1}"}}).ok);
    // icacls runs on a worker thread, so its command lines are complete only after this wait.
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    auto const lines = win::sim::tool_command_lines(win::sim::SystemTool::Icacls);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(base::to_utf16(settings_file().string())), std::u16string::npos);
}

TEST_F(StoresSim, SettingsWriteFailingHalfWayKeepsTheOldFile) {
    ASSERT_TRUE(invoke(services::cmd_settings_write, {{"json", "{\"old\":true}"}}).ok);
    Answer a;
    {
        // The text is 10,002 bytes, so the write hits the 100-byte cap partway with EFBIG. The cap
        // ends with this block, before the checks.
        FileSizeCap cap(100);
        a = invoke(services::cmd_settings_write, {{"json", std::string(10'000, ' ') + "{}"}});
    }
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "settings write: " + base::os_error_text(EFBIG));
    EXPECT_EQ(invoke(services::cmd_settings_read).value, "{\"old\":true}");
    EXPECT_EQ(stores_test::count_entries(stores_test::user_data()), 1u) << "a temporary file stayed behind";
}

TEST_F(StoresSim, EachSavedBackupIsHardened) {
    ASSERT_TRUE(save("a").ok);
    ASSERT_TRUE(save("b").ok);
    ASSERT_TRUE(save("a").ok);
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    // Three saves give two runs: the second save of "a" has the same path as the first, and a path
    // is hardened once until reset_hardening.
    EXPECT_EQ(win::sim::tool_command_lines(win::sim::SystemTool::Icacls).size(), 2u);
}

}  // namespace
