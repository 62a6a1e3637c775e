// The removal of temporary files that killed writes left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/base/file.h"
#include "unit/stores/stores_fixture.h"

namespace {

using stores_test::ScratchDir;
namespace fs = std::filesystem;

void write(fs::path const& p, std::string const& bytes) { ASSERT_TRUE(base::write_file_atomic(p, bytes)); }

std::vector<std::string> names_in(fs::path const& dir) {
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only a regular file with our temporary naming, untouched for long, goes; a fresh one may be a
// write of another process of ours in progress.
// mingw-w64's std::filesystem makes no symbolic links and sets no folder's time: on Windows the
// link row is left out and the folder keeps its new time (it stays either way, not being a file).
#ifdef _WIN32
constexpr bool links_and_folder_times = false;
#else
constexpr bool links_and_folder_times = true;
#endif

TEST(StaleTemporaries, OnlyOldFilesOfOurNamingGo) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "sub");
    enum class Kind { File, Folder, Link };
    using std::chrono::hours;
    using std::chrono::minutes;
    struct Row {
        char const* name;
        Kind kind;
        fs::file_time_type::duration age;
        bool removed;
    } const rows[] = {
        {".tmp-a1B2c3", Kind::File, hours(2), true},
        {".tmp-ZZZZZZ", Kind::File, hours(24 * 30), true},
        {".tmp-fresh1", Kind::File, minutes(1), false},    // perhaps being written now
        {".tmp-recent", Kind::File, minutes(59), false},
        {".tmp-abc", Kind::File, hours(2), false},         // not our naming: too short
        {".tmp-abcdefg", Kind::File, hours(2), false},     // too long
        {".tmp-ab.c_d", Kind::File, hours(2), false},      // not letters and digits
        {"tmp-abcdef", Kind::File, hours(2), false},
        {"settings.json", Kind::File, hours(2), false},
        {".tmp-folder", Kind::Folder, hours(2), false},
        {".tmp-link01", Kind::Link, hours(2), false},      // a link is never ours
    };
    auto const now = fs::file_time_type::clock::now();
    auto const made = [](Row const& r) { return r.kind != Kind::Link || links_and_folder_times; };
    for (auto const& r : rows) {
        if (!made(r)) continue;
        fs::path const p = dir.path() / r.name;
        if (r.kind == Kind::File) write(p, "partial");
        if (r.kind == Kind::Folder) fs::create_directory(p);
        if (r.kind == Kind::Link) fs::create_symlink(dir.path() / "settings.json", p);
        if (r.kind == Kind::File || (r.kind == Kind::Folder && links_and_folder_times)) fs::last_write_time(p, now - r.age);
    }
    write(dir.path() / "sub" / ".tmp-below1", "x");  // folders below are not ours to sweep
    fs::last_write_time(dir.path() / "sub" / ".tmp-below1", now - hours(2));

    std::vector<std::string> kept;
    for (auto const& r : rows)
        if (!r.removed && made(r)) kept.push_back(r.name);
    kept.push_back("sub");
    std::sort(kept.begin(), kept.end());

    EXPECT_EQ(base::remove_stale_temporaries(dir.path(), hours(1)), 2u);
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(names_in(dir.path() / "sub"), std::vector<std::string>{".tmp-below1"});
    EXPECT_EQ(base::read_file(dir.path() / "settings.json").value_or(""), "partial");
}

TEST(StaleTemporaries, MissingFolderIsNoError) {
    ScratchDir dir;
    EXPECT_EQ(base::remove_stale_temporaries(dir.path() / "absent", std::chrono::hours(1)), 0u);
}

}  // namespace
