/*
 * Round-trips a short string through the atomic writer and the reader, then overwrites it and
 * counts the folder's entries.
 */
#include "platform/base/file.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/stores/stores_fixture.h"

namespace {

using stores_test::count_entries;
using stores_test::ScratchDir;

TEST(AtomicFile, WriteThenReadRoundTripsBytes) {
    ScratchDir dir;
    auto const file = dir.path() / "settings.json";
    // The explicit length of 14 carries the string past its zero byte, the eighth.
    std::string const bytes("{\"a\":1}\0\xff tail", 14);
    ASSERT_TRUE(base::write_file_atomic(file, bytes));
    auto read = base::read_file(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, bytes);
    // Replacing with shorter content leaves nothing of the old.
    ASSERT_TRUE(base::write_file_atomic(file, "x"));
    EXPECT_EQ(base::read_file(file).value_or(""), "x");
    EXPECT_EQ(count_entries(dir.path()), 1u);
}

}  // namespace
