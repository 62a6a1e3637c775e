// The input channel and the low-level mouse hook on the simulated desktop: what each mouse
// message becomes, the move throttle, a full channel, and re-installing the hook.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/input_event.h"
#include "src/desktop/mouse_hook.h"
#include "support/app_harness.h"

namespace {

using desktop::InputEvent;

// A null kind means a wheel event, which has only its delta to show. The results look like
// "down@3,4" and "wheel:-120@-5,30".
std::string describe(InputEvent const& e) {
    return (e.kind ? std::string(e.kind) : "wheel:" + std::to_string(e.delta)) + "@" + std::to_string(e.x) + "," +
           std::to_string(e.y);
}

// Uses try_recv, so it never waits: it returns what is queued at this moment, and an empty result
// does not tell an open channel from a closed one.
std::vector<std::string> drain(desktop::InputReceiver& rx) {
    std::vector<std::string> out;
    while (auto e = rx.try_recv()) out.push_back(describe(*e));
    return out;
}

TEST(InputChannel, FullChannelDropsAndClosedChannelEnds) {
    auto [tx, rx] = desktop::make_input_channel();
    for (std::size_t i = 0; i < desktop::input_channel_capacity; ++i) {
        // The index goes into x, so the event received first shows which end of the queue was
        // kept.
        ASSERT_TRUE(tx.try_send(InputEvent{"move", 0, static_cast<int>(i), 0}));
    }
    // A full channel refuses the new event at once instead of blocking the sender, which here
    // would hang the test.
    EXPECT_FALSE(tx.try_send(InputEvent{"down", 0, 1, 1}));
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    // The oldest event is still at the front: overflow costs the newest event, not a queued one.
    EXPECT_EQ(first->x, 0);
    EXPECT_TRUE(tx.try_send(InputEvent{"down", 0, 7, 7}));  // room again

    { auto drop = std::move(tx); }  // the last sender goes
    std::size_t left = 0;
    while (rx.recv()) ++left;  // recv drains what is queued, then reports the close
    // One event was taken out and one put in its place, so the count is the capacity again. The
    // refused event at (1, 1) is not among them.
    EXPECT_EQ(left, desktop::input_channel_capacity);
}

TEST(InputChannel, CloserEndsAWaitingReceiverWhileSendersRemain) {
    auto [tx, rx] = desktop::make_input_channel();
    ASSERT_TRUE(tx.try_send(InputEvent{"down", 0, 1, 2}));
    auto close = rx.closer();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto shared_rx = std::make_shared<desktop::InputReceiver>(std::move(rx));
    base::start_thread("closer_test", 0, [shared_rx, ended] {
        while (shared_rx->recv()) {
        }
        *ended = true;
    });
    EXPECT_FALSE(desktest::wait_virtual([&] { return ended->load(); }, 10, 200)) << "an open channel keeps it waiting";
    close();
    EXPECT_TRUE(desktest::wait_virtual([&] { return ended->load(); }, 10, 5000));
    EXPECT_TRUE(tx.try_send(InputEvent{"up", 0, 1, 2})) << "the sender still holds its end";
}

TEST(InputChannel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = desktop::make_input_channel();
    { auto drop = std::move(rx); }
    // With the receiver destroyed, try_send reports failure even though the queue has room.
    EXPECT_FALSE(tx.try_send(InputEvent{"move", 0, 0, 0}));
}

TEST(InputChannel, StoredSenderReplacedClosesOldChannel) {
    auto [tx1, rx1] = desktop::make_input_channel();
    desktop::store_input_sender(std::move(tx1));
    desktop::send_input_event(InputEvent{"down", 0, 3, 4});
    auto [tx2, rx2] = desktop::make_input_channel();
    // Storing a second sender destroys the first, which was the only one for channel 1. Its
    // receiver can still fetch what was queued before and then sees the close.
    desktop::store_input_sender(std::move(tx2));
    desktop::send_input_event(InputEvent{"up", 0, 5, 6});
    // The blocking recv can be used here because an event is already queued, and the next call
    // returns at once because the channel is closed.
    auto got = rx1.recv();
    ASSERT_TRUE(got);
    EXPECT_STREQ(got->kind, "down");
    EXPECT_FALSE(rx1.recv());  // closed by the replacement
    EXPECT_EQ(drain(rx2), std::vector<std::string>{"up@5,6"});
    // Clearing the stored sender also stops the global from carrying a channel over into the next
    // test.
    desktop::store_input_sender(std::nullopt);
    desktop::send_input_event(InputEvent{"up", 0, 5, 6});  // no sender: dropped
    EXPECT_TRUE(drain(rx2).empty());
}

// A simulated desktop with the hook thread running and a fresh channel in INPUT_TX.
struct HookFixture : ::testing::Test {
    // Declared first, so the desktop is built before the other members and destroyed after them;
    // TearDown has ended the hook thread by then.
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    // Shared with the hook thread, which keeps its own copy. Its last write therefore has a valid
    // target even if the fixture is gone after a wait that timed out.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::optional<desktop::InputReceiver> rx;
    // Taken during construction, before SetUp starts the thread, so log_since(mark) also covers
    // the lines written while the hook is installed.
    std::size_t mark = desktest::log_mark();

    void SetUp() override {
        desktop::reset_hook_state();
        auto [tx, r] = desktop::make_input_channel();
        rx.emplace(std::move(r));
        desktop::store_input_sender(std::move(tx));
        auto flag = ended;
        ASSERT_TRUE(base::start_thread("hook_test", 0, [flag] {
            desktop::mouse_hook_thread();
            *flag = true;
        }));
        ASSERT_TRUE(desktest::wait_virtual([] { return desktop::HOOK.handle.load() != nullptr; }, 1, 1000));
    }
    void TearDown() override {
        if (!*ended) {
            win::PostThreadMessageW(desktop::HOOK.thread_id.load(), win::WM_QUIT, 0, 0);
            EXPECT_TRUE(desktest::wait_virtual([this] { return ended->load(); }, 1, 5000));
        }
        desktop::store_input_sender(std::nullopt);
    }
    std::vector<std::string> events() { return drain(*rx); }
};

TEST_F(HookFixture, MessagesBecomeEventsWithMoveThrottle) {
    ASSERT_NE(desktop::HOOK.handle.load(), nullptr);
    struct Step {
        std::uint64_t wait_ms;
        win::UINT message;
        win::POINT pt;
        short wheel;
        std::vector<std::string> expect;
    };
    std::vector<Step> const steps = {
        {0, win::WM_MOUSEMOVE, {10, 20}, 0, {"move@10,20"}},  // the first move is always sent
        {10, win::WM_MOUSEMOVE, {11, 20}, 0, {}},             // 10 ms later: thinned
        {6, win::WM_MOUSEMOVE, {12, 20}, 0, {"move@12,20"}},  // 16 ms after the last sent one
        {20, win::WM_LBUTTONDOWN, {12, 20}, 0, {"down@12,20"}},
        {10, win::WM_MOUSEMOVE, {13, 20}, 0, {}},             // 10 ms after a click: no move
        {6, win::WM_LBUTTONUP, {13, 20}, 0, {"up@13,20"}},
        {20, win::WM_RBUTTONDOWN, {14, 21}, 0, {}},           // the right press sends nothing
        {20, win::WM_RBUTTONUP, {14, 21}, 0, {"rdown@14,21"}},
        {1, win::WM_MOUSEWHEEL, {-5, 30}, -120, {"wheel:-120@-5,30"}},
        {1, win::WM_MOUSEWHEEL, {-5, 30}, 240, {"wheel:240@-5,30"}},
        {1, win::WM_MOUSEHWHEEL, {-5, 30}, 120, {}},
        {1, 0x0203 /* left double click */, {-5, 30}, 0, {}},
    };
    for (auto const& s : steps) {
        if (s.wait_ms) base::sleep_ms(s.wait_ms);
        std::uint64_t before_button = desktop::HOOK.button_tick.load();
        EXPECT_TRUE(win::sim::inject_mouse(s.message, s.pt, s.wheel)) << "the hook never swallows";
        EXPECT_EQ(events(), s.expect) << "message 0x" << std::hex << s.message;
        bool stamps = s.message == win::WM_LBUTTONDOWN || s.message == win::WM_LBUTTONUP ||
                      s.message == win::WM_RBUTTONDOWN || s.message == win::WM_RBUTTONUP;
        EXPECT_EQ(desktop::HOOK.button_tick.load() != before_button, stamps) << "message 0x" << std::hex << s.message;
    }
    EXPECT_TRUE(desktop::HOOK.alive.load());
}

TEST_F(HookFixture, FullChannelLosesEventsButPassesMessagesOn) {
    win::sim::add_foreign_hook(win::sim::ForeignHook::Pass);
    // Nothing drains the channel during the loop, so the last 20 clicks find it full. Injection
    // must still return true for them, as a lost event may not hold the message back from other
    // hooks.
    for (std::size_t i = 0; i < desktop::input_channel_capacity + 20; ++i) {
        EXPECT_TRUE(win::sim::inject_mouse(win::WM_LBUTTONDOWN, {static_cast<int>(i), 0}));
    }
    EXPECT_EQ(events().size(), desktop::input_channel_capacity);
    EXPECT_EQ(desktest::count_prefix(desktest::log_since(mark), "input: ⚠"), 0u);
}

TEST_F(HookFixture, NegativeCodeChangesNoStamp) {
    std::uint64_t any = desktop::HOOK.any_tick.load();
    win::MSLLHOOKSTRUCT info;
    info.pt = {1, 1};
    base::sleep_ms(5);
    desktop::mouse_hook_proc(-1, win::WM_LBUTTONDOWN, reinterpret_cast<win::LPARAM>(&info));
    EXPECT_EQ(desktop::HOOK.any_tick.load(), any);
    EXPECT_EQ(desktop::HOOK.button_tick.load(), 0u);
    EXPECT_TRUE(events().empty());
}

TEST_F(HookFixture, RehookPutsOurHookBackAtTheHeadAndKeepsOldOneOnFailure) {
    win::HHOOK first = desktop::HOOK.handle.load();
    ASSERT_NE(first, nullptr);
    win::sim::add_foreign_hook(win::sim::ForeignHook::Swallow);  // installed later: ahead of ours
    EXPECT_FALSE(win::sim::inject_mouse(win::WM_LBUTTONDOWN, {5, 5}));
    EXPECT_TRUE(events().empty());

    win::sim::fail_next_set_hook(1);
    ASSERT_TRUE(win::PostThreadMessageW(desktop::HOOK.thread_id.load(), desktop::REHOOK_MSG, 0, 0));
    ASSERT_TRUE(desktest::wait_virtual(
        [&] { return desktest::count_prefix(desktest::log_since(mark), "input: ⚠ 重挂钩失败") == 1; }, 1, 2000));
    EXPECT_EQ(desktop::HOOK.handle.load(), first);
    EXPECT_EQ(win::sim::hook_count(), 2);

    ASSERT_TRUE(win::PostThreadMessageW(desktop::HOOK.thread_id.load(), desktop::REHOOK_MSG, 0, 0));
    // The hook thread stores the new handle, then removes the old hook, then logs: wait for the line.
    ASSERT_TRUE(desktest::wait_virtual(
        [&] { return desktest::count_prefix(desktest::log_since(mark), "input: 🔧 已重挂 WH_MOUSE_LL") == 1; }, 1, 2000));
    EXPECT_NE(desktop::HOOK.handle.load(), first);
    EXPECT_EQ(win::sim::hook_count(), 2) << "the old hook is removed";
    EXPECT_FALSE(win::sim::inject_mouse(win::WM_LBUTTONDOWN, {6, 6}));
    EXPECT_EQ(events(), std::vector<std::string>{"down@6,6"}) << "ours sees it before the swallowing hook";
    auto lines = desktest::log_since(mark);
    EXPECT_EQ(desktest::count_prefix(lines, "input: 🔧 已重挂 WH_MOUSE_LL（0x" + desktop::hwnd_hex(reinterpret_cast<win::HWND>(first))), 1u);
}

TEST(MouseHookThread, FailedFirstInstallEndsThread) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    desktop::reset_hook_state();
    auto mark = desktest::log_mark();
    win::sim::fail_next_set_hook(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(base::start_thread("hook_test", 0, [ended] {
        desktop::mouse_hook_thread();
        *ended = true;
    }));
    ASSERT_TRUE(desktest::wait_virtual([&] { return ended->load(); }, 1, 2000));
    EXPECT_NE(desktop::HOOK.thread_id.load(), 0u);
    EXPECT_EQ(desktop::HOOK.handle.load(), nullptr);
    auto lines = desktest::log_since(mark);
    EXPECT_EQ(desktest::count_prefix(lines, "input: ⚠ SetWindowsHookExW(WH_MOUSE_LL) 失败，桌面鼠标转发未启用"), 1u);
    EXPECT_EQ(desktest::count_prefix(lines, "input: 钩子线程消息泵退出"), 0u);
}

}  // namespace
