// The desktop hit test and the icon-selection test on the simulated desktop.

#include <gtest/gtest.h>

#include "platform/win32/user32.h"
#include "src/desktop/input_forward.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"
#include "support/sim_windows.h"

namespace {

using win::sim::WindowDesc;

WindowDesc foreign(win::RECT r, win::LONG_PTR ex = 0) {
    WindowDesc s;
    s.rect = r;
    s.ex_style = ex;
    return s;
}

TEST(PointOverDesktop, LooksThroughClickThroughAndCloakedWindowsOnly) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::sim::set_hit_test_knobs(true, false);  // WindowFromPoint returns click-through windows
    // The pond: our own window over the left half of the screen, not under the shell's windows
    // (so the class walk cannot stand in for knowing the pond), with the web view's child windows
    // in it: over the page WindowFromPoint answers the render host, whose root is the pond.
    win::HWND pond = fwtest::create_own_window(u"PondWindow", {0, 0, 960, 1080}, win::WS_VISIBLE | win::WS_POPUP);
    auto page = fwtest::ensure_web_view_children(pond);
    ASSERT_NE(page.render_host, nullptr);
    ASSERT_EQ(win::WindowFromPoint({50, 50}), page.render_host);
    desktop::WALLPAPER_HWND.store(pond);
    win::HWND app_window = win::sim::add_window(foreign({100, 100, 300, 300}));
    WindowDesc pane = foreign({0, 0, 100, 100});  // a child of the program window: its root is that window
    pane.style = win::WS_CHILD | win::WS_VISIBLE;
    pane.parent = app_window;
    win::sim::add_window(pane);
    win::sim::add_window(foreign({400, 100, 600, 300}, win::WS_EX_TRANSPARENT));           // overlay over the pond
    win::sim::add_window(foreign({1200, 100, 1400, 300}, win::WS_EX_TRANSPARENT));         // overlay beside the pond
    win::sim::add_window(foreign({700, 500, 900, 700}));                                   // a program window ...
    win::sim::add_window(foreign({700, 500, 900, 700}, win::WS_EX_TRANSPARENT));           // ... under an overlay
    win::HWND cloaked = win::sim::add_window(foreign({400, 700, 600, 900}));
    win::sim::set_cloaked(cloaked, 2);

    struct Case {
        char const* what;
        win::POINT pt;
        bool expect;
    };
    Case const cases[] = {
        {"the pond's render host", {50, 50}, true},
        {"program window over the pond", {250, 250}, false},
        {"a program window's child over the pond", {150, 150}, false},
        {"click-through overlay over the pond", {500, 200}, true},
        {"click-through overlay outside the pond", {1300, 200}, false},
        {"click-through overlay over a program window", {800, 600}, false},
        {"cloaked window over the pond", {500, 800}, true},
        {"icons beside the pond", {1500, 800}, true},
    };
    for (auto const& c : cases) EXPECT_EQ(desktop::point_over_desktop(c.pt.x, c.pt.y), c.expect) << c.what;

    desktop::WALLPAPER_HWND.store(nullptr);
    EXPECT_TRUE(desktop::point_over_desktop(1500, 800)) << "before attach: the class walk finds the icons";
    EXPECT_FALSE(desktop::point_over_desktop(1300, 200)) << "before attach: no looking through";
}

TEST(DesktopIconsSelected, FollowsTheListSelectionInEveryLayout) {
    for (auto const& named : fwtest::named_scenarios) {
        // There is no shell here to hold an icon list.
        if (named.name == "noshell") continue;
        fwtest::SimDesktop desk(named.make().already_split());
        EXPECT_FALSE(desktop::desktop_icons_selected()) << named.name;
        win::sim::set_selected_icons(2);
        EXPECT_TRUE(desktop::desktop_icons_selected()) << named.name;
        // Stays last because the two icons are still selected; the false answer can then only come
        // from the hang.
        win::sim::set_shell_hung(true);
        EXPECT_FALSE(desktop::desktop_icons_selected()) << named.name << ": a hung shell keeps \"up\"";
    }
}

}  // namespace
