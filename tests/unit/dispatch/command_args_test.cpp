// The argument readers of command_args.h: the value they read, or the exact rejection text.

#include <gtest/gtest.h>

#include "platform/base/os_error.h"
#include "src/common/command_args.h"
#include "unit/dispatch/test_call.h"

namespace {

using webview::Json;

// Reads `key` of the arguments given as JSON text with `read`; answers the value as JSON, or the
// rejection text.
template <typename Read>
std::pair<std::optional<Json>, std::string> read_arg(std::string const& name, std::string const& args_json,
                                                     char const* key, Read read) {
    // The arguments are parsed from JSON text, so a test can pass forms that C++ values would
    // lose, such as `-0`, `1e3` or arguments that are no object.
    auto c = test_call::make(name, Json::parse(args_json));
    // The reader gets the whole call because on failure it answers the call itself; what it
    // returns only tells whether a value was read.
    auto v = read(c.call, key);
    if (v) {
        // A reader that returned a value and also answered would leave the command to answer a
        // second time.
        EXPECT_FALSE(c.answered()) << "a successful read must not answer the call";
        return {Json(*v), {}};
    }
    // Without a value the reader must have rejected the call exactly once, and the rejection text
    // is the answer's value as a JSON string.
    EXPECT_EQ(c.rec->count, 1);
    EXPECT_FALSE(c.answer().ok);
    return {std::nullopt, c.answer().value.get<std::string>()};
}

TEST(CommandArgs, MissingKeyText) {
    auto [v, text] = read_arg("diag_log", "{}", "lines", common::arg_text_list);
    EXPECT_FALSE(v);
    EXPECT_EQ(text, "invalid args `lines` for command `diag_log`: command diag_log missing required key lines");
}

TEST(CommandArgs, ArgumentsThatAreNoObjectMissEveryKey) {
    for (char const* args : {"null", "[]", "\"enabled\"", "3"}) {
        SCOPED_TRACE(args);
        auto [v, text] = read_arg("set_autostart", args, "enabled", common::arg_bool);
        EXPECT_FALSE(v);
        EXPECT_EQ(text,
                  "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled");
    }
}

// u32: whole JSON numbers 0..4294967295 only. Rows: the value as JSON text, the value read (or
// nullopt), and the reason of the rejection.
TEST(CommandArgs, U32Forms) {
    struct Row {
        char const* json;
        std::optional<std::uint32_t> value;
        char const* reason;
    } const rows[] = {
        {"0", 0u, ""},
        {"4294967295", 4294967295u, ""},
        {"-0", 0u, ""},
        {"17", 17u, ""},
        {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
        {"18446744073709551616", std::nullopt, "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
        {"-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
        {"5.0", std::nullopt, "invalid type: floating point `5.0`, expected u32"},
        {"1e3", std::nullopt, "invalid type: floating point `1000.0`, expected u32"},
        {"0.5", std::nullopt, "invalid type: floating point `0.5`, expected u32"},
        {"\"5\"", std::nullopt, "invalid type: string \"5\", expected u32"},
        {"null", std::nullopt, "invalid type: null, expected u32"},
        {"true", std::nullopt, "invalid type: boolean `true`, expected u32"},
        {"[1]", std::nullopt, "invalid type: sequence, expected u32"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.json);
        auto [v, text] = read_arg("asset_batch_set", std::string("{\"done\":") + r.json + "}", "done",
                                  common::arg_u32);
        if (r.value) {
            ASSERT_TRUE(v);
            EXPECT_EQ(v->get<std::uint64_t>(), *r.value);
        }
        else {
            EXPECT_FALSE(v);
            EXPECT_EQ(text, std::string("invalid args `done` for command `asset_batch_set`: ") + r.reason);
        }
    }
}

// Text, bool and list readers: the right kind is read, every other kind (null included) rejects.
TEST(CommandArgs, KindsOfTextBoolAndList) {
    struct Row {
        char const* what;
        std::string args;
        bool ok;
        char const* reason;
    };
    // Reads each row's `key` for `command` with `read`: a value where the row is ok, else its reason.
    auto check = [](auto const& rows, std::string const& command, std::string const& key, auto read) {
        for (auto const& r : rows) {
            SCOPED_TRACE(r.args);
            auto [v, text] = read_arg(command, r.args, key.c_str(), read);
            EXPECT_EQ(v.has_value(), r.ok);
            if (!r.ok) {
                EXPECT_EQ(text, "invalid args `" + key + "` for command `" + command + "`: " + r.reason);
            }
        }
    };
    auto text_rows = {
        Row{"text", R"({"url":"https://x/"})", true, ""},
        Row{"text", R"({"url":""})", true, ""},
        Row{"text", R"({"url":null})", false, "invalid type: null, expected a string"},
        Row{"text", R"({"url":7})", false, "invalid type: integer `7`, expected a string"},
        Row{"text", R"({"url":{}})", false, "invalid type: map, expected a string"},
    };
    check(text_rows, "live_fetch", "url", common::arg_text);
    auto bool_rows = {
        Row{"bool", R"({"enabled":true})", true, ""},
        Row{"bool", R"({"enabled":false,"extra":1})", true, ""},
        Row{"bool", R"({"enabled":"true"})", false, "invalid type: string \"true\", expected a boolean"},
        Row{"bool", R"({"enabled":1})", false, "invalid type: integer `1`, expected a boolean"},
        Row{"bool", R"({"enabled":null})", false, "invalid type: null, expected a boolean"},
    };
    check(bool_rows, "set_autostart", "enabled", common::arg_bool);
    auto list_rows = {
        Row{"list", R"({"lines":[]})", true, ""},
        Row{"list", R"({"lines":["a","b"]})", true, ""},
        Row{"list", R"({"lines":"a"})", false, "invalid type: string \"a\", expected a sequence"},
        Row{"list", R"({"lines":["a",2]})", false, "invalid type: integer `2`, expected a string"},
        Row{"list", R"({"lines":["a",null]})", false, "invalid type: null, expected a string"},
    };
    check(list_rows, "diag_log", "lines", common::arg_text_list);
}

// A string of the wrong kind is echoed in the rejection only up to a short prefix, cut at a
// character's start and marked with its length.
TEST(CommandArgs, LongStringIsEchoedAsAPrefix) {
    auto repeat = [](std::string const& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    std::string const a64(64, 'a');
    struct Row {
        char const* what;
        std::string value;
        std::string echoed;
    } const rows[] = {
        {"64 bytes: whole", a64, "\"" + a64 + "\""},
        {"65 bytes: cut", a64 + "b", "\"" + a64 + "\"\u2026 (65 bytes)"},
        {"a character across the cut", std::string(63, 'a') + "\u9ca4", "\"" + std::string(63, 'a') + "\"\u2026 (66 bytes)"},
        {"escapes after the cut", std::string(70, '\n'), "\"" + repeat("\\n", 64) + "\"\u2026 (70 bytes)"},
        {"100 MB", std::string(100'000'000, 'x'), "\"" + std::string(64, 'x') + "\"\u2026 (100000000 bytes)"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        auto c = test_call::make("set_autostart", Json{{"enabled", r.value}});
        EXPECT_FALSE(common::arg_bool(c.call, "enabled"));
        ASSERT_EQ(c.rec->count, 1);
        EXPECT_EQ(c.answer().value.get<std::string>(),
                  "invalid args `enabled` for command `set_autostart`: invalid type: string " + r.echoed +
                      ", expected a boolean");
    }
}

TEST(CommandArgs, ListKeepsOrderAndContent) {
    auto c = test_call::make("diag_log", Json::parse(R"({"lines":["b","a","",  "a|b"]})"));
    auto v = common::arg_text_list(c.call, "lines");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::vector<std::string>{"b", "a", "", "a|b"}));
}

TEST(CommandArgs, OsErrorText) {
    EXPECT_EQ(base::os_error_text(5, "Access is denied."), "Access is denied. (os error 5)");
    auto ec = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(base::os_error_text(ec), ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace
