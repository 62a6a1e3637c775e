// Simulated input: the low-level mouse hook chain, other programs' hooks, hook time-outs, key
// and cursor state, and the shell's Win+D.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"

namespace {

using namespace win;
using fwtest::SimDesktop;

// Copies the fields out of the hook's structure, which is valid only during the call, and adds the
// thread the hook ran on.
struct HookCall {
    WPARAM message;
    POINT pt;
    DWORD mouse_data;
    DWORD thread;
};
// Guards s_calls, which the hook thread appends to while the test thread reads and clears it.
std::mutex s_calls_mutex;
std::vector<HookCall> s_calls;
std::atomic<bool> s_swallow{false};

// Follows the contract of a low-level hook: a negative code is passed on untouched, a non-zero
// result swallows the event, and anything else goes down the chain through CallNextHookEx.
LRESULT recording_hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) {
        auto const* info = reinterpret_cast<MSLLHOOKSTRUCT const*>(lParam);
        std::lock_guard g(s_calls_mutex);
        s_calls.push_back(HookCall{wParam, info->pt, info->mouseData, GetCurrentThreadId()});
        // The event is already recorded at this point, so a swallowed one still shows up in
        // take_calls.
        if (s_swallow) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Copies and clears under one lock, so a call recorded in between cannot be lost. Tests also call
// it just to discard what an earlier one left behind.
std::vector<HookCall> take_calls() {
    std::lock_guard g(s_calls_mutex);
    auto out = s_calls;
    s_calls.clear();
    return out;
}

// A thread that installs the hook and pumps its queue, as the host's hook thread does.
class HookThread {
public:
    // Returns only once the new thread is pumping messages, so an event injected right afterwards
    // finds a hook that can answer. A failed installation still gets here, with a null hook().
    HookThread() {
        m_thread = std::thread([this] {
            base::ClockThreadScope scope;
            m_tid = GetCurrentThreadId();
            m_hook = SetWindowsHookExW(WH_MOUSE_LL, recording_hook, nullptr, 0);
            MSG msg;
            // Posted to its own queue after the hook is installed: when the loop takes it out,
            // both the installation and the start of pumping are behind it.
            PostThreadMessageW(m_tid, WM_APP, 0, 0);
            // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison with 0 ends the
            // loop on either.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                if (msg.message == WM_APP) m_ready = true;
        });
        while (!m_ready) std::this_thread::yield();
    }
    // The thread must be able to pump for WM_QUIT to reach it; otherwise the join does not return.
    ~HookThread() {
        PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
        m_thread.join();
    }
    DWORD tid() const { return m_tid; }
    HHOOK hook() const { return m_hook; }

private:
    // Atomic because the constructor spins on it from another thread. Setting it also publishes
    // m_tid and m_hook, which are written earlier and not changed again.
    std::atomic<bool> m_ready{false};
    DWORD m_tid = 0;
    HHOOK m_hook = nullptr;
    std::thread m_thread;
};

TEST(SimHook, CalledOnTheInstallingThreadThenApplied) {
    SimDesktop desk(sim::Scenario::win11());
    take_calls();
    // Declared after desk and therefore destroyed before it, so the hook thread has ended by the
    // time the desktop goes away.
    HookThread hook;
    ASSERT_NE(hook.hook(), nullptr);
    EXPECT_TRUE(sim::inject_mouse(WM_MOUSEWHEEL, POINT{300, 400}, -120));
    EXPECT_TRUE(sim::inject_mouse(WM_LBUTTONDOWN, POINT{310, 410}));
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, WM_MOUSEWHEEL);
    // The wheel distance is the signed high word: -120 is stored as 0xFF88, which would read as
    // 65416 without the cast to short.
    EXPECT_EQ(static_cast<short>(calls[0].mouse_data >> 16), -120);
    EXPECT_EQ(calls[0].thread, hook.tid());
    EXPECT_EQ(calls[1].pt.x, 310);
    POINT cursor;
    GetCursorPos(&cursor);
    // The second event's position, not the 300 of the wheel event: the cursor follows the last
    // event applied.
    EXPECT_EQ(cursor.x, 310);
    // Bit 15: down now; bit 0: pressed since the last query, cleared by reading.
    EXPECT_EQ(static_cast<std::uint16_t>(GetAsyncKeyState(VK_LBUTTON)), 0x8001);
    EXPECT_EQ(static_cast<std::uint16_t>(GetAsyncKeyState(VK_LBUTTON)), 0x8000);
    sim::inject_mouse(WM_LBUTTONUP, POINT{310, 410});
    // Exactly 0, because the reads above already cleared bit 0 and the release clears bit 15.
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    LASTINPUTINFO info;
    ASSERT_TRUE(GetLastInputInfo(&info));
    // An exact match, which holds only as long as the clock does not move between the last
    // injected event and this check.
    EXPECT_EQ(info.dwTime, static_cast<DWORD>(base::now_ms()));
}

// Another program's hook installed after ours runs first.
TEST(SimHook, ForeignHooksAheadOfOurs) {
    // The two results are independent: a hook that does not call the next one hides the event from
    // ours, yet the system still applies it unless the hook swallows it.
    struct Row {
        char const* name;
        sim::ForeignHook mode;
        bool ours_called;
        bool applied;
    } const rows[] = {
        {"pass", sim::ForeignHook::Pass, true, true},
        {"swallow", sim::ForeignHook::Swallow, false, false},
        {"no next", sim::ForeignHook::NoNext, false, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        SimDesktop desk(sim::Scenario::win11());
        take_calls();
        HookThread hook;
        sim::add_foreign_hook(r.mode);
        EXPECT_EQ(sim::hook_count(), 2);
        EXPECT_EQ(sim::inject_mouse(WM_MOUSEMOVE, POINT{5, 6}), r.applied);
        EXPECT_EQ(!take_calls().empty(), r.ours_called);
        POINT cursor;
        GetCursorPos(&cursor);
        // Compares two truths, so the swallow row also proves that the cursor did not move to 5.
        EXPECT_EQ(cursor.x == 5, r.applied);
    }
}

// Our own hook swallowing an event keeps it from the system.
TEST(SimHook, OurHookSwallows) {
    SimDesktop desk(sim::Scenario::win11());
    HookThread hook;
    // The flag is shared by all tests in the program, so it has to be cleared again, and the
    // recorded call dropped, before this one ends.
    s_swallow = true;
    EXPECT_FALSE(sim::inject_mouse(WM_MOUSEMOVE, POINT{7, 7}));
    s_swallow = false;
    take_calls();
}

// A hook whose thread stops pumping is skipped after the time-out and dropped after enough.
TEST(SimHook, HungHookTimesOutAndIsDropped) {
    SimDesktop desk(sim::Scenario::win11());
    HookThread hook;
    // Each unanswered event costs 300 ms, and the second time-out removes the hook: the count is
    // still 1 after the first event and 0 after the second. Both events are applied all the same.
    sim::set_hook_timeout(300, 2);
    sim::set_thread_hung(hook.tid(), true);
    auto t0 = base::now_ms();
    EXPECT_TRUE(sim::inject_mouse(WM_MOUSEMOVE, POINT{1, 1}));
    EXPECT_EQ(base::now_ms(), t0 + 300);
    EXPECT_EQ(sim::hook_count(), 1);
    EXPECT_TRUE(sim::inject_mouse(WM_MOUSEMOVE, POINT{2, 2}));
    EXPECT_EQ(sim::hook_count(), 0);
    // Cleared first, so that the error checked below can only come from the failed unhook.
    SetLastError(0);
    EXPECT_FALSE(UnhookWindowsHookEx(hook.hook()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    // The thread has to pump again before the HookThread destructor posts WM_QUIT and joins it.
    sim::set_thread_hung(hook.tid(), false);
    take_calls();
}

TEST(SimHook, InstallFailureAndSwappedButtons) {
    SimDesktop desk(sim::Scenario::win11());
    // The failure is used up by one call, so the same installation succeeds the second time.
    sim::fail_next_set_hook(1);
    EXPECT_EQ(SetWindowsHookExW(WH_MOUSE_LL, recording_hook, nullptr, 0), nullptr);
    HHOOK h = SetWindowsHookExW(WH_MOUSE_LL, recording_hook, nullptr, 0);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(UnhookWindowsHookEx(h));
    // The hook chain sees the logical button; GetAsyncKeyState reports the physical one.
    sim::set_swap_buttons(true);
    // With the buttons swapped, a logical left press comes from the physical right button, so the
    // key state changes for VK_RBUTTON.
    sim::inject_mouse(WM_LBUTTONDOWN, POINT{1, 1});
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON), 0);
}

// D goes down and up while the Windows key is held, which makes it the shortcut and not two
// separate keys. The wait at the end gives the shell time to act, since callers check the windows
// immediately afterwards.
void press_win_d() {
    keybd_event(VK_LWIN, 0, 0, 0);
    keybd_event('D', 0, 0, 0);
    keybd_event('D', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_LWIN, 0, KEYEVENTF_KEYUP, 0);
    base::sleep_ms(320);
}

// No parent is set, so the window is top-level. The style decides what Win+D does with it:
// WS_OVERLAPPEDWINDOW includes a minimise box, a plain WS_POPUP does not.
HWND add_top(LONG_PTR style, LONG_PTR ex = 0) {
    sim::WindowDesc desc;
    desc.style = style;
    desc.ex_style = ex;
    return sim::add_window(desc);
}

// Which windows Win+D minimises, and which desktop window comes to the front.
TEST(SimShowDesktop, MinimisesMinimisableWindows) {
    // The array holds the functions, not their results, so every round builds a fresh scenario.
    for (auto make : {sim::Scenario::win10, sim::Scenario::win11}) {
        SimDesktop desk(make().already_split());
        HWND editor = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
        HWND no_box = add_top(WS_VISIBLE | WS_POPUP);
        HWND topmost = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST);
        HWND stubborn = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
        sim::set_resists_show_desktop(stubborn, true);
        // The minimise box is added by hand because a popup has none; without it this window would
        // be left alone like no_box.
        HWND own = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX);
        SetForegroundWindow(editor);
        press_win_d();
        EXPECT_TRUE(sim::desktop_shown());
        EXPECT_TRUE(IsIconic(editor));
        EXPECT_TRUE(IsIconic(own));  // a top-level pond window is minimised like any other
        EXPECT_FALSE(IsIconic(no_box));
        EXPECT_FALSE(IsIconic(topmost));
        EXPECT_FALSE(IsIconic(stubborn));
        auto s = desk.shell();
        // The front window depends on where the icons live: the WorkerW holding them if there is
        // one, otherwise Progman.
        EXPECT_EQ(GetForegroundWindow(), s.icon_workerw ? s.icon_workerw : s.progman);
        // A second press with nothing activated in between restores them.
        press_win_d();
        EXPECT_FALSE(sim::desktop_shown());
        EXPECT_FALSE(IsIconic(editor));
        EXPECT_FALSE(IsIconic(own));
        EXPECT_EQ(GetForegroundWindow(), editor);  // the front window before the first press
        // Destroyed within the round, so that it does not reach into the desktop of the next one.
        DestroyWindow(own);
    }
}

TEST(SimShowDesktop, ActivationInBetweenShowsAgain) {
    SimDesktop desk(sim::Scenario::win11());
    HWND a = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    press_win_d();
    EXPECT_TRUE(IsIconic(a));
    HWND b = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    // Activating a window ends the shown state. The next press therefore minimises b instead of
    // restoring a, which stays minimised.
    SetForegroundWindow(b);
    press_win_d();
    EXPECT_TRUE(sim::desktop_shown());
    EXPECT_TRUE(IsIconic(b));
    EXPECT_TRUE(IsIconic(a));
}

// The Windows key alone opens Start; a hung shell does nothing at all.
TEST(SimShowDesktop, LostKeysAndHungShell) {
    {
        SimDesktop desk(sim::Scenario::win11());
        keybd_event(VK_LWIN, 0, 0, 0);
        keybd_event(VK_LWIN, 0, KEYEVENTF_KEYUP, 0);
        base::sleep_ms(100);
        WCHAR buf[64] = {};
        GetClassNameW(GetForegroundWindow(), buf, 64);
        EXPECT_EQ(std::u16string(buf), u"Windows.UI.Core.CoreWindow");
        EXPECT_FALSE(sim::desktop_shown());
    }
    {
        SimDesktop desk(sim::Scenario::win11().with_hung_shell());
        HWND a = add_top(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
        press_win_d();
        EXPECT_FALSE(IsIconic(a));
        LASTINPUTINFO info;
        ASSERT_TRUE(GetLastInputInfo(&info));
        EXPECT_GT(info.dwTime, 0u);  // the keys still count as input
    }
}

// A shell restart destroys the shell's windows and what sits inside them; the new shell has new
// handles and is unsplit.
TEST(SimShellRestart, NewHandlesChildrenDestroyed) {
    SimDesktop desk(sim::Scenario::win11().already_split());
    auto before = desk.shell();
    HWND pond = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    // As a child of Progman the window shares its fate, although it belongs to this process and
    // not to the shell.
    SetParent(pond, before.progman);
    sim::kill_shell();
    EXPECT_EQ(GetShellWindow(), nullptr);
    EXPECT_EQ(FindWindowW(u"Progman", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(before.progman));
    EXPECT_FALSE(IsWindow(before.tray));
    EXPECT_FALSE(IsWindow(pond));
    sim::start_shell();
    auto after = desk.shell();
    ASSERT_NE(after.progman, nullptr);
    EXPECT_NE(after.progman, before.progman);
    EXPECT_NE(after.tid, before.tid);
    // Null even though the scenario began already split: the restart does not carry the split
    // over.
    EXPECT_EQ(after.wallpaper_workerw, nullptr);
    EXPECT_EQ(GetShellWindow(), after.progman);
    DWORD_PTR r = 0;
    EXPECT_TRUE(SendMessageTimeoutW(after.progman, WM_SPAWN_WORKER, 0, 0, SMTO_ABORTIFHUNG, 1200, &r));
    // Asked from desk again, because after is a copy taken before the split message and still
    // holds the null handle.
    EXPECT_NE(desk.shell().wallpaper_workerw, nullptr);
}

}  // namespace
