// The desktop hit test and the icon-selection test on the simulated desktop.

#include <gtest/gtest.h>

#include "platform/win32/user32.h"
#include "src/desktop/input_forward.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

using win::sim::WindowSpec;

WindowSpec foreign(win::RECT r, win::LONG_PTR ex = 0) {
    WindowSpec s;
    s.rect = r;
    s.ex_style = ex;
    return s;
}

TEST(PointOverDesktop, LooksThroughClickThroughAndCloakedWindowsOnly) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::sim::set_hit_test_knobs(true, false);  // WindowFromPoint returns click-through windows
    // The pond: our own window over the left half of the screen.
    win::HWND pond = fwtest::create_own_window(u"PondWindow", {0, 0, 960, 1080}, win::WS_VISIBLE | win::WS_POPUP);
    desktop::WALLPAPER_HWND.store(pond);
    win::HWND app_window = win::sim::add_window(foreign({100, 100, 300, 300}));
    win::sim::add_window(foreign({400, 100, 600, 300}, win::WS_EX_TRANSPARENT));           // overlay over the pond
    win::sim::add_window(foreign({1200, 100, 1400, 300}, win::WS_EX_TRANSPARENT));         // overlay beside the pond
    win::sim::add_window(foreign({700, 500, 900, 700}));                                   // a program window ...
    win::sim::add_window(foreign({700, 500, 900, 700}, win::WS_EX_TRANSPARENT));           // ... under an overlay
    win::HWND cloaked = win::sim::add_window(foreign({400, 700, 600, 900}));
    win::sim::set_cloaked(cloaked, 2);
    (void)app_window;

    struct Case {
        char const* what;
        win::POINT pt;
        bool expect;
    };
    Case const cases[] = {
        {"pond itself", {50, 50}, true},
        {"program window over the pond", {200, 200}, false},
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
        if (named.name == "noshell") continue;
        fwtest::SimDesktop desk(named.make().already_split());
        EXPECT_FALSE(desktop::desktop_icons_selected()) << named.name;
        win::sim::set_selected_icons(2);
        EXPECT_TRUE(desktop::desktop_icons_selected()) << named.name;
        win::sim::set_shell_hung(true);
        EXPECT_FALSE(desktop::desktop_icons_selected()) << named.name << ": a hung shell keeps \"up\"";
    }
}

}  // namespace
