// The sweep of temporary files that killed writes left behind, on the real file system: the same
// naming and age rule as on this machine.

#include "platform/base/file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets the file's last write time `hours` back from now.
void age_by_hours(fs::path const& p, int hours) {
    ::HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p.string();
    ::FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    std::uint64_t t = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    t -= static_cast<std::uint64_t>(hours) * 3600 * 10'000'000;
    ::FILETIME then{static_cast<::DWORD>(t), static_cast<::DWORD>(t >> 32)};
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &then));
    ::CloseHandle(h);
}

TEST(BaseTemporaries, OnlyOldFilesOfOurNamingGo) {
    fs::path const dir = fs::temp_directory_path() / ("fw-tmp-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    struct Row {
        char const* name;
        bool folder;
        int age_hours;
        bool removed;
    } const rows[] = {
        {".tmp-a1B2c3", false, 2, true},
        {".tmp-ZZZZZZ", false, 24 * 30, true},
        {".tmp-fresh1", false, 0, false},  // perhaps being written now
        {".tmp-abc", false, 2, false},     // not our naming: too short
        {".tmp-abcdefg", false, 2, false}, // too long
        {".tmp-ab.c_d", false, 2, false},  // not letters and digits
        {"settings.json", false, 2, false},
        {".tmp-folder", true, 2, false},
    };
    for (auto const& r : rows) {
        fs::path const p = dir / r.name;
        if (r.folder) fs::create_directory(p);
        else ASSERT_TRUE(base::write_file_atomic(p, "partial"));
        age_by_hours(p, r.age_hours);
    }
    ASSERT_TRUE(base::write_file_atomic(dir / "sub" / ".tmp-below1", "x"));  // folders below are not swept
    age_by_hours(dir / "sub" / ".tmp-below1", 2);

    EXPECT_EQ(base::remove_stale_temporaries(dir, std::chrono::hours(1)), 2u);
    std::size_t kept = 1;  // "sub"
    for (auto const& r : rows) {
        EXPECT_EQ(fs::exists(dir / r.name), !r.removed) << r.name;
        kept += r.removed ? 0 : 1;
    }
    // Nothing else is there: write_file_atomic left none of its own temporaries.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), kept);
    EXPECT_TRUE(fs::exists(dir / "sub" / ".tmp-below1"));
    EXPECT_EQ(base::remove_stale_temporaries(dir / "absent", std::chrono::hours(1)), 0u);
    fs::remove_all(dir);
}

}  // namespace
