#pragma once
// A private home for a test program: HOME, XDG_DOCUMENTS_DIR and FINWHIRL_USERDATA_DIR point
// into a fresh temporary directory, set before any test runs (the log directory is settled once
// per process), and removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace test_env {

class TempHome : public ::testing::Environment {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fw-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        m_root = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(documents());
        ::setenv("HOME", m_root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / ".config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", documents().c_str(), 1);
        ::setenv("FINWHIRL_USERDATA_DIR", (m_root / "userdata").c_str(), 1);
        ::unsetenv("FINWHIRL_SIM_REGISTRY");
        ::unsetenv("USERPROFILE");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path documents() const { return m_root / "Documents"; }

private:
    std::filesystem::path m_root;
};

// The one home of this test program, made on first use (before main through the static below).
inline TempHome& home() {
    static TempHome* const h = static_cast<TempHome*>(::testing::AddGlobalTestEnvironment(new TempHome));
    return *h;
}

}  // namespace test_env
