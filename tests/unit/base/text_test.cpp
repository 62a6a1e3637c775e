#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace {

// Conversions between UTF-8 and UTF-16, lossy and strict, on well-formed and broken input.
TEST(Text, ConvertsAndRejectsIllFormedInput) {
    EXPECT_EQ(base::to_utf16("澜影相逢"), u"澜影相逢");
    EXPECT_EQ(base::to_utf8(u"澜影相逢"), "澜影相逢");
    EXPECT_EQ(base::to_utf8(u"\U0001F41F"), "\xF0\x9F\x90\x9F");  // a fish, outside the BMP
    EXPECT_EQ(base::to_utf16("\xF0\x9F\x90\x9F").size(), 2u);

    std::u16string lone{char16_t(0xD800), u'a'};
    EXPECT_EQ(base::to_utf8(lone), "\xEF\xBF\xBD" "a");
    EXPECT_FALSE(base::to_utf8_strict(lone).has_value());

    struct Row { char const* in; bool ok; } const rows[] = {
        {"plain", true}, {"\xC3\xA9", true}, {"\xC3", false}, {"\xC0\xAF", false},  // overlong
        {"\xED\xA0\x80", false},  // an encoded surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(base::to_utf16_strict(r.in).has_value(), r.ok);
    }
    EXPECT_EQ(base::sanitize_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
