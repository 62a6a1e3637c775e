// The autostart cases that need the simulated registry: a missing Run key, refused opens and
// writes, and the registry persisted across a restart.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/registry_sim.h"
#include "unit/dispatch/autostart_fixture.h"

namespace {

using autostart_test::Autostart;
using autostart_test::utf16z;
using webview::Json;
using win::sim::run_key_path;

TEST_F(Autostart, EnableCreatesAMissingRunKey) {
    win::sim::registry_delete_key(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_FALSE(is_autostart());
    auto c = run("set_autostart", Json{{"enabled", true}});
    EXPECT_TRUE(c.answer().ok) << c.answer().value;
    EXPECT_TRUE(is_autostart());
}

TEST_F(Autostart, UnreadableRunKeyIsFalse) {
    win::sim::registry_set_text(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl", "x");
    win::sim::registry_fail_open(win::HKEY_CURRENT_USER, run_key_path, win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(is_autostart());
}

// Registry failures of set_autostart reject with the OS error text; deleting a value that is
// not there is no failure.
TEST_F(Autostart, RegistryFailuresReject) {
    struct Row {
        char const* what;
        bool enabled;
        bool fail_open;
        win::LSTATUS code;
    } const rows[] = {
        {"create refused", true, true, win::ERROR_ACCESS_DENIED},
        {"create refused on disable", false, true, win::ERROR_ACCESS_DENIED},
        {"write refused", true, false, win::ERROR_ACCESS_DENIED},
        {"delete refused", false, false, win::ERROR_ACCESS_DENIED},
        {"delete fails otherwise", false, false, static_cast<win::LSTATUS>(win::ERROR_INVALID_DATA)},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        win::sim::registry_reset();
        win::sim::registry_set_text(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl", "old");
        if (r.fail_open) win::sim::registry_fail_open(win::HKEY_CURRENT_USER, run_key_path, r.code);
        else win::sim::registry_fail_write(win::HKEY_CURRENT_USER, run_key_path, r.code);
        auto c = run("set_autostart", Json{{"enabled", r.enabled}});
        EXPECT_FALSE(c.answer().ok);
        EXPECT_EQ(c.answer().value, win::system_message(static_cast<win::DWORD>(r.code)) + " (os error " +
                                        std::to_string(r.code) + ")");
        auto v = win::sim::registry_get_value(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl");
        ASSERT_TRUE(v) << "the old value must stay";
        EXPECT_EQ(v->data, utf16z(u"old"));
    }
}

// With FINWHIRL_SIM_REGISTRY set, the Run key outlives the process's registry.
TEST_F(Autostart, RunKeySurvivesARestartWhenPersisted) {
    auto const file = test_env::home().root() / "registry.json";
    ::setenv("FINWHIRL_SIM_REGISTRY", file.c_str(), 1);
    win::sim::registry_reset();
    run("set_autostart", Json{{"enabled", true}});
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    win::sim::registry_reset();  // a new start of the program
    EXPECT_TRUE(is_autostart());
    run("set_autostart", Json{{"enabled", false}});
    win::sim::registry_reset();
    EXPECT_FALSE(is_autostart());

    ::unsetenv("FINWHIRL_SIM_REGISTRY");
    std::filesystem::remove(file);
}

TEST_F(Autostart, RunKeyIsNotPersistedWithoutTheVariable) {
    run("set_autostart", Json{{"enabled", true}});
    win::sim::registry_reset();
    EXPECT_FALSE(is_autostart());
}

}  // namespace
