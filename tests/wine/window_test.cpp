// Our own windows through the interface's CreateWindowExW on the real user32: the procedure sees
// the messages the interface names, the system handles the rest (creation, text, sizing).

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace {

struct Received {
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
};
std::vector<Received> g_received;

win::LRESULT proc(win::HWND, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    g_received.push_back({msg, wParam, lParam});
    return msg == win::WM_APP + 7 ? 42 : 0;
}

bool received(win::UINT msg) {
    for (auto const& r : g_received)
        if (r.msg == msg) return true;
    return false;
}

TEST(OwnWindow, ProcedureSeesTheInterfacesMessagesAndTheSystemTheRest) {
    g_received.clear();
    win::HWND hwnd = win::CreateWindowExW(win::WS_EX_TOOLWINDOW, u"FinwhirlWineTestWindow", u"澜影 test",
                                          win::WS_POPUP, 10, 20, 300, 200, nullptr, proc);
    ASSERT_NE(hwnd, nullptr) << win::system_message(win::GetLastError());
    char16_t title[32];
    int n = win::GetWindowTextW(hwnd, title, 32);  // WM_GETTEXT: the system's handling
    EXPECT_EQ(std::u16string(title, n), u"澜影 test");
    // The interface's DefWindowProcW is the system's default handling.
    EXPECT_EQ(win::DefWindowProcW(hwnd, win::WM_GETTEXT, 32, reinterpret_cast<win::LPARAM>(title)), n);
    EXPECT_EQ(std::u16string(title, n), u"澜影 test");

    EXPECT_EQ(win::SendMessageW(hwnd, win::WM_APP + 7, 1, 2), 42);
    ASSERT_TRUE(received(win::WM_APP + 7));

    g_received.clear();
    ASSERT_TRUE(win::SetWindowPos(hwnd, nullptr, 50, 60, 640, 480, win::SWP_NOZORDER | win::SWP_NOACTIVATE));
    EXPECT_TRUE(received(win::WM_WINDOWPOSCHANGED));
    bool sized = false;
    for (auto const& r : g_received)
        if (r.msg == win::WM_SIZE) sized = (r.lParam & 0xFFFF) == 640 && ((r.lParam >> 16) & 0xFFFF) == 480;
    EXPECT_TRUE(sized);  // sent by the default handling of the position change
    EXPECT_TRUE(received(win::WM_MOVE));

    // The procedure decides what closing means; nothing closes behind its back.
    win::SendMessageW(hwnd, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(received(win::WM_CLOSE));
    EXPECT_TRUE(win::IsWindow(hwnd));

    ASSERT_TRUE(win::PostMessageW(hwnd, win::WM_APP + 1, 5, 6));
    win::MSG msg;
    ASSERT_GT(win::GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, win::WM_APP + 1);
    g_received.clear();
    win::DispatchMessageW(&msg);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].wParam, 5u);

    EXPECT_TRUE(win::DestroyWindow(hwnd));
    EXPECT_TRUE(received(win::WM_DESTROY));
    EXPECT_FALSE(win::IsWindow(hwnd));
}

TEST(OwnWindow, ThreadMessagesAndQuit) {
    ASSERT_TRUE(win::PostThreadMessageW(win::GetCurrentThreadId(), win::WM_APP + 3, 9, 0));
    win::PostQuitMessage(4);
    win::MSG msg;
    ASSERT_GT(win::GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, win::WM_APP + 3);
    EXPECT_EQ(win::GetMessageW(&msg, nullptr, 0, 0), 0);  // WM_QUIT
    EXPECT_EQ(msg.wParam, 4u);
}

}  // namespace
