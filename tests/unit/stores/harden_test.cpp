#include "src/services/harden.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <fstream>
#include <set>
#include <thread>

#include "platform/base/text.h"
#include "platform/base/virtual_clock.h"
#include "platform/win32/sim/tools_sim.h"
#include "unit/stores/posix_files.h"
#include "unit/stores/stores_fixture.h"

namespace {

using stores_test::LogMark;
using stores_test::mode_of;
using stores_test::ScratchDir;
using win::sim::SystemTool;
using win::sim::ToolKnob;

constexpr std::uint64_t idle_deadline_ms = 60'000;
std::string const ok_line = "harden_perms: 全部成功";
std::string const no_sid_line = "harden_perms: 解析用户 SID 失败，跳过权限收紧";

ToolKnob answer(win::DWORD exit_code, std::string stderr_bytes) {
    return {.missing = false, .answer = win::ProcessOutput{exit_code, "", std::move(stderr_bytes)}, .hang_ms = 0};
}
ToolKnob missing() { return {.missing = true, .answer = std::nullopt, .hang_ms = 0}; }
ToolKnob hang(std::uint64_t ms) { return {.missing = false, .answer = std::nullopt, .hang_ms = ms}; }
ToolKnob normal() { return {}; }

std::filesystem::path touch(std::filesystem::path const& p, mode_t mode = 0644) {
    std::ofstream(p) << "{}";
    ::chmod(p.c_str(), mode);
    return p;
}

class Hardening : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
        services::reset_hardening();
        win::sim::reset_tools();
    }
    void TearDown() override {
        EXPECT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
        services::reset_hardening();
        win::sim::reset_tools();
    }
    // Hardens one new file and waits for its worker.
    void harden_and_wait(std::filesystem::path const& p) {
        services::harden_once(p);
        ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    }
    // Writes an outcome line no earlier test can have written, so the change filter starts fresh.
    std::string unique_failure() {
        static std::atomic<int> n{0};
        std::string const text = "Access is denied, run " + std::to_string(++n) + ".";
        win::sim::set_tool_knob(SystemTool::Icacls, answer(5, text));
        harden_and_wait(touch(m_dir.path() / ("unique" + std::to_string(n))));
        win::sim::set_tool_knob(SystemTool::Icacls, normal());
        return "harden_perms icacls 失败: " + text;
    }
    std::filesystem::path file(std::string const& name) { return touch(m_dir.path() / name); }
    ScratchDir m_dir;
};

// whoami's "/user /fo csv /nh" output and what the parse takes from it.
TEST(ParseWhoamiSid, TakesTheFirstTrimmedUnquotedSidPiece) {
    struct Row {
        std::string out;
        std::optional<std::string> sid;
    } const rows[] = {
        {"\"desktop-1\\koi\",\"S-1-5-21-11-22-33-1001\"\r\n", "S-1-5-21-11-22-33-1001"},
        {"\"S-1-5-18\"", "S-1-5-18"},
        {"S-1-5-", "S-1-5-"},  // six bytes is long enough
        {"S-1-5", std::nullopt},
        {"\"S-1-1-0\"", std::nullopt},
        {"s-1-5-21-1", std::nullopt},  // case matters
        {"", std::nullopt},
        {"a,b,,c", std::nullopt},
        {"x,\"S-1-5-21-1\",\"S-1-5-21-2\"", "S-1-5-21-1"},
        {" \" S-1-5-21-7 \" ", "S-1-5-21-7"},   // trim, unquote, trim again
        {"\"\"S-1-5-21-9\"\"", "S-1-5-21-9"},   // every quote at both ends
        {"S-1-5-21-4\"x\"y", "S-1-5-21-4\"x\"y"},  // quotes inside the piece stay
        {"\xE3\x80\x80S-1-5-21-5\xE3\x80\x80", "S-1-5-21-5"},  // Unicode blanks are trimmed too
        {"\"user\"\r\n\"S-1-5-21-3\"", std::nullopt},  // no comma: one piece that begins with the name
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.out);
        EXPECT_EQ(services::parse_whoami_sid(r.out), r.sid);
    }
}

// One argument through quote_argument and back through the CommandLineToArgvW rules.
TEST(QuoteArgument, QuotesEveryArgumentSoItReadsBackUnchanged) {
    struct Row {
        std::u16string arg;
        std::u16string quoted;
    } const rows[] = {
        {u"/grant:r", u"\"/grant:r\""},
        {u"C:\\Users\\a b\\settings.json", u"\"C:\\Users\\a b\\settings.json\""},
        {u"", u"\"\""},
        {u"C:\\dir\\", u"\"C:\\dir\\\\\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"a\\\"b", u"\"a\\\\\\\"b\""},
        {u"\\\\server\\share", u"\"\\\\server\\share\""},
        {u"*S-1-5-21-1:(F)", u"\"*S-1-5-21-1:(F)\""},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(base::to_utf8(r.arg));
        EXPECT_EQ(services::quote_argument(r.arg), r.quoted);
        auto const argv = win::sim::command_line_to_argv(u"x.exe " + services::quote_argument(r.arg) + u" next");
        ASSERT_EQ(argv.size(), 3u);
        EXPECT_EQ(argv[1], r.arg);
        EXPECT_EQ(argv[2], u"next");
    }
}

TEST_F(Hardening, SidComesFromWhoamiByFullPath) {
    EXPECT_EQ(services::system_tool_path(u"whoami.exe"), u"C:\\Windows\\System32\\whoami.exe");
    EXPECT_EQ(services::current_user_sid(), win::sim::current_user_sid());
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami),
              std::vector<std::u16string>{u"\"C:\\Windows\\System32\\whoami.exe\" \"/user\" \"/fo\" \"csv\" \"/nh\""});

    // The exit code is not examined; a missing tool gives no SID.
    win::sim::set_tool_knob(SystemTool::Whoami, answer(1, ""));
    EXPECT_EQ(services::current_user_sid(), std::nullopt);
    win::sim::set_tool_knob(SystemTool::Whoami,
                            {.missing = false, .answer = win::ProcessOutput{3, "\"a\",\"S-1-5-21-8\"", ""}, .hang_ms = 0});
    EXPECT_EQ(services::current_user_sid(), "S-1-5-21-8");
    win::sim::set_tool_knob(SystemTool::Whoami, missing());
    EXPECT_EQ(services::current_user_sid(), std::nullopt);
}

TEST_F(Hardening, RestrictsTheFileOnceWithTheExactCommandLine) {
    auto const p = file("my settings.json");
    services::harden_once(p);
    services::harden_once(p);  // a second write of the same file starts no thread
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));

    std::u16string const expected = u"\"C:\\Windows\\System32\\icacls.exe\" \"" + base::to_utf16(p.string()) +
                                    u"\" \"/inheritance:r\" \"/grant:r\" \"*" +
                                    base::to_utf16(win::sim::current_user_sid()) + u":(F)\"";
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Icacls), std::vector<std::u16string>{expected});
    EXPECT_EQ(mode_of(p), 0600u);
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami).size(), 1u);
}

TEST_F(Hardening, PathsCompareByExactText) {
    auto const p = file("a.pond");
    for (auto const& spelling : {p, m_dir.path() / "." / "a.pond", std::filesystem::path(p.string() + ""),
                                 std::filesystem::path(m_dir.path().string() + "//a.pond")})
        services::harden_once(spelling);
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Icacls).size(), 3u);
}

TEST_F(Hardening, OutcomeLinesAreWrittenOnlyWhenTheyChange) {
    LogMark mark;
    std::string const first = unique_failure();
    for (int i = 0; i < 5; ++i) harden_and_wait(file("ok" + std::to_string(i)));
    std::string const again = unique_failure();
    harden_and_wait(file("ok-after"));
    EXPECT_EQ(mark.host_messages(), (std::vector<std::string>{first, ok_line, again, ok_line}));
}

// icacls outcomes and the line each writes; the file keeps its permissions on failure.
TEST_F(Hardening, FailuresAreLoggedAndLeaveTheFileAsItWas) {
    struct Row {
        char const* what;
        ToolKnob icacls;
        std::string line;
    } const rows[] = {
        {"cannot start", missing(),
         "harden_perms 启动 icacls 失败: The system cannot find the file specified. (os error 2)"},
        {"exit code", answer(1332, " \r\nC:\\x: No mapping between account names and security IDs was done.\r\n\t"),
         "harden_perms icacls 失败: C:\\x: No mapping between account names and security IDs was done."},
        {"bad bytes", answer(5, "denied \xFF\r\n"), "harden_perms icacls 失败: denied \xEF\xBF\xBD"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        unique_failure();
        LogMark mark;
        win::sim::set_tool_knob(SystemTool::Icacls, r.icacls);
        auto const p = file(std::string(r.what) + ".json");
        harden_and_wait(p);
        EXPECT_EQ(mark.host_messages(), std::vector<std::string>{r.line});
        EXPECT_EQ(mode_of(p), 0644u);
        // No retry for a path whose hardening failed.
        win::sim::set_tool_knob(SystemTool::Icacls, normal());
        harden_and_wait(p);
        EXPECT_EQ(mode_of(p), 0644u);
    }
}

TEST_F(Hardening, WithoutSidNoFileIsRestrictedAndWhoamiRunsOnce) {
    unique_failure();
    services::reset_hardening();  // forget the SID found above
    win::sim::reset_tools();
    win::sim::set_tool_knob(SystemTool::Whoami, missing());
    LogMark mark;
    harden_and_wait(file("s1"));
    harden_and_wait(file("s2"));
    EXPECT_EQ(mark.host_messages(), std::vector<std::string>{no_sid_line});
    EXPECT_TRUE(win::sim::tool_command_lines(SystemTool::Icacls).empty());
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami).size(), 1u);
    EXPECT_EQ(mode_of(m_dir.path() / "s1"), 0644u);
}

// A hardening whose tools take `ms` of clock time in all: the timing line appears past 200 ms.
TEST_F(Hardening, SlowHardeningIsReported) {
    struct Row {
        std::uint64_t whoami_ms, icacls_ms;
        bool reported;
    } const rows[] = {{0, 200, false}, {0, 201, true}, {120, 130, true}, {0, 0, false}};
    // One clock for all rows, kept until the program ends: a worker that has finished its work
    // may still be leaving the clock it registered with after this test has moved on.
    static std::vector<std::unique_ptr<base::VirtualClock>> clocks;
    base::set_clock(clocks.emplace_back(std::make_unique<base::VirtualClock>()).get());
    struct RealClockAfter {
        ~RealClockAfter() { base::set_clock(nullptr); }
    } const restore;
    for (auto const& r : rows) {
        SCOPED_TRACE(r.whoami_ms + r.icacls_ms);
        services::reset_hardening();
        win::sim::set_tool_knob(SystemTool::Whoami, hang(r.whoami_ms));
        win::sim::set_tool_knob(SystemTool::Icacls, hang(r.icacls_ms));
        LogMark mark;
        services::harden_once(file("slow" + std::to_string(r.whoami_ms + r.icacls_ms)));
        // Virtual time jumps to the earliest deadline once there are as many waits as registered
        // threads. This thread registers too, so its own wait never counts as the worker's; and it
        // waits only once the worker runs (its first tool start shows that), or time could jump
        // straight to this thread's deadline.
        while (win::sim::tool_command_lines(SystemTool::Whoami).empty()) std::this_thread::yield();
        bool idle = false;
        {
            base::ClockThreadScope registered;
            idle = services::wait_hardening_idle(idle_deadline_ms);
        }
        win::sim::reset_tools();
        ASSERT_TRUE(idle);
        std::string const timing = "harden_perms 耗时 " + std::to_string(r.whoami_ms + r.icacls_ms) +
                                   "ms（已在线程内，主线程不再等）";
        auto const messages = mark.host_messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), timing), r.reported ? 1 : 0);
        for (auto const& m : messages) EXPECT_TRUE(m.find("耗时") == std::string::npos || m == timing) << m;
    }
}

TEST_F(Hardening, ConcurrentCallsHardenEachPathOnceAndLookUpTheSidOnce) {
    constexpr int callers = 8, paths = 24;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < paths; ++i) files.push_back(file("c" + std::to_string(i) + ".pond"));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < paths; ++i) services::harden_once(files[(i + t) % paths]);
        });
    go = true;
    for (auto& th : threads) th.join();
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));

    auto const lines = win::sim::tool_command_lines(SystemTool::Icacls);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(paths));
    EXPECT_EQ(std::set<std::u16string>(lines.begin(), lines.end()).size(), static_cast<std::size_t>(paths));
    EXPECT_EQ(win::sim::tool_command_lines(SystemTool::Whoami).size(), 1u);
    for (auto const& f : files) EXPECT_EQ(mode_of(f), 0600u) << f;
}

}  // namespace
