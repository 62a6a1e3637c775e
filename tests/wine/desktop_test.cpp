// The desktop calls the host makes, on the real user32/gdi32 under Wine, against the scripted
// shell in both layouts: window queries, the split, re-parenting and Z order, the pixels on the
// screen, and a shell restart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/dwmapi.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "wine/support/painted_window.h"
#include "wine/support/shell_process.h"
#include "wine/support/wine_limits.h"

namespace {

using wine_test::Layout;

win::COLORREF const wallpaper = win::RGB(20, 60, 110);
win::COLORREF const icon = win::RGB(200, 200, 60);
win::COLORREF const pond = win::RGB(200, 30, 30);
win::POINT const icon_point{30, 30};        // inside the scripted shell's first icon
win::POINT const open_point{960, 540};      // no icon there
win::UINT const split_timeout_ms = 5000;

std::u16string class_of(win::HWND hwnd) {
    char16_t buf[256];
    int n = win::GetClassNameW(hwnd, buf, 256);
    return std::u16string(buf, n > 0 ? n : 0);
}

std::u16string text_of(win::HWND hwnd) {
    char16_t buf[256];
    int n = win::GetWindowTextW(hwnd, buf, 256);
    return std::u16string(buf, n > 0 ? n : 0);
}

std::vector<win::HWND> top_level_windows() {
    std::vector<win::HWND> out;
    win::EnumWindows(
        [](win::HWND h, win::LPARAM p) {
            reinterpret_cast<std::vector<win::HWND>*>(p)->push_back(h);
            return win::TRUE;
        },
        reinterpret_cast<win::LPARAM>(&out));
    return out;
}

// The host's search: the top-level window that holds SHELLDLL_DefView.
win::HWND icon_host() {
    for (win::HWND h : top_level_windows())
        if (win::FindWindowExW(h, nullptr, u"SHELLDLL_DefView", nullptr)) return h;
    return nullptr;
}

win::HWND next_visible(win::HWND hwnd) {
    do hwnd = win::GetWindow(hwnd, win::GW_HWNDNEXT);
    while (hwnd && !win::IsWindowVisible(hwnd));
    return hwnd;
}

win::COLORREF pixel_at(win::POINT p) {
    wine_test::pump_messages(50);  // our windows paint when their thread pumps
    win::HDC screen = win::GetDC(nullptr);
    win::COLORREF c = win::GetPixel(screen, p.x, p.y);
    win::ReleaseDC(nullptr, screen);
    return c;
}

bool split(win::HWND progman) {
    win::DWORD_PTR result = 0;
    return win::SendMessageTimeoutW(progman, win::WM_SPAWN_WORKER, 0xD, 1, win::SMTO_NORMAL, split_timeout_ms,
                                    &result) != 0;
}

// The window the host's own window goes into after the split, and what it is inserted after.
struct Target {
    win::HWND parent = nullptr;
    win::HWND insert_after = nullptr;  // nullptr: HWND_TOP among the parent's children
};
Target attach_target(Layout layout) {
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    if (layout == Layout::Raised)
        return {progman, win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr)};
    return {win::FindWindowExW(nullptr, icon_host(), u"WorkerW", nullptr), nullptr};
}

class Desktop : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { ASSERT_TRUE(wine_test::start_shell(GetParam())); }
    void TearDown() override {
        if (pond_window) win::DestroyWindow(pond_window);
        wine_test::kill_shell();
    }
    // Our window, made a child of the target and placed as the host places it.
    win::HWND attach() {
        auto target = attach_target(GetParam());
        EXPECT_NE(target.parent, nullptr);
        pond_window = reinterpret_cast<win::HWND>(wine_test::make_painted_window(pond, 0, 0, 1920, 1080));
        EXPECT_NE(pond_window, nullptr);
        auto style = win::GetWindowLongPtrW(pond_window, win::GWL_STYLE);
        win::SetWindowLongPtrW(pond_window, win::GWL_STYLE, (style & ~win::WS_POPUP) | win::WS_CHILD);
        EXPECT_NE(win::SetParent(pond_window, target.parent), nullptr);
        EXPECT_TRUE(win::SetWindowPos(pond_window, target.insert_after ? target.insert_after : win::HWND_TOP, 0, 0,
                                      1920, 1080, win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW));
        return pond_window;
    }
    win::HWND pond_window = nullptr;
};

TEST_P(Desktop, ShellWindowsAtRest) {
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    ASSERT_NE(progman, nullptr);
    EXPECT_EQ(win::FindWindowW(nullptr, u"Program Manager"), progman);
    EXPECT_EQ(win::GetShellWindow(), progman);
    win::HWND defview = win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr);
    ASSERT_NE(defview, nullptr);
    win::HWND list = win::FindWindowExW(defview, nullptr, u"SysListView32", nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(text_of(list), u"FolderView");
    EXPECT_EQ(win::GetAncestor(list, win::GA_ROOT), progman);
    EXPECT_EQ(win::GetParent(defview), progman);
    EXPECT_EQ(icon_host(), progman);
    // No wallpaper WorkerW before the split, in either layout.
    EXPECT_EQ(win::FindWindowExW(progman, nullptr, u"WorkerW", nullptr), nullptr);
    auto ex = win::GetWindowLongPtrW(progman, win::GWL_EXSTYLE);
    EXPECT_EQ((ex & win::WS_EX_NOREDIRECTIONBITMAP) != 0, GetParam() == Layout::Raised);
    EXPECT_EQ(win::SendMessageW(list, win::LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_P(Desktop, SplitGivesTheLayoutsTreeAndIsIdempotent) {
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    ASSERT_TRUE(split(progman));
    win::HWND defview = nullptr;
    win::HWND wallpaper_worker = nullptr;
    if (GetParam() == Layout::Classic) {
        win::HWND host = icon_host();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(class_of(host), u"WorkerW");
        EXPECT_EQ(win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr), nullptr);
        defview = win::FindWindowExW(host, nullptr, u"SHELLDLL_DefView", nullptr);
        wallpaper_worker = win::FindWindowExW(nullptr, host, u"WorkerW", nullptr);
        ASSERT_NE(wallpaper_worker, nullptr);
        EXPECT_EQ(win::GetParent(wallpaper_worker), nullptr);
        // Top to bottom: icon WorkerW, wallpaper WorkerW, Progman (hidden windows may lie between).
        EXPECT_EQ(next_visible(host), wallpaper_worker);
        EXPECT_EQ(next_visible(wallpaper_worker), progman);
    } else {
        EXPECT_EQ(icon_host(), progman);
        defview = win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr);
        wallpaper_worker = win::FindWindowExW(progman, nullptr, u"WorkerW", nullptr);
        ASSERT_NE(wallpaper_worker, nullptr);
        EXPECT_EQ(win::GetParent(wallpaper_worker), progman);
        EXPECT_EQ(win::GetWindow(defview, win::GW_HWNDNEXT), wallpaper_worker);
        EXPECT_EQ(win::GetWindow(wallpaper_worker, win::GW_HWNDNEXT), nullptr);  // the last child
    }
    ASSERT_NE(defview, nullptr);
    EXPECT_TRUE(win::IsWindowVisible(wallpaper_worker));
    EXPECT_EQ(win::GetShellWindow(), progman);

    auto before = top_level_windows();
    ASSERT_TRUE(split(progman));
    EXPECT_EQ(top_level_windows(), before);
    EXPECT_EQ(attach_target(GetParam()).parent, GetParam() == Layout::Classic ? wallpaper_worker : progman);
}

TEST_P(Desktop, ShellPaintsWallpaperAndIcons) {
    EXPECT_EQ(pixel_at(open_point), wallpaper);
    EXPECT_EQ(pixel_at(icon_point), icon);
    EXPECT_EQ(win::WindowFromPoint(open_point), win::FindWindowW(u"Progman", nullptr));
    ASSERT_TRUE(split(win::FindWindowW(u"Progman", nullptr)));
    EXPECT_EQ(pixel_at(open_point), wallpaper);
    EXPECT_EQ(pixel_at(icon_point), icon);
}

TEST_P(Desktop, AttachedWindowSitsBehindTheIcons) {
    ASSERT_TRUE(split(win::FindWindowW(u"Progman", nullptr)));
    win::HWND ours = attach();
    auto target = attach_target(GetParam());
    EXPECT_EQ(win::GetParent(ours), target.parent);
    EXPECT_EQ(win::GetAncestor(ours, win::GA_PARENT), target.parent);
    EXPECT_EQ(win::GetAncestor(ours, win::GA_ROOT), GetParam() == Layout::Raised ? win::FindWindowW(u"Progman", nullptr)
                                                                                  : target.parent);
    if (GetParam() == Layout::Raised) {
        win::HWND defview = target.insert_after;
        EXPECT_EQ(win::GetWindow(defview, win::GW_HWNDNEXT), ours);
        EXPECT_EQ(class_of(win::GetWindow(ours, win::GW_HWNDNEXT)), u"WorkerW");
    }
    win::RECT r;
    ASSERT_TRUE(win::GetWindowRect(ours, &r));
    EXPECT_EQ(r, (win::RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(win::WindowFromPoint(open_point), ours);
    EXPECT_EQ(class_of(win::WindowFromPoint(icon_point)), u"SysListView32");  // the icons stay above
}

TEST_P(Desktop, AttachedWindowShowsOnScreen) {
    ASSERT_TRUE(split(win::FindWindowW(u"Progman", nullptr)));
    attach();
    if (wine_test::under_wine() && pixel_at(open_point) == wallpaper)
        GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::ForeignChildPaint);
    EXPECT_EQ(pixel_at(open_point), pond);
    EXPECT_EQ(pixel_at(icon_point), icon);
}

TEST_P(Desktop, PopupParentedWithoutChildStyle) {
    // The probe's case: SetParent leaves WS_POPUP alone, and a popup's parent is not reported.
    ASSERT_TRUE(split(win::FindWindowW(u"Progman", nullptr)));
    auto target = attach_target(GetParam());
    pond_window = reinterpret_cast<win::HWND>(wine_test::make_painted_window(pond, 0, 0, 400, 300));
    ASSERT_NE(win::SetParent(pond_window, target.parent), nullptr);
    EXPECT_NE(win::GetWindowLongPtrW(pond_window, win::GWL_STYLE) & win::WS_POPUP, 0);
    EXPECT_EQ(win::GetParent(pond_window), nullptr);
    EXPECT_EQ(win::GetAncestor(pond_window, win::GA_PARENT), target.parent);
}

TEST_P(Desktop, ShellRestartDestroysOurWindowAndBringsNewHandles) {
    win::HWND old_progman = win::FindWindowW(u"Progman", nullptr);
    ASSERT_TRUE(split(old_progman));
    win::HWND ours = attach();
    wine_test::kill_shell();
    EXPECT_EQ(win::FindWindowW(u"Progman", nullptr), nullptr);
    EXPECT_EQ(win::GetShellWindow(), nullptr);
    EXPECT_FALSE(win::IsWindow(old_progman));
    EXPECT_FALSE(win::IsWindow(ours));  // destroyed with its parent, not orphaned
    pond_window = win::IsWindow(ours) ? ours : nullptr;

    ASSERT_TRUE(wine_test::start_shell(GetParam()));
    win::HWND progman = win::FindWindowW(u"Progman", nullptr);
    ASSERT_NE(progman, nullptr);
    EXPECT_NE(progman, old_progman);
    EXPECT_EQ(win::FindWindowExW(progman, nullptr, u"SHELLDLL_DefView", nullptr) != nullptr, true);
    EXPECT_EQ(win::FindWindowExW(progman, nullptr, u"WorkerW", nullptr), nullptr);  // back unsplit
}

TEST_P(Desktop, RegionsCutHolesIntoOurWindow) {
    // A top-level window of ours over the shell, so its pixels reach the screen under Wine too.
    pond_window = reinterpret_cast<win::HWND>(wine_test::make_painted_window(pond, 0, 0, 1920, 1080));
    ASSERT_NE(pond_window, nullptr);
    EXPECT_EQ(pixel_at(open_point), pond);
    win::HRGN all = win::CreateRectRgn(0, 0, 1920, 1080);
    win::HRGN hole = win::CreateRectRgn(900, 500, 1100, 600);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(win::CombineRgn(all, all, hole, win::RGN_DIFF), win::COMPLEXREGION);
    win::DeleteObject(hole);
    ASSERT_NE(win::SetWindowRgn(pond_window, all, win::TRUE), 0);  // the window owns the region now
    EXPECT_EQ(pixel_at(open_point), wallpaper);                    // (960, 540) is in the hole
    EXPECT_EQ(win::WindowFromPoint(open_point), win::FindWindowW(u"Progman", nullptr));
    EXPECT_EQ(pixel_at(win::POINT{800, 540}), pond);
    EXPECT_EQ(win::WindowFromPoint(win::POINT{800, 540}), pond_window);
}

TEST_P(Desktop, CloakingStateOfTheShell) {
    win::DWORD cloaked = 0xFFFF;
    win::HRESULT hr = win::DwmGetWindowAttribute(win::FindWindowW(u"Progman", nullptr), win::DWMWA_CLOAKED, &cloaked,
                                                 sizeof cloaked);
    if (hr != win::S_OK && wine_test::under_wine())
        GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::DwmCloaking) << " (hr 0x" << std::hex
                     << static_cast<unsigned>(hr) << ")";
    ASSERT_EQ(hr, win::S_OK);
    EXPECT_EQ(cloaked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Desktop, ::testing::Values(Layout::Classic, Layout::Raised),
                         [](auto const& info) { return std::string(wine_test::layout_name(info.param)); });

}  // namespace
