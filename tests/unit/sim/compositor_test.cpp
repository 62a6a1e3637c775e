// The simulated screen: pixels composed from the window stack with the wallpaper faults, the
// lock and sampling faults, regions, and WindowFromPoint's look-through rules.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"
#include "support/sim_windows.h"

namespace {

using namespace win;
using fwtest::SimDesktop;

constexpr COLORREF pond = RGB(10, 120, 90);
constexpr COLORREF wallpaper = RGB(20, 60, 110);

COLORREF pixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

std::u16string class_at(POINT p) { return fwtest::class_of(WindowFromPoint(p)); }

HWND add(RECT r, HWND parent, COLORREF paint, LONG_PTR ex = 0, LONG_PTR style = WS_VISIBLE | WS_POPUP) {
    sim::WindowDesc desc;
    desc.rect = r;
    desc.parent = parent;
    desc.paint = paint;
    desc.ex_style = ex;
    desc.style = parent ? (style | WS_CHILD) : style;
    return sim::add_window(desc);
}

// A pond window of this process placed into `host` directly below the icon view (or on top).
HWND place_pond(HWND host, HWND below) {
    HWND w = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 10, 10}, WS_POPUP);
    sim::set_paint(w, pond);
    SetParent(w, host);
    SetWindowPos(w, below ? below : HWND_TOP, -8, -8, 1936, 1096, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return w;
}

void split() {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(GetShellWindow(), WM_SPAWN_WORKER, 0, 0, SMTO_ABORTIFHUNG, 1200, &r);
}

TEST(SimScreen, DesktopPaintsWallpaperIconsAndTaskbar) {
    SimDesktop desk(sim::Scenario::win11());
    EXPECT_EQ(pixel(960, 540), wallpaper);
    EXPECT_EQ(pixel(20, 20), RGB(230, 230, 230));  // the first icon
    EXPECT_EQ(pixel(960, 1079), RGB(32, 32, 32));   // the taskbar
    EXPECT_EQ(class_at(POINT{960, 540}), u"SysListView32");
    EXPECT_EQ(class_at(POINT{960, 1070}), u"Shell_TrayWnd");
}

// Where the pond window sits, which wallpaper fault the desktop has, and what the screen centre
// shows (the pond, or the wallpaper painted over it).
struct FaultCase {
    std::string name;
    sim::WallpaperFault fault;
    bool split;
    bool under_worker;  // moved under the wallpaper WorkerW instead of Progman
    bool pond_visible;
};

class SimWallpaperFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimWallpaperFault, CentrePixel) {
    auto const& c = GetParam();
    // The wallpaper faults are those of the painting before 24H2 (which the last test of this file covers).
    SimDesktop desk(sim::Scenario::win11().with_pre_24h2_painting().with_wallpaper_fault(c.fault));
    if (c.split) split();
    auto s = desk.shell();
    HWND w = c.under_worker ? place_pond(s.wallpaper_workerw, nullptr) : place_pond(s.progman, s.defview);
    EXPECT_EQ(pixel(960, 540), c.pond_visible ? pond : wallpaper);
    EXPECT_EQ(pixel(20, 20), RGB(230, 230, 230));  // icons stay on top either way
    DestroyWindow(w);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimWallpaperFault,
    ::testing::Values(FaultCase{"NoFaultUnsplit", sim::WallpaperFault::None, false, false, true},
                      FaultCase{"UnsplitFaultBeforeSplit", sim::WallpaperFault::OverProgmanChildrenWhileUnsplit, false,
                                false, false},
                      FaultCase{"UnsplitFaultAfterSplit", sim::WallpaperFault::OverProgmanChildrenWhileUnsplit, true,
                                false, true},
                      FaultCase{"ProgmanFaultAfterSplit", sim::WallpaperFault::OverProgmanChildren, true, false, false},
                      FaultCase{"ProgmanFaultUnderWorker", sim::WallpaperFault::OverProgmanChildren, true, true, true},
                      FaultCase{"WorkerFaultUnderWorker", sim::WallpaperFault::OverProgmanAndWorkerChildren, true,
                                true, false}),
    [](auto const& info) { return info.param.name; });

TEST(SimScreen, NotComposedCoveredAndRaised) {
    SimDesktop desk(sim::Scenario::win11().with_pre_24h2_painting());
    auto s = desk.shell();
    HWND w = place_pond(s.progman, s.defview);
    sim::set_composited(w, false);
    EXPECT_EQ(pixel(960, 540), wallpaper);
    sim::set_composited(w, true);
    // An opaque sibling above the pond hides it until the pond is raised to the top.
    HWND cover = add(RECT{0, 0, 1920, 1080}, s.progman, RGB(200, 0, 0));
    SetWindowPos(cover, s.defview, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(pixel(960, 540), RGB(200, 0, 0));
    SetWindowPos(w, HWND_TOP, -8, -8, 1936, 1096, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    EXPECT_EQ(pixel(960, 540), pond);
    EXPECT_EQ(pixel(20, 20), pond);  // now above the icons too
    DestroyWindow(w);
}

TEST(SimScreen, LockAndScriptedFailures) {
    SimDesktop desk(sim::Scenario::win11());
    sim::set_screen_locked(true);
    EXPECT_EQ(pixel(960, 540), CLR_INVALID);
    sim::set_screen_locked(false);
    sim::script_pixel_failures({true, false, true});
    EXPECT_EQ(pixel(960, 540), CLR_INVALID);
    EXPECT_EQ(pixel(960, 540), wallpaper);
    EXPECT_EQ(pixel(960, 540), CLR_INVALID);
    EXPECT_EQ(pixel(960, 540), wallpaper);
    EXPECT_EQ(GetPixel(nullptr, 1, 1), CLR_INVALID);
}

TEST(SimScreen, SingleColourDesktop) {
    SimDesktop desk(sim::Scenario::win11().without_taskbar().with_wallpaper(RGB(0, 0, 0)));
    for (POINT p : {POINT{1, 1}, POINT{1918, 1}, POINT{1, 1078}, POINT{1918, 1078}, POINT{960, 540}})
        EXPECT_EQ(pixel(p.x, p.y), RGB(0, 0, 0));
}

// Cloaked windows are not drawn; hidden, minimised and zero-alpha ones neither.
TEST(SimScreen, WindowsThatDrawNothing) {
    SimDesktop desk(sim::Scenario::win11());
    HWND cloaked = add(RECT{0, 0, 1920, 1080}, nullptr, RGB(1, 1, 1));
    sim::set_cloaked(cloaked, DWM_CLOAKED_SHELL);
    add(RECT{0, 0, 1920, 1080}, nullptr, RGB(2, 2, 2), 0, WS_POPUP);                             // hidden
    add(RECT{0, 0, 1920, 1080}, nullptr, RGB(3, 3, 3), 0, WS_POPUP | WS_VISIBLE | WS_MINIMIZE);  // minimised
    HWND clear = add(RECT{0, 0, 1920, 1080}, nullptr, RGB(4, 4, 4), WS_EX_LAYERED);
    SetLayeredWindowAttributes(clear, 0, 0, LWA_ALPHA);
    EXPECT_EQ(pixel(960, 540), wallpaper);
    EXPECT_EQ(WindowFromPoint(POINT{960, 540}), cloaked);  // the cloaked one still takes the hit
    sim::set_hit_test_knobs(false, true);
    EXPECT_EQ(class_at(POINT{960, 540}), u"SysListView32");
}

// WindowFromPoint looks through layered click-through and fully transparent windows unless told
// not to, and through the holes of a window region.
TEST(SimHitTest, LookThroughRules) {
    SimDesktop desk(sim::Scenario::win11());
    HWND below = add(RECT{0, 0, 1000, 1000}, nullptr, RGB(9, 9, 9));
    HWND through = add(RECT{0, 0, 1000, 1000}, nullptr, RGB(8, 8, 8), WS_EX_LAYERED | WS_EX_TRANSPARENT);
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), below);
    sim::set_hit_test_knobs(true, false);
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), through);
    sim::set_hit_test_knobs(false, false);
    sim::remove_window(through);

    HWND holed = add(RECT{0, 0, 1000, 1000}, nullptr, RGB(7, 7, 7));
    HRGN whole = CreateRectRgn(0, 0, 1000, 1000);
    HRGN hole = CreateRectRgn(400, 400, 600, 600);
    ASSERT_EQ(CombineRgn(whole, whole, hole, RGN_DIFF), COMPLEXREGION);
    EXPECT_EQ(sim::live_regions(), 2);
    ASSERT_TRUE(SetWindowRgn(holed, whole, TRUE));
    EXPECT_EQ(sim::live_regions(), 1);  // the window owns it now
    EXPECT_TRUE(DeleteObject(hole));
    EXPECT_FALSE(DeleteObject(whole));  // no longer the caller's
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), below);
    EXPECT_EQ(WindowFromPoint(POINT{100, 100}), holed);
    EXPECT_EQ(pixel(500, 500), RGB(9, 9, 9));
    EXPECT_EQ(pixel(100, 100), RGB(7, 7, 7));
    ASSERT_TRUE(SetWindowRgn(holed, nullptr, TRUE));
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), holed);

    sim::fail_next_set_window_rgn(1);
    HRGN again = CreateRectRgn(0, 0, 10, 10);
    EXPECT_FALSE(SetWindowRgn(holed, again, TRUE));
    EXPECT_EQ(sim::live_regions(), 1);  // still the caller's to delete
    EXPECT_TRUE(DeleteObject(again));
    sim::fail_next_create_rgn(1);
    EXPECT_EQ(CreateRectRgn(0, 0, 1, 1), nullptr);
    EXPECT_EQ(sim::live_regions(), 0);
}

// Monitors: the primary's size, a monitor to its left, DPI, and the failure knobs.
TEST(SimMonitors, MetricsAndLookups) {
    SimDesktop desk(sim::Scenario::win10().with_screen(2560, 1440, 144).with_monitor_left(1920, 1080));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1440);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1920);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 4480);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    HMONITOR left = MonitorFromPoint(POINT{-5, 5}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(primary, left);
    EXPECT_EQ(MonitorFromPoint(POINT{99999, 0}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{99999, 0}, MONITOR_DEFAULTTOPRIMARY), primary);
    MONITORINFOEXW info;
    ASSERT_TRUE(GetMonitorInfoW(primary, &info));
    EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 2560, 1440}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY1");
    UINT dx = 0, dy = 0;
    ASSERT_EQ(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dx, &dy), S_OK);
    EXPECT_EQ(dx, 144u);
    int count = 0;
    EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR, HDC, RECT*, LPARAM p) { ++*reinterpret_cast<int*>(p); return TRUE; },
                        reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
    // The shell's windows span the virtual screen; Progman's children start at its corner.
    RECT r;
    GetWindowRect(GetShellWindow(), &r);
    EXPECT_EQ(r, (RECT{-1920, 0, 2560, 1440}));
    sim::set_monitor_failures(true, true);
    EXPECT_FALSE(GetMonitorInfoW(primary, &info));
    EXPECT_EQ(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dx, &dy), E_FAIL);
}

// GetPixel at the centre over another program's child of Progman, placed below the icon view,
// before and after the split message, per painting of the raised desktop. 24H2: the icon view
// hides it until the split, and a child that is not layered is composed black, or drawn above the
// icons.
TEST(SimCompositor, RaisedDesktopPaintingOf24H2) {
    struct Row {
        char const* name;
        sim::Scenario scenario;
        LONG_PTR ex_style;
        COLORREF before_split, after_split;
        COLORREF icon;  // at the first icon, after the split
    };
    COLORREF const wallpaper = RGB(20, 60, 110), child = RGB(200, 0, 0), icon = RGB(230, 230, 230);
    Row const rows[] = {
        {"24H2, layered child", sim::Scenario::win11(), WS_EX_LAYERED, wallpaper, child, icon},
        {"24H2, child not layered", sim::Scenario::win11(), 0, wallpaper, RGB(0, 0, 0), icon},
        {"24H2 drawing above the icons, layered child", sim::Scenario::win11().with_unlayered_child_above_icons(),
         WS_EX_LAYERED, wallpaper, child, icon},
        {"24H2 drawing above the icons, child not layered", sim::Scenario::win11().with_unlayered_child_above_icons(),
         0, child, child, child},
        {"before 24H2, child not layered", sim::Scenario::win11().with_pre_24h2_painting(), 0, child, child, icon},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        SimDesktop desk(sim::Scenario(r.scenario).with_wallpaper(wallpaper));
        sim::WindowDesc desc;
        desc.style = WS_CHILD | WS_VISIBLE;
        desc.ex_style = r.ex_style;
        desc.rect = {0, 0, 1920, 1080};
        desc.parent = desk.shell().progman;
        desc.paint = child;
        desc.bottom = true;
        sim::add_window(desc);
        EXPECT_EQ(pixel(960, 540), r.before_split);
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(desk.shell().progman, WM_SPAWN_WORKER, 0, 0, SMTO_ABORTIFHUNG, 1200, &result));
        // Below the icon view but above the wallpaper WorkerW, which is Progman's last child.
        EXPECT_EQ(pixel(960, 540), r.after_split);
        EXPECT_EQ(pixel(20, 20), r.icon);
        EXPECT_EQ(class_at(POINT{20, 20}), u"SysListView32");  // the hit test keeps the Z order
    }
}

// add_web_view_children: WindowFromPoint over the page answers the render widget host, two levels
// below the hosting window, whose root is the hosting window; both children follow its size.
TEST(SimWebView, ChildChainReceivesThePointAndFollowsTheHost) {
    SimDesktop desk(sim::Scenario::win11());
    HWND host = fwtest::create_own_window(u"FinwhirlPond", RECT{100, 100, 900, 700}, WS_POPUP | WS_VISIBLE);
    auto kids = sim::add_web_view_children(host);
    ASSERT_NE(kids.render_host, nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{500, 400}), kids.render_host);
    EXPECT_EQ(GetAncestor(kids.render_host, GA_PARENT), kids.widget_host);
    EXPECT_EQ(GetAncestor(kids.render_host, GA_ROOT), host);
    DWORD browser = 0;
    GetWindowThreadProcessId(kids.render_host, &browser);
    EXPECT_NE(browser, GetCurrentProcessId());
    ASSERT_TRUE(SetWindowPos(host, nullptr, -8, -8, 1936, 1096, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(kids.render_host, &r));
    EXPECT_EQ(r, (RECT{-8, -8, 1928, 1088}));
    EXPECT_EQ(WindowFromPoint(POINT{1500, 900}), kids.render_host);
    EXPECT_EQ(sim::add_web_view_children(nullptr).widget_host, nullptr);
}

// set_frame_source: until the page has a frame its window shows nothing of its own (the desktop
// below shows through); then GetPixel answers the frame scaled to the window, through the web
// view's transparent children. The page is asked once per screen DC, with the desktop's lock
// released; a frame that does not match its size counts as none; without a source the window
// shows its paint again.
TEST(SimWebView, PagePixelsComeFromTheFrameSource) {
    SimDesktop desk(sim::Scenario::win11().without_taskbar());
    COLORREF const background = RGB(255, 255, 255), left = RGB(10, 120, 90), right = RGB(240, 160, 20);
    HWND host = fwtest::create_own_window(u"FinwhirlPond", RECT{0, 0, 1920, 1080}, WS_POPUP | WS_VISIBLE);
    sim::set_paint(host, background);
    (void)sim::add_web_view_children(host);
    std::optional<sim::Frame> page;
    int asked = 0;
    bool lock_free = false;
    sim::set_frame_source(host, [&]() -> std::optional<sim::Frame> {
        ++asked;
        lock_free = IsWindowVisible(host) != FALSE;  // a desktop call: the lock is not held
        return page;
    });
    EXPECT_EQ(pixel(480, 540), wallpaper);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(lock_free);

    page = sim::Frame{2, 1, {left, right}};
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetPixel(dc, 480, 540), left);
    EXPECT_EQ(GetPixel(dc, 1440, 540), right);
    EXPECT_EQ(GetPixel(dc, 1919, 1079), right);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(asked, 2);  // one screen DC, one question

    page = sim::Frame{2, 2, {left, right}};
    EXPECT_EQ(pixel(480, 540), wallpaper);
    ShowWindow(host, SW_HIDE);
    EXPECT_EQ(pixel(480, 540), wallpaper);
    EXPECT_EQ(asked, 3);  // a hidden window's page is not asked
    ShowWindow(host, SW_SHOWNA);
    sim::set_frame_source(host, nullptr);
    EXPECT_EQ(pixel(1440, 540), background);
}

// A page asked for its pixels may close its own window meanwhile: the pixel is composed anew
// without it.
TEST(SimWebView, WindowGoneWhileItsPageIsAsked) {
    SimDesktop desk(sim::Scenario::win11().without_taskbar());
    HWND host = fwtest::create_own_window(u"FinwhirlPond", RECT{0, 0, 1920, 1080}, WS_POPUP | WS_VISIBLE);
    sim::set_frame_source(host, [host]() -> std::optional<sim::Frame> {
        DestroyWindow(host);
        return sim::Frame{1, 1, {RGB(1, 2, 3)}};
    });
    EXPECT_EQ(pixel(960, 540), wallpaper);
}

}  // namespace
