// "is_autostart" and "set_autostart" on the registry: the simulated one here, the system's under
// Wine. Each test starts with no value of the program's in the Run key. (autostart_sim_test.cpp
// holds the cases that need the simulator: a missing Run key, refused opens and writes, the
// persisted registry.)

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"

#include "src/root/dispatch_command.h"
#include "unit/dispatch/autostart_fixture.h"
#include "unit/dispatch/run_key.h"

namespace {

using autostart_test::Autostart;
using autostart_test::utf16z;
using webview::Json;

TEST_F(Autostart, EnableWritesTheQuotedExecutablePath) {
    EXPECT_FALSE(is_autostart());
    auto c = run("set_autostart", Json{{"enabled", true}});
    ASSERT_TRUE(c.answer().ok) << c.answer().value;
    EXPECT_TRUE(c.answer().value.is_null());
    auto v = run_key::get(u"Finwhirl");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, win::REG_SZ);
#ifdef _WIN32  // the system's answer; the simulator's comes from /proc/self/exe, read here directly
    std::u16string exe(32768, u'\0');
    exe.resize(win::GetModuleFileNameW(nullptr, exe.data(), static_cast<win::DWORD>(exe.size())));
#else
    auto const exe = std::filesystem::read_symlink("/proc/self/exe").u16string();
#endif
    EXPECT_EQ(v->data, utf16z(u"\"" + exe + u"\""));
    EXPECT_TRUE(is_autostart());
}

TEST_F(Autostart, DisableRemovesTheValue) {
    run("set_autostart", Json{{"enabled", true}});
    auto c = run("set_autostart", Json{{"enabled", false}});
    EXPECT_TRUE(c.answer().ok);
    EXPECT_FALSE(run_key::get(u"Finwhirl"));
    EXPECT_FALSE(is_autostart());
}

// The wanted state already holds, so a missing value is answered like a successful removal.
TEST_F(Autostart, DisableWithoutAValueCountsAsDone) {
    auto c = run("set_autostart", Json{{"enabled", false}});
    EXPECT_TRUE(c.answer().ok);
    EXPECT_TRUE(c.answer().value.is_null());
}

TEST_F(Autostart, EnabledAsTextRejectsAndChangesNothing) {
    auto c = run("set_autostart", Json{{"enabled", "true"}});
    EXPECT_FALSE(c.answer().ok);
    EXPECT_EQ(c.answer().value,
              "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean");
    EXPECT_FALSE(run_key::get(u"Finwhirl"));
}

// What "is_autostart" makes of the value found: any text type counts, whatever it names.
TEST_F(Autostart, ValueKinds) {
    struct Row {
        char const* what;
        win::WCHAR const* name;
        win::DWORD type;
        std::vector<win::BYTE> data;
        bool on;
    } const rows[] = {
        {"another program", u"Finwhirl", win::REG_SZ, utf16z(u"\"C:\\Other\\other.exe\""), true},
        {"empty text", u"Finwhirl", win::REG_SZ, {}, true},
        {"expandable text", u"Finwhirl", win::REG_EXPAND_SZ, utf16z(u"%ProgramFiles%\\x.exe"), true},
        {"multi text", u"Finwhirl", win::REG_MULTI_SZ, utf16z(u"a"), true},
        {"other case of the name", u"FINWHIRL", win::REG_SZ, utf16z(u"x"), true},
        {"number", u"Finwhirl", win::REG_DWORD, {1, 0, 0, 0}, false},
        {"binary", u"Finwhirl", win::REG_BINARY, {0x22, 0}, false},
        {"another value only", u"Finwhirl2", win::REG_SZ, utf16z(u"x"), false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        run_key::clear();
        run_key::set(r.name, r.type, r.data);
        EXPECT_EQ(is_autostart(), r.on);
    }
}

}  // namespace
