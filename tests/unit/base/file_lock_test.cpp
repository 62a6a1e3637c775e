#include "platform/base/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/system_clock.h"
#include "platform/base/virtual_clock.h"

namespace {

namespace fs = std::filesystem;

// A lock held elsewhere is waited for in real time: with the process clock standing still (as a
// virtual clock does while one of our threads blocks outside it) the try still ends.
TEST(FileLock, TryCountsRealTimeWhileTheProcessClockStandsStill) {
    fs::path const dir = fs::temp_directory_path() / ("fw_file_lock_" + std::to_string(base::system_clock::monotonic_ms()));
    fs::create_directories(dir);
    fs::path const path = dir / "held.lock";
    {
        auto holder = base::FileLock::wait(path);
        ASSERT_TRUE(holder.held());
        base::VirtualClock still({.auto_advance = false});
        base::set_clock(&still);
        auto second = base::FileLock::try_for(path, 50);
        base::set_clock(nullptr);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(still.now_ms(), 1'000'000u);
    }
    EXPECT_TRUE(base::FileLock::try_for(path, 0).held());
    fs::remove_all(dir);
}

}  // namespace
