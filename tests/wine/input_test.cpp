// The input calls the host makes, on the real user32 under Wine: the low-level mouse hook fed by
// SendInput, the cursor, the last-input time, and keybd_event as far as Wine carries it.

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/user32.h"
#include "wine/support/shell_process.h"
#include "wine/support/wine_limits.h"

namespace {

// The values are copied out because the structure behind lParam belongs to the system and is good
// only during the hook call.
struct Seen {
    win::WPARAM message;
    win::POINT pt;
    win::DWORD flags;
};
// Globals, since a hook procedure gets no context argument. No lock is needed: a low-level hook is
// called on the thread that installed it, which is also the thread that reads this list.
std::vector<Seen> g_seen;
win::HHOOK g_hook = nullptr;

win::LRESULT record(int code, win::WPARAM wParam, win::LPARAM lParam) {
    if (code == win::HC_ACTION) {
        auto const* info = reinterpret_cast<win::MSLLHOOKSTRUCT const*>(lParam);
        g_seen.push_back({wParam, info->pt, info->flags});
    }
    // Passing the call on, and returning its answer, lets the move take effect; a non-zero return
    // of its own would swallow the event before the cursor moved.
    return win::CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST(MouseHook, SeesInjectedMovesOnThePumpingThread) {
    g_seen.clear();
    g_hook = win::SetWindowsHookExW(win::WH_MOUSE_LL, record, nullptr, 0);
    ASSERT_NE(g_hook, nullptr);
    win::LASTINPUTINFO before;
    ASSERT_TRUE(win::GetLastInputInfo(&before));
    wine_test::pump_messages(20);  // so the last-input time can move on

    win::POINT const want[] = {{300, 400}, {1000, 200}};
    // One move at a time, each with its own wait, so the hook has recorded the first before the
    // second is sent and the order can be compared by index.
    for (win::POINT p : want) {
        ASSERT_TRUE(wine_test::send_mouse_move(p.x, p.y));
        wine_test::pump_messages(100);  // the hook runs inside this thread's message wait
    }
    EXPECT_TRUE(win::UnhookWindowsHookEx(g_hook));

    // Fatal on a mismatch, because the loop below indexes both entries.
    ASSERT_EQ(g_seen.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(g_seen[i].message, win::WM_MOUSEMOVE);
        EXPECT_EQ(g_seen[i].pt.x, want[i].x);
        EXPECT_EQ(g_seen[i].pt.y, want[i].y);
        EXPECT_NE(g_seen[i].flags & win::LLMHF_INJECTED, 0u);
    }
    win::LASTINPUTINFO after;
    ASSERT_TRUE(win::GetLastInputInfo(&after));
    EXPECT_GT(after.dwTime, before.dwTime);

    // Unhooked: further moves are not seen.
    ASSERT_TRUE(wine_test::send_mouse_move(500, 500));
    wine_test::pump_messages(100);
    // Still the two entries from before, while the cursor check below shows that the third move
    // did take place.
    EXPECT_EQ(g_seen.size(), 2u);
    win::POINT cursor;
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 500);
    EXPECT_EQ(cursor.y, 500);
}

TEST(MouseHook, CursorFollowsMovesThatPassTheHook) {
    g_seen.clear();
    g_hook = win::SetWindowsHookExW(win::WH_MOUSE_LL, record, nullptr, 0);
    ASSERT_NE(g_hook, nullptr);
    ASSERT_TRUE(wine_test::send_mouse_move(700, 300));
    wine_test::pump_messages(100);
    win::POINT cursor;
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    EXPECT_TRUE(win::UnhookWindowsHookEx(g_hook));
    ASSERT_EQ(g_seen.size(), 1u);
    // Comes after the hook is removed and its one call is counted, so a skip gives up only the
    // cursor position.
    if (wine_test::under_wine() && (cursor.x != 700 || cursor.y != 300))
        GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::CursorUnderHook);
    EXPECT_EQ(cursor.x, 700);
    EXPECT_EQ(cursor.y, 300);
}

TEST(Keyboard, KeybdEventChangesTheKeyState) {
    win::keybd_event(win::VK_LWIN, 0, 0, 0);
    wine_test::pump_messages(50);
    // 0x8000 is the bit for "down now"; the mask drops the low bit, which can tell of an earlier
    // press.
    EXPECT_NE(win::GetAsyncKeyState(win::VK_LWIN) & 0x8000, 0);
    // The release is also cleanup: without it the key would stay down for whatever runs next.
    win::keybd_event(win::VK_LWIN, 0, win::KEYEVENTF_KEYUP, 0);
    wine_test::pump_messages(50);
    EXPECT_EQ(win::GetAsyncKeyState(win::VK_LWIN) & 0x8000, 0);
}

}  // namespace
