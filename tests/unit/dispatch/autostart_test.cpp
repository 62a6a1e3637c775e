// "is_autostart" and "set_autostart" on the simulated registry. Each test starts from the
// default machine with an empty Run key.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/registry_sim.h"
#include "src/root/dispatch_command.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"

namespace {

[[maybe_unused]] auto& s_home = test_env::home();

using webview::Json;
using win::sim::run_key_path;

std::vector<win::BYTE> utf16z(std::u16string const& s) {
    std::vector<win::BYTE> out;
    for (char16_t c : s) {
        out.push_back(static_cast<win::BYTE>(c & 0xFF));
        out.push_back(static_cast<win::BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class Autostart : public ::testing::Test {
protected:
    void SetUp() override { win::sim::registry_reset(); }
    void TearDown() override {
        EXPECT_EQ(win::sim::registry_open_handles(), 0u) << "a command left a registry key open";
        win::sim::registry_reset();
    }

    static test_call::Call run(std::string name, Json args = Json::object()) {
        auto c = test_call::make(std::move(name), std::move(args));
        EXPECT_TRUE(root::dispatch_command(c.call));
        EXPECT_EQ(c.rec->count, 1);
        return c;
    }
    static bool is_autostart() {
        auto c = run("is_autostart");
        EXPECT_TRUE(c.answer().ok);
        return c.answer().value.get<bool>();
    }
};

TEST_F(Autostart, EnableWritesTheQuotedExecutablePath) {
    EXPECT_FALSE(is_autostart());
    auto c = run("set_autostart", Json{{"enabled", true}});
    ASSERT_TRUE(c.answer().ok) << c.answer().value;
    EXPECT_TRUE(c.answer().value.is_null());
    auto v = win::sim::registry_get_value(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, win::REG_SZ);
    auto const exe = std::filesystem::read_symlink("/proc/self/exe").u16string();
    EXPECT_EQ(v->data, utf16z(u"\"" + exe + u"\""));
    EXPECT_TRUE(is_autostart());
}

TEST_F(Autostart, DisableRemovesTheValue) {
    run("set_autostart", Json{{"enabled", true}});
    auto c = run("set_autostart", Json{{"enabled", false}});
    EXPECT_TRUE(c.answer().ok);
    EXPECT_FALSE(win::sim::registry_get_value(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl"));
    EXPECT_FALSE(is_autostart());
}

TEST_F(Autostart, DisableWithoutAValueCountsAsDone) {
    auto c = run("set_autostart", Json{{"enabled", false}});
    EXPECT_TRUE(c.answer().ok);
    EXPECT_TRUE(c.answer().value.is_null());
}

TEST_F(Autostart, EnableCreatesAMissingRunKey) {
    win::sim::registry_delete_key(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_FALSE(is_autostart());
    auto c = run("set_autostart", Json{{"enabled", true}});
    EXPECT_TRUE(c.answer().ok) << c.answer().value;
    EXPECT_TRUE(is_autostart());
}

TEST_F(Autostart, EnabledAsTextRejectsAndChangesNothing) {
    auto c = run("set_autostart", Json{{"enabled", "true"}});
    EXPECT_FALSE(c.answer().ok);
    EXPECT_EQ(c.answer().value,
              "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean");
    EXPECT_FALSE(win::sim::registry_get_value(win::HKEY_CURRENT_USER, run_key_path, "Finwhirl"));
}

// What "is_autostart" makes of the value found: any text type counts, whatever it names.
TEST_F(Autostart, ValueKinds) {
    struct Row {
        char const* what;
        char const* name;
        win::DWORD type;
        std::vector<win::BYTE> data;
        bool on;
    } const rows[] = {
        {"another program", "Finwhirl", win::REG_SZ, utf16z(u"\"C:\\Other\\other.exe\""), true},
        {"empty text", "Finwhirl", win::REG_SZ, {}, true},
        {"expandable text", "Finwhirl", win::REG_EXPAND_SZ, utf16z(u"%ProgramFiles%\\x.exe"), true},
        {"multi text", "Finwhirl", win::REG_MULTI_SZ, utf16z(u"a"), true},
        {"other case of the name", "FINWHIRL", win::REG_SZ, utf16z(u"x"), true},
        {"number", "Finwhirl", win::REG_DWORD, {1, 0, 0, 0}, false},
        {"binary", "Finwhirl", win::REG_BINARY, {0x22, 0}, false},
        {"another value only", "Finwhirl2", win::REG_SZ, utf16z(u"x"), false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        win::sim::registry_reset();
        win::sim::registry_set_value(win::HKEY_CURRENT_USER, run_key_path, r.name, r.type, r.data);
        EXPECT_EQ(is_autostart(), r.on);
    }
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
