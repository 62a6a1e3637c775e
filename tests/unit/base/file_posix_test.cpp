// write_file_atomic's POSIX side: file modes, a disk that fills up, errno codes. (The Windows
// side is tested under Wine: tests/wine/base_file_test.cpp.)

#include "platform/base/file.h"
#include "platform/base/os_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "unit/stores/posix_files.h"
#include "unit/stores/stores_fixture.h"

namespace {

using stores_test::count_entries;
using stores_test::FileSizeCap;
using stores_test::mode_of;
using stores_test::ScratchDir;

TEST(AtomicFile, NewAndReplacedFilesAreOwnerOnlyWhateverTheUmask) {
    ScratchDir dir;
    auto const file = dir.path() / "a.json";
    mode_t const old_mask = ::umask(0);
    auto st = base::write_file_atomic(file, "1");
    ::umask(old_mask);
    ASSERT_TRUE(st);
    EXPECT_EQ(mode_of(file), 0600u);

    // A target that was world-readable before is owner-only after the replace.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(base::write_file_atomic(file, "2"));
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(AtomicFile, WriteThatFailsHalfWayLeavesOldFileAndNoTemporary) {
    ScratchDir dir;
    auto const file = dir.path() / "settings.json";
    ASSERT_TRUE(base::write_file_atomic(file, "old content"));

    std::string const big(64 * 1024, 'n');
    base::Status st;
    {
        FileSizeCap cap(1000);  // The new content is cut off after its first 1000 bytes.
        st = base::write_file_atomic(file, big);
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, EFBIG);
    EXPECT_NE(st.error().message.find("(os error " + std::to_string(EFBIG) + ")"), std::string::npos)
        << st.error().message;
    EXPECT_EQ(base::read_file(file).value_or(""), "old content");
    EXPECT_EQ(count_entries(dir.path()), 1u) << "temporary file left behind";
}

// read_file and write_file_atomic on paths that cannot work: the OS error comes back as a value.
TEST(AtomicFile, FailuresCarryTheOsError) {
    ScratchDir dir;
    ASSERT_TRUE(base::write_file_atomic(dir.path() / "file", "x"));
    struct Row {
        char const* what;
        base::Error error;
        int code;
    } const rows[] = {
        {"read missing", base::read_file(dir.path() / "none").error(), ENOENT},
        {"read folder", base::read_file(dir.path()).error(), EISDIR},
        {"write into missing folder", base::write_file_atomic(dir.path() / "no" / "f", "x").error(), ENOENT},
        {"read through a file", base::read_file(dir.path() / "file" / "f").error(), ENOTDIR},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.error.code, r.code);
        EXPECT_EQ(r.error.message, base::os_error_text(r.code));
        EXPECT_EQ(base::is_not_found(r.error), r.code != EISDIR);
    }
    EXPECT_EQ(base::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
