/*
 * Checks the simulated system layer that starts programs: the system folder query, the splitting
 * of a command line into arguments, and the icacls and whoami imitations behind
 * RunProcessCaptured. The imitations work on the host's own user and files, so a SID ends in the
 * effective uid and a granted permission shows up as POSIX mode bits. Knobs and the record of
 * command lines live outside the tests, which is why the tests that run tools share a resetting
 * fixture. A run has two layers of outcome: an error when the program cannot start, otherwise an
 * output whose exit code may still report failure.
 */
#include "platform/win32/sim/tools_sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/base/text.h"
#include "platform/base/virtual_clock.h"
#include "platform/win32/kernel32.h"
#include "unit/stores/posix_files.h"
#include "unit/stores/stores_fixture.h"

namespace {

using stores_test::mode_of;
using stores_test::ScratchDir;
using win::sim::SystemTool;

// Full paths, because the lookup goes by folder as well as file name; a bare "icacls.exe" is
// answered with error 2.
std::u16string const icacls = u"C:\\Windows\\System32\\icacls.exe";
std::u16string const whoami = u"C:\\Windows\\System32\\whoami.exe";

// Resets on both sides of a test, so a knob or recorded line left by one cannot upset the exact
// record counts another expects.
class SystemTools : public ::testing::Test {
protected:
    void SetUp() override { win::sim::reset_tools(); }
    void TearDown() override { win::sim::reset_tools(); }
};

TEST(SystemDirectory, AnswersTheFixedFolderWithTheWin32SizeRules) {
    EXPECT_EQ(win::GetSystemDirectoryW(nullptr, 0), 20u);  // needed size, terminator included
    win::WCHAR small[5];
    // A buffer that is too small gets the needed size, 20, while success returns the 19 characters
    // copied without the terminator. A caller can therefore tell the two apart by comparing the
    // result with its buffer size.
    EXPECT_EQ(win::GetSystemDirectoryW(small, 5), 20u);
    win::WCHAR buf[64];
    ASSERT_EQ(win::GetSystemDirectoryW(buf, 64), 19u);
    EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32");
}

// CommandLineToArgvW on command lines with quotes and backslashes.
TEST(CommandLineToArgv, SplitsByTheWindowsRules) {
    struct Row {
        // C++ escaping doubles what the splitter sees: the row written a\\\"b is a\"b on the
        // command line, one backslash before a quote, which yields a literal quote and no
        // backslash.
        std::u16string line;
        std::vector<std::u16string> argv;
    } const rows[] = {
        {u"a.exe", {u"a.exe"}},
        {u"\"C:\\Program Files\\a.exe\" x", {u"C:\\Program Files\\a.exe", u"x"}},
        {u"a.exe  b\tc ", {u"a.exe", u"b", u"c"}},
        {u"a.exe \"b c\" d", {u"a.exe", u"b c", u"d"}},
        {u"a.exe C:\\dir\\ x", {u"a.exe", u"C:\\dir\\", u"x"}},  // backslashes alone are plain
        {u"a.exe \"C:\\dir\\\\\" x", {u"a.exe", u"C:\\dir\\", u"x"}},
        {u"a.exe a\\\"b", {u"a.exe", u"a\"b"}},          // 2n+1 backslashes: n and a quote
        {u"a.exe a\\\\\"b c\"", {u"a.exe", u"a\\b c"}},  // 2n: n, and the quote groups
        {u"a.exe \"a\"\"b\"", {u"a.exe", u"a\"b"}},      // "" inside quotes
        {u"a.exe \"\"", {u"a.exe", u""}},
        {u"\"C:\\x\\\" y", {u"C:\\x\\", u"y"}},  // the program name takes no escapes
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(base::to_utf8(r.line));
        EXPECT_EQ(win::sim::command_line_to_argv(r.line), r.argv);
    }
}

TEST_F(SystemTools, WhoamiGivesTheUsersSidAsCsv) {
    auto out = win::RunProcessCaptured(whoami, u"whoami /USER /fo CSV /nh");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->exit_code, 0u);
    std::string const sid = win::sim::current_user_sid();
    EXPECT_TRUE(sid.starts_with("S-1-5-21-"));
    EXPECT_TRUE(sid.ends_with("-" + std::to_string(::geteuid())));
    EXPECT_TRUE(out->stdout_bytes.starts_with("\"")) << out->stdout_bytes;
    // The row is "account","SID" and a line break. /nh drops the header, so the output opens
    // directly with the quoted account, whose text is left unchecked because it may differ between
    // machines.
    EXPECT_TRUE(out->stdout_bytes.ends_with("\",\"" + sid + "\"\r\n")) << out->stdout_bytes;

    // A rejected switch is still a completed run: the result holds a value, and the failure shows
    // only in the exit code and stderr.
    auto bad = win::RunProcessCaptured(whoami, u"whoami /bogus");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->exit_code, 1u);
    EXPECT_EQ(bad->stdout_bytes, "");
    EXPECT_NE(bad->stderr_bytes.find("Invalid argument/option - '/bogus'"), std::string::npos);
}

TEST_F(SystemTools, IcaclsRestrictsAFileOrFolderToItsOwner) {
    ScratchDir dir;
    auto const file = dir.path() / "my file.json";
    std::ofstream(file) << "x";
    // Opens the modes wide first, so the 0600 and 0700 expected below can only come from the tool.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // The leading asterisk tells icacls that a SID follows and not an account name.
    std::string const grant = "*" + win::sim::current_user_sid() + ":(F)";

    // The file name contains a space, so without the quotes the path would split into two
    // arguments.
    auto out = win::RunProcessCaptured(
        icacls, base::to_utf16("icacls \"" + file.string() + "\" /inheritance:r /grant:r " + grant));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->exit_code, 0u) << out->stderr_bytes;
    EXPECT_EQ(out->stdout_bytes,
              "processed file: " + file.string() + "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n");
    EXPECT_EQ(mode_of(file), 0600u);

    auto folder = win::RunProcessCaptured(
        icacls, base::to_utf16("icacls " + dir.path().string() + " /inheritance:r /grant:r " + grant));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->exit_code, 0u);
    // A folder keeps the owner's execute bit, without which its owner could not enter it; the file
    // above ends without one.
    EXPECT_EQ(mode_of(dir.path()), 0700u);
}

// icacls runs that fail: the file and the permissions stay as they were.
TEST_F(SystemTools, IcaclsFailuresAnswerAsTheToolDoes) {
    ScratchDir dir;
    auto const file = dir.path() / "f";
    std::ofstream(file) << "x";
    // 0644 differs from the 0600 a successful grant leaves, so a row that wrongly applied its
    // change would be noticed.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    std::string const mine = "*" + win::sim::current_user_sid() + ":(F)";
    struct Row {
        char const* what;
        std::string args;
        win::DWORD exit_code;
        std::string stderr_bytes;
    } const rows[] = {
        {"missing file", (dir.path() / "none").string() + " /inheritance:r /grant:r " + mine, 2,
         (dir.path() / "none").string() + ": The system cannot find the file specified.\r\n"},
        {"foreign SID", file.string() + " /inheritance:r /grant:r *S-1-5-21-1-2-3-4242:(F)", 1332,
         file.string() + ": " + win::system_message(1332) + "\r\n"},
        {"other switches", file.string() + " /reset", 87, "Invalid parameter \"/reset\"\r\n"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        auto out = win::RunProcessCaptured(icacls, base::to_utf16("icacls " + r.args));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->exit_code, r.exit_code);
        EXPECT_EQ(out->stderr_bytes, r.stderr_bytes);
        EXPECT_EQ(mode_of(file), 0644u);
    }
}

TEST_F(SystemTools, OnlyTheSystemFolderToolsExist) {
    // Other folders, bare names and unknown programs are not found; nothing is recorded for them.
    for (std::u16string app : {u"icacls.exe", u"C:\\Users\\me\\Downloads\\icacls.exe", u"C:\\Windows\\System32\\cmd.exe",
                               u"/usr/bin/whoami"}) {
        SCOPED_TRACE(base::to_utf8(app));
        auto out = win::RunProcessCaptured(app, u"x");
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().code, 2);
        EXPECT_EQ(out.error().message, "The system cannot find the file specified. (os error 2)");
    }
    // The file name compares without letter case, as Windows paths do.
    EXPECT_TRUE(win::RunProcessCaptured(u"c:\\windows\\system32\\WHOAMI.EXE", u"whoami"));
    // The single line belongs to the run just above; the failed starts, two of them naming
    // icacls.exe, left none.
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami).size(), 1u);
    EXPECT_TRUE(win::sim::tool_command_lines(SystemTool::Icacls).empty());
}

TEST_F(SystemTools, KnobsMakeAToolMissingAnswerOrTakeTime) {
    // Unlike an unknown path, a known tool marked missing fails with the same code 2 but is still
    // recorded.
    win::sim::set_tool_knob(SystemTool::Whoami, {.missing = true, .answer = std::nullopt, .hang_ms = 0});
    auto missing = win::RunProcessCaptured(whoami, u"whoami /user");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, 2);

    win::sim::set_tool_knob(SystemTool::Icacls, {.missing = false, .answer = win::ProcessOutput{5, "", "Access is denied.\r\n"}, .hang_ms = 0});
    auto answered = win::RunProcessCaptured(icacls, u"icacls x");
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->exit_code, 5u);
    EXPECT_EQ(answered->stderr_bytes, "Access is denied.\r\n");

    // The recorded lines include the start that failed.
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami), std::vector<std::u16string>{u"whoami /user"});
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Icacls), std::vector<std::u16string>{u"icacls x"});

    // The tool sleeps on the process clock; a registered thread lets virtual time jump over it.
    base::VirtualClock clock;
    // Must be in place before the runner starts, since the tool's sleep reads the process clock.
    base::set_clock(&clock);
    win::sim::set_tool_knob(SystemTool::Whoami, {.missing = false, .answer = std::nullopt, .hang_ms = 1'500});
    std::uint64_t const before = clock.now_ms();
    // Placeholder until the thread assigns the outcome; join() makes that write visible here.
    base::Result<win::ProcessOutput> slow = base::make_error("not run");
    std::thread runner([&] {
        base::ClockThreadScope registered;
        slow = win::RunProcessCaptured(whoami, u"whoami");
    });
    runner.join();
    // Detached after the join but before the next ASSERT, which returns on failure and would leave
    // the process clock pointing at a destroyed local.
    base::set_clock(nullptr);
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->exit_code, 0u);
    EXPECT_EQ(clock.now_ms() - before, 1'500u);

    win::sim::reset_tools();
    // Checked before the next run, which would add a line of its own.
    EXPECT_TRUE(win::sim::tool_command_lines(SystemTool::Whoami).empty());
    EXPECT_TRUE(win::RunProcessCaptured(whoami, u"whoami"));
}

}  // namespace
