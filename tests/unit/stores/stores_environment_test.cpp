// Points Documents and the user-data folder of this test program into a scratch folder before
// anything computes a directory, and removes it at the end.

#include <gtest/gtest.h>

#include <cstdlib>

#include "unit/stores/stores_fixture.h"

namespace stores_test {
namespace {

std::filesystem::path make_home() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fw-stores-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::path home(tmpl);
    ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    ::setenv("FINWHIRL_USERDATA_DIR", (home / "userdata").c_str(), 1);
    return home;
}

class HomeCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(stores_home(), ec);
    }
};

[[maybe_unused]] auto* const s_cleanup = ::testing::AddGlobalTestEnvironment(new HomeCleanup);

}  // namespace

std::filesystem::path const& stores_home() {
    static std::filesystem::path const home = make_home();
    return home;
}

// Settled before main, so the process-wide log folder lands in the scratch home.
[[maybe_unused]] static bool const s_home_ready = !stores_home().empty();

}  // namespace stores_test
