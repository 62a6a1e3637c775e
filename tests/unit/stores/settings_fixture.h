#pragma once
// The settings and backup tests' helpers: the files they touch, the commands they call, and a
// fixture that starts each test with no settings file and an empty backup folder.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "src/services/harden.h"
#include "src/services/settings_store.h"
#include "unit/stores/stores_fixture.h"

namespace settings_test {

namespace fs = std::filesystem;
using stores_test::Answer;
using stores_test::invoke;

inline constexpr std::uint64_t idle_deadline_ms = 60'000;

inline fs::path backups() { return stores_test::documents() / "Finwhirl" / "backup"; }
inline fs::path settings_file() { return stores_test::user_data() / "settings.json"; }

inline void put_file(fs::path const& p, std::string const& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

inline std::vector<std::string> listed() {
    Answer a = invoke(services::cmd_pond_backup_list);
    EXPECT_TRUE(a.ok);
    return a.value.get<std::vector<std::string>>();
}

inline Answer save(std::string const& name, std::string const& json = "{}") {
    return invoke(services::cmd_pond_backup_save, {{"name", name}, {"json", json}});
}

// Each test starts with no settings file and an empty backup folder.
class Stores : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override {
        EXPECT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
        clean();
    }
    static void clean() {
        std::error_code ec;
        fs::remove_all(backups(), ec);
        fs::remove_all(settings_file(), ec);
        fs::create_directories(stores_test::user_data(), ec);
        services::reset_hardening();
    }
};

}  // namespace settings_test
