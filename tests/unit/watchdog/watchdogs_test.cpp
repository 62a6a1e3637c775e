// The main-thread watchdogs: the heartbeat's gap rule, the window watchdog's two states, and
// both of them on an event loop that is blocked in virtual time.

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/virtual_clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/shell/watchdogs.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::first_with_prefix;
using desktest::log_mark;
using desktest::log_since;

std::string const gap_prefix = "main: ⚠ 主线程 ";
std::string const stall_line = "main: ⛔ 主窗消息泵停摆（真卡死）→ 此刻全局鼠标被冻住";
std::string const recovered_prefix = "main: ✅ 主窗恢复响应，本次停摆约 ";

std::string gap_line(std::uint64_t ms) { return gap_prefix + std::to_string(ms) + "ms 未处理事件（界面/输入可能冻结）"; }

// The number in a line "<prefix>{n}ms...".
std::uint64_t ms_after(std::string const& line, std::string const& prefix) {
    return std::stoull(line.substr(prefix.size()));
}

// Ticks at chosen moments of manually moved virtual time.
TEST(MainHeartbeatTick, LogsGapsOf301MsAndMore) {
    desktest::home();
    base::VirtualClock clock(base::VirtualClock::Options{.auto_advance = false});
    base::set_clock(&clock);
    shell::MAIN_TICK = 0;
    struct Step {
        std::uint64_t advance_ms;
        char const* expected;  // nullptr: nothing logged
    } const steps[] = {
        {0, nullptr},  // the first tick has nothing to compare
        {300, nullptr},
        {301, "301"},
        {250, nullptr},
        {0, nullptr},
        {2000, "2000"},
    };
    for (auto const& step : steps) {
        clock.advance(step.advance_ms);
        auto mark = log_mark();
        shell::main_heartbeat_tick();
        auto lines = log_since(mark);
        if (step.expected) {
            EXPECT_EQ(lines, std::vector<std::string>{gap_line(std::stoull(step.expected))}) << step.advance_ms;
        } else {
            EXPECT_TRUE(lines.empty()) << step.advance_ms;
        }
        EXPECT_EQ(shell::MAIN_TICK.load(), clock.now_ms());
    }
    base::set_clock(nullptr);
    shell::MAIN_TICK = 0;
}

// Passes of the window watchdog run on this thread over a window of another program.
std::vector<std::string> watchdog_passes(shell::WatchdogState& state, std::atomic<win::HWND> const& main_hwnd,
                                         int passes) {
    auto mark = log_mark();
    for (int i = 0; i < passes; ++i) shell::main_window_watchdog_pass(state, main_hwnd);
    return log_since(mark);
}

TEST(MainWindowWatchdog, StaysIdleWhileTheWindowIsUnknown) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    std::atomic<win::HWND> const main_hwnd{nullptr};
    shell::WatchdogState state;
    auto start = base::now_ms();
    EXPECT_TRUE(watchdog_passes(state, main_hwnd, 8).empty());
    EXPECT_FALSE(state.stall_start.has_value());
    EXPECT_EQ(base::now_ms() - start, 8 * shell::WATCHDOG_PERIOD_MS);  // only the sleeps, no probe
}

// A window that is gone is not a stalled main thread: nothing is logged, and a stall that was
// open stays open without a recovery line. The pond goes with the shell's windows when the shell
// restarts, as every window goes at a normal quit.
TEST(MainWindowWatchdog, LogsNothingForAWindowThatIsGone) {
    struct Row {
        char const* name;
        bool stalled_first;
        bool inside_the_shell;  // a child of Progman, destroyed by the shell's end
    } const rows[] = {{"answering", false, false}, {"stalled", true, false}, {"with the shell", false, true}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        fwtest::SimDesktop desk(win::sim::Scenario::win11());
        win::sim::WindowDesc desc;
        if (row.inside_the_shell) {
            desc.parent = win::sim::shell().progman;
            desc.style = win::WS_CHILD | win::WS_VISIBLE;
        }
        win::HWND w = win::sim::add_window(desc);
        std::atomic<win::HWND> const main_hwnd{w};
        shell::WatchdogState state;
        if (row.stalled_first) {
            win::sim::set_thread_hung(win::GetWindowThreadProcessId(w, nullptr), true);
            EXPECT_EQ(watchdog_passes(state, main_hwnd, 2), std::vector<std::string>{stall_line});
        } else {
            EXPECT_TRUE(watchdog_passes(state, main_hwnd, 2).empty());
        }
        if (row.inside_the_shell) win::sim::kill_shell();
        else win::sim::remove_window(w);
        ASSERT_FALSE(win::IsWindow(w));
        EXPECT_TRUE(watchdog_passes(state, main_hwnd, 6).empty());
        EXPECT_EQ(state.stall_start.has_value(), row.stalled_first);
    }
}

// A window whose thread stops answering and then answers again: the stall's start, then its end
// with its length.
TEST(MainWindowWatchdog, LogsTheStartAndTheEndOfAStall) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND w = win::sim::add_window({});
    std::atomic<win::HWND> const main_hwnd{w};
    shell::WatchdogState state;
    EXPECT_TRUE(watchdog_passes(state, main_hwnd, 2).empty());
    win::sim::set_thread_hung(win::GetWindowThreadProcessId(w, nullptr), true);
    auto stalled_at = base::now_ms();
    EXPECT_EQ(watchdog_passes(state, main_hwnd, 4), std::vector<std::string>{stall_line});
    win::sim::set_thread_hung(win::GetWindowThreadProcessId(w, nullptr), false);
    auto lines = watchdog_passes(state, main_hwnd, 3);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].rfind(recovered_prefix, 0), 0u) << lines[0];
    auto length = ms_after(lines[0], recovered_prefix);
    EXPECT_GE(length, 3 * shell::WATCHDOG_PERIOD_MS);
    EXPECT_LE(length, base::now_ms() - stalled_at);
    EXPECT_FALSE(state.stall_start.has_value());
}

// Both watchdogs on a running application whose event loop is blocked for two seconds.
TEST(MainWatchdogs, ReportABlockedEventLoop) {
    AppHarness h(win::sim::Scenario::win11());
    std::vector<std::string> lines;
    h.run([&](webview::App& app) {
        shell::MAIN_TICK = 0;
        shell::MAIN_HWND = *app.get_window("main")->hwnd();
        shell::start_main_watchdogs(app);
        desktest::settle_virtual(1000);
        auto mark = log_mark();
        EXPECT_TRUE(log_since(mark).empty());
        app.run_on_main_thread([] { base::sleep_ms(2000); });
        desktest::settle_virtual(3000);
        lines = log_since(mark);
    });
    shell::MAIN_HWND = nullptr;
    ASSERT_EQ(count_prefix(lines, gap_prefix), 1u);
    ASSERT_EQ(count_prefix(lines, stall_line), 1u);
    ASSERT_EQ(count_prefix(lines, recovered_prefix), 1u);
    auto gap = ms_after(first_with_prefix(lines, gap_prefix), gap_prefix);
    EXPECT_GE(gap, 2000u);
    EXPECT_LE(gap, 2000u + shell::HEARTBEAT_PERIOD_MS);
    auto stall = ms_after(first_with_prefix(lines, recovered_prefix), recovered_prefix);
    EXPECT_LT(stall, 2000u);  // taken from the first failed probe
    EXPECT_GE(stall, 2000u - shell::WATCHDOG_PERIOD_MS - shell::WATCHDOG_TIMEOUT_MS - shell::WATCHDOG_PERIOD_MS);
    // The stall line comes before its end.
    auto at = [&](std::string const& prefix) {
        return std::find_if(lines.begin(), lines.end(), [&](auto const& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(at(stall_line), at(recovered_prefix));
}

// A block shorter than the probe's time-out reaches the heartbeat only.
TEST(MainWatchdogs, AShortBlockIsSeenByTheHeartbeatOnly) {
    AppHarness h(win::sim::Scenario::win11());
    std::vector<std::string> lines;
    h.run([&](webview::App& app) {
        shell::MAIN_TICK = 0;
        shell::MAIN_HWND = *app.get_window("main")->hwnd();
        shell::start_main_watchdogs(app);
        desktest::settle_virtual(1000);
        auto mark = log_mark();
        app.run_on_main_thread([] { base::sleep_ms(350); });
        desktest::settle_virtual(1500);
        lines = log_since(mark);
    });
    shell::MAIN_HWND = nullptr;
    EXPECT_EQ(count_prefix(lines, gap_prefix), 1u);
    EXPECT_EQ(count_prefix(lines, stall_line), 0u);
}

}  // namespace
