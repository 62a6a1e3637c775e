#pragma once
// The autostart tests' fixture: the program's commands run through the dispatcher, and text as
// the registry stores it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/win32/sim/registry_sim.h"
#endif
#include "src/root/dispatch_command.h"
#include "unit/dispatch/run_key.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"

namespace autostart_test {

[[maybe_unused]] inline auto& s_home = test_env::home();

using webview::Json;

inline std::vector<win::BYTE> utf16z(std::u16string const& s) {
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
    void SetUp() override { reset(); }
    void TearDown() override {
#ifndef _WIN32
        EXPECT_EQ(win::sim::registry_open_handles(), 0u) << "a command left a registry key open";
#endif
        reset();
    }
    // The simulated registry starts afresh; the system's loses only this program's values.
    static void reset() {
#ifdef _WIN32
        run_key::clear();
#else
        win::sim::registry_reset();
#endif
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

}  // namespace autostart_test
