// Monitors, DPI and window state on the real user32/shcore under Wine (one 1920 x 1080 screen).

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "wine/support/shell_process.h"

namespace {

TEST(Monitors, OneScreenAsXvfbGivesIt) {
    std::vector<win::HMONITOR> found;
    ASSERT_TRUE(win::EnumDisplayMonitors(
        nullptr, nullptr,
        [](win::HMONITOR m, win::HDC, win::RECT*, win::LPARAM p) {
            // The lambda captures nothing, so that it can serve as a plain callback; the vector
            // reaches it as a number through the LPARAM.
            reinterpret_cast<std::vector<win::HMONITOR>*>(p)->push_back(m);
            // TRUE asks for the next monitor; FALSE would stop at the first and hide a second one
            // from the count below.
            return win::TRUE;
        },
        reinterpret_cast<win::LPARAM>(&found)));
    // Fatal, because found[0] is used from here on.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CMONITORS), 1);
    EXPECT_EQ(win::MonitorFromPoint(win::POINT{100, 100}, win::MONITOR_DEFAULTTONULL), found[0]);
    // x = -5000 lies left of the only screen, so the two flags must differ: null for the first,
    // the nearest monitor for the second.
    EXPECT_EQ(win::MonitorFromPoint(win::POINT{-5000, 100}, win::MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(win::MonitorFromPoint(win::POINT{-5000, 100}, win::MONITOR_DEFAULTTONEAREST), found[0]);

    win::MONITORINFOEXW info;
    ASSERT_TRUE(win::GetMonitorInfoW(found[0], &info));
    EXPECT_EQ(info.rcMonitor, (win::RECT{0, 0, 1920, 1080}));
    EXPECT_NE(info.dwFlags & win::MONITORINFOF_PRIMARY, 0u);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 1920);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN), 1080);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), 0);

    win::UINT dx = 0, dy = 0;
    ASSERT_EQ(win::GetDpiForMonitor(found[0], win::MDT_EFFECTIVE_DPI, &dx, &dy), win::S_OK);
    // 96 DPI is 100 % scaling.
    EXPECT_EQ(dx, 96u);
    EXPECT_EQ(dy, 96u);
}

win::LRESULT quiet(win::HWND, win::UINT, win::WPARAM, win::LPARAM) { return 0; }

TEST(WindowState, LayeredMinimizedAndCoordinates) {
    win::HWND hwnd = win::CreateWindowExW(win::WS_EX_LAYERED, u"FinwhirlWineStateWindow", u"state",
                                          win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 100, 50, 400, 300, nullptr, quiet);
    ASSERT_NE(hwnd, nullptr);
    // Only LWA_ALPHA is passed, so the colour key of 0 has no effect and just the alpha of 200
    // (out of 255) counts.
    ASSERT_TRUE(win::SetLayeredWindowAttributes(hwnd, 0, 200, win::LWA_ALPHA));
    win::COLORREF key = 1;
    win::BYTE alpha = 0;
    win::DWORD flags = 0;
    ASSERT_TRUE(win::GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
    EXPECT_EQ(alpha, 200);
    EXPECT_EQ(flags, win::LWA_ALPHA);

    // This screen point is 50 right of and 50 below the window's outer corner at (100, 50). Client
    // coordinates start inside the border and caption, so both results must come out below 50.
    win::POINT p{150, 100};
    ASSERT_TRUE(win::ScreenToClient(hwnd, &p));
    win::RECT window, client;
    ASSERT_TRUE(win::GetWindowRect(hwnd, &window));
    ASSERT_TRUE(win::GetClientRect(hwnd, &client));
    // A RECT holds edges, not a size: 100 + 400 = 500 and 50 + 300 = 350.
    EXPECT_EQ(window, (win::RECT{100, 50, 500, 350}));
    EXPECT_EQ(client.left, 0);
    EXPECT_LT(client.right, 400);  // the frame takes its share
    EXPECT_LT(p.x, 50);
    EXPECT_LT(p.y, 50);

    win::DWORD pid = 0;
    // The thread id is the return value and the process id comes through the pointer; both must be
    // this test's own, as it made the window.
    EXPECT_EQ(win::GetWindowThreadProcessId(hwnd, &pid), win::GetCurrentThreadId());
    EXPECT_EQ(pid, win::GetCurrentProcessId());

    EXPECT_FALSE(win::IsIconic(hwnd));
    win::ShowWindow(hwnd, win::SW_MINIMIZE);
    // Lets the messages that the state change caused be handled before the state is read.
    wine_test::pump_messages(50);
    EXPECT_TRUE(win::IsIconic(hwnd));
    win::ShowWindow(hwnd, win::SW_RESTORE);
    wine_test::pump_messages(50);
    EXPECT_FALSE(win::IsIconic(hwnd));
    // Has to run on the thread that created the window; DestroyWindow refuses a window of another
    // thread.
    EXPECT_TRUE(win::DestroyWindow(hwnd));
}

}  // namespace
