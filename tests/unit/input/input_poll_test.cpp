// The polling fallback, driven poll by poll on the test thread against the simulated desktop:
// taking over from a hook that misses input, yielding when it delivers again, and the
// re-install requests.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/win32/sim/system_knobs.h"
#include "platform/win32/user32.h"
#include "src/desktop/input_event.h"
#include "src/desktop/input_poll.h"
#include "src/desktop/mouse_hook.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

std::vector<std::string> drain(desktop::InputReceiver& rx) {
    std::vector<std::string> out;
    while (auto e = rx.try_recv()) out.push_back(std::string(e->kind ? e->kind : "wheel"));
    return out;
}

struct PollFixture : ::testing::Test {
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    std::optional<desktop::InputReceiver> rx;
    std::size_t mark = desktest::log_mark();
    std::shared_ptr<std::atomic<bool>> hook_ended;
    desktop::PollState s;

    void SetUp() override {
        desktop::reset_hook_state();
        desktop::WALLPAPER_HWND.store(nullptr);  // over the icons the class walk alone answers
        auto [tx, r] = desktop::make_input_channel();
        rx.emplace(std::move(r));
        desktop::store_input_sender(std::move(tx));
        s = desktop::input_poll_start();
        desktop::input_poll_step(s);  // the first poll records the state
    }
    void TearDown() override {
        if (hook_ended && !*hook_ended) {
            win::PostThreadMessageW(desktop::HOOK.thread_id.load(), win::WM_QUIT, 0, 0);
            EXPECT_TRUE(desktest::wait_virtual([this] { return hook_ended->load(); }, 1, 5000));
        }
        desktop::store_input_sender(std::nullopt);
    }
    void start_hook() {
        hook_ended = std::make_shared<std::atomic<bool>>(false);
        auto flag = hook_ended;
        ASSERT_TRUE(base::start_thread("hook_test", 0, [flag] {
            desktop::mouse_hook_thread();
            *flag = true;
        }));
        ASSERT_TRUE(desktest::wait_virtual([] { return desktop::HOOK.handle.load() != nullptr; }, 1, 1000));
    }
    // Moves the mouse by one pixel and polls, `n` times (one 8 ms poll each).
    void move_and_poll(int n, int y = 500) {
        for (int i = 0; i < n; ++i) {
            win::sim::inject_mouse(win::WM_MOUSEMOVE, {600 + (step++ % 50), y});
            desktop::input_poll_step(s);
        }
    }
    std::vector<std::string> lines() { return desktest::log_since(mark); }
    int step = 0;
};

// The pause between polls: a high-resolution timer, exactly 8 ms per poll; on a system without one
// the fallback sleep, which also keeps at least 8 ms and no timer wait happens.
TEST(PollPause, HighResolutionTimerWhereTheSystemHasOne) {
    for (bool available : {true, false}) {
        SCOPED_TRACE(available ? "timer available" : "no high-resolution timer");
        fwtest::SimDesktop desk{win::sim::Scenario::win11()};
        win::sim::set_high_resolution_timers(available);
        auto s = desktop::input_poll_start();
        EXPECT_EQ(s.pause_timer != nullptr, available);
        auto const waits = win::sim::high_resolution_timer_waits();
        for (int i = 0; i < 5; ++i) {
            auto const before = base::now_ms();
            desktop::input_poll_step(s);
            auto const took = base::now_ms() - before;
            if (available) EXPECT_EQ(took, 8u);
            else EXPECT_GE(took, 8u);
        }
        EXPECT_EQ(win::sim::high_resolution_timer_waits() - waits, available ? 5u : 0u);
        win::sim::set_high_resolution_timers(true);
    }
}

TEST_F(PollFixture, NeverCalledHookIsReplacedByPolling) {
    // No hook thread at all: nothing to ask for a re-install.
    move_and_poll(1);
    win::sim::inject_mouse(win::WM_LBUTTONDOWN, {610, 500});
    desktop::input_poll_step(s);
    win::sim::inject_mouse(win::WM_LBUTTONUP, {610, 500});
    desktop::input_poll_step(s);
    win::sim::inject_mouse(win::WM_RBUTTONDOWN, {610, 500});
    desktop::input_poll_step(s);
    EXPECT_EQ(drain(*rx), (std::vector<std::string>{"move", "down", "up", "rdown"}));
    auto l = lines();
    EXPECT_EQ(desktest::count_prefix(l, "input: ⚠ 钩子从未回调（被彻底屏蔽） 但检测到输入 → 轮询冗余通道接管"), 1u);
    EXPECT_EQ(desktest::count_prefix(l, "input: 🔧"), 0u) << "HOOK.thread_id is 0: no request";
    EXPECT_NE(desktop::LAST_INPUT_TICK.load(), 0u);
}

// Input the hook missed over another program's window is not the pond's: the poller takes over
// but sends nothing and leaves the desktop-input time alone; once the cursor is over the desktop
// it forwards again.
TEST_F(PollFixture, NothingIsSentOverAnotherProgramsWindow) {
    win::sim::WindowDesc editor;
    editor.rect = {500, 400, 900, 700};  // under every point move_and_poll uses
    win::HWND window = win::sim::add_window(editor);
    desktop::LAST_INPUT_TICK.store(0);
    move_and_poll(4);
    win::POINT at{};
    ASSERT_TRUE(win::GetCursorPos(&at));
    for (win::UINT button : {win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::WM_RBUTTONDOWN}) {
        win::sim::inject_mouse(button, at);
        desktop::input_poll_step(s);
    }
    EXPECT_TRUE(s.takeover) << "the events were derived, and missed by the hook";
    EXPECT_EQ(drain(*rx), std::vector<std::string>{});
    EXPECT_EQ(desktop::LAST_INPUT_TICK.load(), 0u);

    win::sim::remove_window(window);
    win::sim::inject_mouse(win::WM_RBUTTONUP, at);
    move_and_poll(1);
    EXPECT_EQ(drain(*rx), std::vector<std::string>{"move"});
    EXPECT_NE(desktop::LAST_INPUT_TICK.load(), 0u);
}

TEST_F(PollFixture, MovesAreThinnedToOnePer16ms) {
    move_and_poll(10);  // ten polls, 8 ms apart, each with a move
    auto got = drain(*rx);
    EXPECT_GE(got.size(), 4u);
    EXPECT_LE(got.size(), 6u);
}

TEST_F(PollFixture, QuickClickBetweenPollsGivesDownThenUp) {
    win::POINT at{};
    ASSERT_TRUE(win::GetCursorPos(&at));
    win::sim::inject_mouse(win::WM_LBUTTONDOWN, at);
    win::sim::inject_mouse(win::WM_LBUTTONUP, at);
    desktop::input_poll_step(s);
    EXPECT_EQ(drain(*rx), (std::vector<std::string>{"down", "up"}));
}

TEST_F(PollFixture, HealthyHookLeavesEverythingToTheHook) {
    start_hook();
    move_and_poll(40);
    auto events = drain(*rx);
    EXPECT_FALSE(events.empty());
    for (auto const& e : events) EXPECT_EQ(e, "move");
    // Every move came once: from the hook, thinned to one per 16 ms.
    EXPECT_LE(events.size(), 21u);
    EXPECT_EQ(desktest::count_prefix(lines(), "input: ⚠"), 0u);
}

TEST_F(PollFixture, RightClickWithHealthyHookIsReportedOnce) {
    start_hook();
    move_and_poll(3);
    (void)drain(*rx);
    base::sleep_ms(400);  // no left click or right release in the last 350 ms
    win::POINT at{};
    ASSERT_TRUE(win::GetCursorPos(&at));
    win::sim::inject_mouse(win::WM_RBUTTONDOWN, at);
    desktop::input_poll_step(s);
    win::sim::inject_mouse(win::WM_RBUTTONUP, at);
    desktop::input_poll_step(s);
    EXPECT_EQ(drain(*rx), std::vector<std::string>{"rdown"}) << "the hook's, at the release";
    EXPECT_FALSE(s.takeover);
    EXPECT_EQ(desktest::count_prefix(lines(), "input: ⚠"), 0u);
}

TEST_F(PollFixture, StalledHookIsTakenOverThenYieldsAfterRecovery) {
    start_hook();
    move_and_poll(5);
    win::sim::add_foreign_hook(win::sim::ForeignHook::NoNext);  // ahead of ours: we stop being called
    move_and_poll(50);  // 400 ms
    auto l = lines();
    ASSERT_EQ(desktest::count_prefix(l, "input: ⚠ 钩子心跳陈旧 "), 1u);
    // The first request went out at once; the hook thread re-installed at the head.
    EXPECT_EQ(desktest::count_prefix(l, "input: 🔧 钩子心跳陈旧（age_any="), 1u);
    ASSERT_TRUE(desktest::wait_virtual(
        [&] { return desktest::count_prefix(lines(), "input: 🔧 已重挂 WH_MOUSE_LL") == 1; }, 1, 2000));
    move_and_poll(400);  // 3.2 s with a healthy hook again
    l = lines();
    EXPECT_EQ(desktest::count_prefix(l, "input: 钩子持续健康，轮询冗余通道让位"), 1u);
    EXPECT_EQ(desktest::count_prefix(l, "input: ⚠ 钩子心跳陈旧 "), 1u);
}

TEST_F(PollFixture, KeyboardInputRequestsBackOffThenSwitchOff) {
    // A hook thread whose hook is never called (swallowed ahead of it), and keys typed.
    win::sim::add_foreign_hook(win::sim::ForeignHook::Swallow);
    start_hook();
    win::sim::add_foreign_hook(win::sim::ForeignHook::Swallow);
    std::vector<std::uint64_t> requests;
    // A key every second, with one poll after it (the mouse stays still).
    for (int i = 0; i < 90 && requests.size() < 4; ++i) {
        win::keybd_event(0x41, 0, 0, 0);
        win::keybd_event(0x41, 0, win::KEYEVENTF_KEYUP, 0);
        std::uint32_t before = s.rehook_count;
        desktop::input_poll_step(s);
        if (s.rehook_count != before && s.rehook_count > 0) requests.push_back(s.rehook_last - s.start_tick);
        base::sleep_ms(992);
    }
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_GE(requests[0], 5000u) << "not in the first 5 s";
    EXPECT_GE(requests[1] - requests[0], 10'000u);
    EXPECT_GE(requests[2] - requests[1], 40'000u);
    EXPECT_TRUE(s.rehook_disabled);
    auto l = lines();
    EXPECT_EQ(desktest::count_prefix(l, "input: ⚠ 重挂钩连续 3 次未见钩子恢复"), 1u);
    EXPECT_EQ(desktest::count_prefix(l, "input: 🔧 系统有输入但钩子"), 3u);
    EXPECT_GE(desktest::count_prefix(l, "input: 🔧 周期性重挂 WH_MOUSE_LL"), 6u);
}

}  // namespace
