// write_file_atomic's POSIX side: file modes, a disk that fills up, errno codes. (The Windows
// side is tested under Wine: tests/wine/base_file_test.cpp.)

#include "platform/base/file.h"
#include "platform/base/os_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// The writer in pieces: pieces land at their offsets (a gap reads as zeros), nothing shows under the
// target's name before the commit, and a writer dropped without one leaves the old file and no
// temporary file.
TEST(AtomicFile, WriterInPiecesAndReaderAtOffsets) {
    ScratchDir dir;
    auto const file = dir.path() / "pod";
    ASSERT_TRUE(base::write_file_atomic(file, "old"));
    auto bytes = [](std::string_view s) { return std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(s.data()), s.size()); };
    {
        auto w = base::AtomicFileWriter::create(file);
        ASSERT_TRUE(w) << w.error().message;
        ASSERT_TRUE(w->write_at(8, bytes("tail")));
        w->start_writeback();
        ASSERT_TRUE(w->write_at(0, bytes("head")));
        EXPECT_EQ(base::read_file(file).value_or(""), "old");
        EXPECT_EQ(count_entries(dir.path()), 2u);
        ASSERT_TRUE(w->commit());
    }
    EXPECT_EQ(base::read_file(file).value_or(""), std::string("head\0\0\0\0tail", 12));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(count_entries(dir.path()), 1u);
    {
        auto w = base::AtomicFileWriter::create(file);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write_at(0, bytes("dropped")));
    }
    EXPECT_EQ(base::read_file(file).value_or("").size(), 12u);
    EXPECT_EQ(count_entries(dir.path()), 1u) << "temporary file left behind";

    auto r = base::FileReader::open(file);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->size(), 12u);
    std::string got(6, '?');
    auto n = r->read_at(7, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 5u);  // the file ends first
    EXPECT_EQ(got.substr(0, 5), std::string("\0tail", 5));
    n = r->read_at(40, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(base::FileReader::open(dir.path() / "none").error().code, ENOENT);
}

}  // namespace
