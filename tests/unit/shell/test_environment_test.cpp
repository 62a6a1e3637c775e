// The whole program runs in one temporary home, and the process-wide log directory is settled in
// it before any test runs (it is chosen once per process).

#include <gtest/gtest.h>

#include <memory>

#include "src/common/directories.h"
#include "tests/support/temp_home.h"

namespace {

class ShellTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<fwtest::TempHome>();
        (void)common::log_dir();
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<fwtest::TempHome> m_home;
};

[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new ShellTestEnvironment);

}  // namespace
