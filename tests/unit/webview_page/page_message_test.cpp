// What a page hands the binding is read with a nesting limit and integer ids only; what cannot be
// read is named so the page can be answered.

#include "platform/webview/page_message.h"

#include <gtest/gtest.h>

namespace {

// A message whose `args` holds `depth` nested arrays: the message itself is one level more.
std::string nested_args(std::size_t depth, char const* id = "7") {
    // The id is pasted in as raw JSON text and stands before `args`, so it can be read before the
    // brackets begin. A depth of 2 gives `"args":[[]]`, three levels with the enclosing object.
    return std::string("{\"id\":") + id + ",\"kind\":\"cmd\",\"name\":\"x\",\"args\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

// A depth of 2 gives `{"a":{"a":1}}`; the innermost value is a number, so the braces alone make up
// the depth.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

TEST(PageMessage, ReadsWithinTheLimitAndNamesWhatItRefuses) {
    std::size_t const limit = webview::page_message_max_depth;
    struct Row {
        std::string text;
        bool accepted;
        std::optional<std::int64_t> id;
        std::string error;
    };
    // With limit - 1 arrays the object around them brings the total to exactly the limit, which
    // passes; one more array is refused. An id already read survives a later failure, as with 12
    // before the lone surrogate, but `12x` yields none. 18446744073709551615 is 2^64 - 1, past the
    // largest int64, so it counts as no integer.
    Row const rows[] = {
        {nested_args(limit - 1), true, 7, ""},
        {nested_args(limit), false, 7, "the message is nested too deeply"},
        {nested_args(100'000), false, 7, "the message is nested too deeply"},
        {"{\"kind\":\"emit\",\"event\":\"e\",\"payload\":" + nested_objects(100'000) + "}", false, std::nullopt,
         "the message is nested too deeply"},
        {R"({"id":-3,"kind":"fw"})", true, -3, ""},
        {R"({"kind":"listen","event":"e"})", true, std::nullopt, ""},
        {R"({"id":"7","kind":"cmd"})", false, std::nullopt, "the message id is not an integer"},
        {R"({"id":1.5,"kind":"cmd"})", false, std::nullopt, "the message id is not an integer"},
        {R"({"id":{"a":1},"kind":"cmd"})", false, std::nullopt, "the message id is not an integer"},
        {R"({"id":18446744073709551615,"kind":"cmd"})", false, std::nullopt, "the message id is not an integer"},
        {R"({"id":12,"kind":"cmd","args":{"name":"\ud83d"}})", false, 12, "the message cannot be read"},
        {R"({"id":12}x)", false, 12, "the message cannot be read"},
        {R"({"id":12x})", false, std::nullopt, "the message cannot be read"},
        {"[1,2]", false, std::nullopt, "the message cannot be read"},
        {"", false, std::nullopt, "the message cannot be read"},
    };
    for (auto const& row : rows) {
        // Cut to 80 characters, since the deep rows run to 200,000 brackets or more and would
        // flood a failure report.
        SCOPED_TRACE(row.text.substr(0, 80));
        webview::PageMessageRead read = webview::read_page_message(row.text);
        EXPECT_EQ(read.message.has_value(), row.accepted);
        EXPECT_EQ(read.id, row.id);
        EXPECT_EQ(read.error, row.error);
    }
}

}  // namespace
