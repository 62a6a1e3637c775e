// The commands the dispatcher carries out itself: diag_log, os_bucket, wp_first_frame_ready and
// the answers of the facilities this build does not have.

#include <gtest/gtest.h>

#include "platform/win32/sim/system_info_sim.h"
#include "src/common/debug_log.h"
#include "src/common/first_frame.h"
#include "src/desktop/wallpaper_state.h"
#include "src/root/dispatch_command.h"
#include "support/log_reader.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"

namespace {

// The reference exists for its side effect: binding it during static initialisation makes the
// temporary home and installs the lasting clock before the first test writes to the log.
[[maybe_unused]] auto& s_home = test_env::home();

using webview::Json;

// Reads the recorder without its lock and expects the answer to be there once dispatch_command
// returns, so it suits commands that answer synchronously. One that answers from another thread
// needs Recorder::wait instead.
test_call::Call run(std::string name, Json args = Json::object()) {
    auto c = test_call::make(std::move(name), std::move(args));
    EXPECT_TRUE(root::dispatch_command(c.call));
    EXPECT_EQ(c.rec->count, 1);
    return c;
}

std::vector<std::string> log_lines() { return fwtest::read_lines(common::log_file_path()); }

// The lines a call added to the debug log, each without its time stamp ("[UI] [INFO] text").
std::vector<std::string> logged_by(std::function<void()> const& action) {
    // The line count before the action serves as the mark, so the log must only grow while the
    // action runs.
    auto const before = log_lines().size();
    action();
    auto lines = log_lines();
    std::vector<std::string> out;
    for (auto i = before; i < lines.size(); ++i) {
        auto const& l = lines[i];
        // The time stamp ends at the first "] " and the +2 skips that bracket and space, so a
        // later "] " in the text survives. A line without the separator is kept whole.
        auto end = l.find("] ");
        out.push_back(end == std::string::npos ? l : l.substr(end + 2));
    }
    return out;
}

// "E|a|b" splits into level E and text "a|b". An empty prefix and a lower-case "w" both fall back
// to INFO, yet lose their prefix and bar; "x" has no bar and is all text.
TEST(DiagLog, LevelsAndOnlyTheFirstBarSplits) {
    auto lines = logged_by([] {
        auto c = run("diag_log", Json{{"lines", {"E|a|b", "|x", "x", "w|y"}}});
        EXPECT_TRUE(c.answer().ok);
        EXPECT_TRUE(c.answer().value.is_null());
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"[UI] [ERROR] a|b", "[UI] [INFO] x", "[UI] [INFO] x", "[UI] [INFO] y"}));
}

// A bare "W" is text rather than a level, because there is no bar after it, while "E|" is a real
// ERROR line with empty text.
TEST(DiagLog, PrefixesOtherThanOneLetterGiveInfo) {
    auto lines = logged_by([] { run("diag_log", Json{{"lines", {"W|warn", "WARN|w2", "e|lower", "EE|x", "W", "E|"}}}); });
    EXPECT_EQ(lines, (std::vector<std::string>{"[UI] [WARN] warn", "[UI] [INFO] w2", "[UI] [INFO] lower",
                                               "[UI] [INFO] x", "[UI] [INFO] W", "[UI] [ERROR] "}));
}

// An empty list is a valid argument, unlike an absent one, which the next test sees rejected.
TEST(DiagLog, EmptyListLogsNothing) {
    auto lines = logged_by([] {
        auto c = run("diag_log", Json{{"lines", Json::array()}});
        EXPECT_TRUE(c.answer().ok);
    });
    EXPECT_TRUE(lines.empty());
}

TEST(DiagLog, MissingLinesRejectsAndLogsNothing) {
    auto lines = logged_by([] {
        auto c = run("diag_log");
        EXPECT_FALSE(c.answer().ok);
        EXPECT_EQ(c.answer().value,
                  "invalid args `lines` for command `diag_log`: command diag_log missing required key lines");
    });
    EXPECT_TRUE(lines.empty());
}

// A page line with a line break stays one log line: it cannot start a host line of its own.
TEST(DiagLog, LineBreaksCannotForgeHostLines) {
    auto lines = logged_by([] {
        run("diag_log", Json{{"lines", {"E|boom\n[2026-01-01 00:00:00.000] [HOST] [INFO] ---- process start ----"}}});
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[UI] [ERROR] boom\\n[2026-01-01 00:00:00.000] [HOST] [INFO] ---- process start ----");
}

TEST(DiagLog, EscapesControlCharacters) {
    struct Row {
        std::string in, out;
    } const rows[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"nel\xc2\x85x", "nel\\u0085x"},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\u2028ps\\u2029"},
        {"back\\slash", "back\\slash"},
        {"\xe9\xb2\xa4 koi \xc3\xa9", "\xe9\xb2\xa4 koi \xc3\xa9"},
        {"\xe2\x80\xa6", "\xe2\x80\xa6"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(common::escape_page_text(r.in), r.out);
    }
}

// Within version 10.0 the build decides: 21999 is still win10 and 22000 is win11. Build 22000
// under 6.3, or a high build under 11.0, gives "other", as does a version that cannot be had.
TEST(OsBucket, WindowsGenerations) {
    struct Row {
        std::optional<win::sim::OsVersion> version;
        char const* bucket;
    } const rows[] = {
        {win::sim::OsVersion{10, 0, 22000}, "win11"},
        {win::sim::OsVersion{10, 0, 22631}, "win11"},
        {win::sim::OsVersion{10, 0, 21999}, "win10"},
        {win::sim::OsVersion{10, 0, 19045}, "win10"},
        {win::sim::OsVersion{6, 3, 22000}, "other"},
        {win::sim::OsVersion{11, 0, 30000}, "other"},
        {std::nullopt, "other"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.bucket);
        win::sim::set_os_version(r.version);
        auto c = run("os_bucket");
        EXPECT_TRUE(c.answer().ok);
        EXPECT_EQ(c.answer().value, r.bucket);
    }
    // The override is process-wide and the last row left no version at all, so it is undone for
    // later tests.
    win::sim::reset_system_info();
}

// The flag is never cleared here, so it stays true for whatever runs later in the process.
TEST(FirstFrame, TwiceAnswersNullTwiceAndStaysSet) {
    for (int i = 0; i < 2; ++i) {
        auto c = run("wp_first_frame_ready");
        EXPECT_TRUE(c.answer().ok);
        EXPECT_TRUE(c.answer().value.is_null());
        EXPECT_TRUE(common::FIRST_FRAME_READY.load());
    }
}

TEST(Coverage, FalseBeforeThePondWindowIsAttached) {
    // The handle is shared by the whole process, so the test sets the null it depends on.
    desktop::WALLPAPER_HWND.store(nullptr);
    for (char const* name : {"is_occluded", "is_audio_muted"}) {
        SCOPED_TRACE(name);
        auto c = run(name);
        EXPECT_TRUE(c.answer().ok);
        EXPECT_EQ(c.answer().value, false);
    }
}

// The coverage commands never reject: a pond window that cannot be examined (here a handle that
// names no window) answers false.
TEST(Coverage, AWindowThatCannotBeExaminedAnswersFalse) {
    desktop::WALLPAPER_HWND.store(reinterpret_cast<win::HWND>(0x10001));
    for (char const* name : {"is_occluded", "is_audio_muted"}) {
        SCOPED_TRACE(name);
        auto c = run(name);
        EXPECT_TRUE(c.answer().ok);
        EXPECT_EQ(c.answer().value, false);
    }
    // Keeps the made-up handle from reaching later tests.
    desktop::WALLPAPER_HWND.store(nullptr);
}

// The settings-window and tray-language commands read their argument before anything else.
TEST(WindowCommands, RejectABadArgumentBeforeDoingAnything) {
    // An absent key and a value of the wrong type share the opening of the message and differ
    // after the colon. The full text is compared, so a change of wording shows up here.
    struct Row {
        char const* name;
        Json args;
        char const* text;
    } const rows[] = {
        {"open_settings", Json::object(),
         "invalid args `view` for command `open_settings`: command open_settings missing required key view"},
        {"open_settings", Json{{"view", 3}},
         "invalid args `view` for command `open_settings`: invalid type: integer `3`, expected a string"},
        {"set_menu_lang", Json::object(),
         "invalid args `lang` for command `set_menu_lang`: command set_menu_lang missing required key lang"},
        {"set_menu_lang", Json{{"lang", true}},
         "invalid args `lang` for command `set_menu_lang`: invalid type: boolean `true`, expected a string"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text);
        auto c = run(r.name, r.args);
        EXPECT_FALSE(c.answer().ok);
        EXPECT_EQ(c.answer().value, r.text);
    }
}

}  // namespace
