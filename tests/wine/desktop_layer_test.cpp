// src/desktop's own functions on the real user32 under Wine, against the scripted shell in both
// layouts: the split, the host choice and re-parenting, the placement directly below the icon
// view, the parent check, and the check after a shell restart.

#include <gtest/gtest.h>

#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "wine/support/painted_window.h"
#include "wine/support/shell_process.h"

namespace {

using wine_test::Layout;

win::COLORREF const pond = win::RGB(200, 30, 30);

// The top-level window that holds SHELLDLL_DefView (Progman at rest and in the raised layout).
win::HWND icon_host() {
    win::HWND found = nullptr;
    win::EnumWindows(
        [](win::HWND h, win::LPARAM p) {
            if (!win::FindWindowExW(h, nullptr, u"SHELLDLL_DefView", nullptr)) return win::TRUE;
            *reinterpret_cast<win::HWND*>(p) = h;
            return win::FALSE;
        },
        reinterpret_cast<win::LPARAM>(&found));
    return found;
}

// Where the host's window belongs after a split: the wallpaper WorkerW after the icon host
// (classic), or Progman itself (raised: its WorkerW is a child, which no top-level search finds).
win::HWND expected_host(Layout layout) {
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    if (layout == Layout::Raised) return progman;
    return win::FindWindowExW(nullptr, icon_host(), u"WorkerW", nullptr);
}

class DesktopLayer : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { ASSERT_TRUE(wine_test::start_shell(GetParam())); }
    void TearDown() override {
        if (win::IsWindow(m_pond)) win::DestroyWindow(m_pond);
        wine_test::kill_shell();
    }
    win::HWND make_pond() {
        m_pond = reinterpret_cast<win::HWND>(wine_test::make_painted_window(pond, 0, 0, 1920, 1080));
        EXPECT_NE(m_pond, nullptr);
        return m_pond;
    }
    win::HWND m_pond = nullptr;
};

TEST_P(DesktopLayer, SplitAttachAndRepaveFollowTheLayout) {
    EXPECT_FALSE(desktop::split().empty());
    win::HWND const host = expected_host(GetParam());
    ASSERT_NE(host, nullptr);
    win::HWND const ours = make_pond();
    EXPECT_TRUE(desktop::parent_bad(ours)) << "a top-level window has no host yet";

    ASSERT_TRUE(desktop::attach_valid(ours));
    EXPECT_EQ(win::GetAncestor(ours, win::GA_PARENT), host);
    EXPECT_FALSE(desktop::parent_bad(ours));

    desktop::repave(ours);
    win::RECT r;
    ASSERT_TRUE(win::GetWindowRect(ours, &r));
    EXPECT_EQ(r, desktop::paved_rect(1920, 1080));  // the screen and a margin round it
    EXPECT_TRUE(win::IsWindowVisible(ours));
    if (GetParam() == Layout::Raised) {
        // Directly below the icon view, above the shell's own WorkerW.
        win::HWND defview = win::FindWindowExW(host, nullptr, u"SHELLDLL_DefView", nullptr);
        EXPECT_EQ(win::GetWindow(defview, win::GW_HWNDNEXT), ours);
    }

    // A second split finds the layer already split and changes no host.
    EXPECT_FALSE(desktop::split().empty());
    EXPECT_EQ(expected_host(GetParam()), host);
}

// A shell restart takes the host's window with its own; the check then sees a bad parent, and a
// new window attaches to the new shell's host.
TEST_P(DesktopLayer, ShellRestartThenAttachAgain) {
    desktop::split();
    win::HWND const first = make_pond();
    ASSERT_TRUE(desktop::attach_valid(first));
    win::HWND const old_host = expected_host(GetParam());

    wine_test::kill_shell();
    EXPECT_FALSE(win::IsWindow(first));
    EXPECT_FALSE(desktop::parent_bad(nullptr)) << "no window is no bad parent";

    ASSERT_TRUE(wine_test::start_shell(GetParam()));
    desktop::split();
    win::HWND const host = expected_host(GetParam());
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host, old_host);
    win::HWND const second = make_pond();
    ASSERT_TRUE(desktop::attach_valid(second));
    EXPECT_EQ(win::GetAncestor(second, win::GA_PARENT), host);
    EXPECT_FALSE(desktop::parent_bad(second));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DesktopLayer, ::testing::Values(Layout::Classic, Layout::Raised),
                         [](auto const& info) { return std::string(wine_test::layout_name(info.param)); });

}  // namespace
