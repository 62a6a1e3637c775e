// Show desktop over the simulated desktop: the full-screen search that protects another
// program's full-screen window, Win+D and the direct minimising for windows that resist it.

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/self_check.h"
#include "src/desktop/show_desktop.h"
#include "support/scenario.h"
#include "support/app_harness.h"
#include "support/desk_log.h"

// Window descriptions are written with designated initializers that name only what a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using desktest::count_prefix;
using desktest::first_with_prefix;
using desktest::log_mark;
using desktest::log_since;

// Asks for the desktop to be shown and waits (in virtual time) until the worker's run has ended,
// or the request was skipped.
std::vector<std::string> show_and_settle(std::size_t runs = 1) {
    auto mark = log_mark();
    for (std::size_t i = 0; i < runs; ++i) desktop::show_desktop_if_idle();
    std::vector<std::string> lines;
    desktest::wait_virtual(
        [&] {
            lines = log_since(mark);
            return count_prefix(lines, "show_desktop_if_idle: SKIP") + desktest::show_desktop_runs_ended(lines) >= runs;
        },
        10, 10'000);
    return lines;
}

// The full-screen search: which window of another program keeps the desktop from being shown.
TEST(ShowDesktopIfIdle, SkipsForAnotherProgramsFullScreenWindow) {
    struct Row {
        char const* name;
        win::sim::WindowDesc desc;
        bool cloaked;
        bool skips;
    } const rows[] = {
        {"exactly the screen", {.class_name = u"GameWindow", .rect = {0, 0, 1920, 1080}}, false, true},
        {"within 2 pixels", {.class_name = u"GameWindow", .rect = {1, 2, 1921, 1082}}, false, true},
        {"3 pixels off", {.class_name = u"GameWindow", .rect = {3, 0, 1923, 1080}}, false, false},
        {"parked off screen", {.class_name = u"GameWindow", .rect = {-32000, -32000, -30080, -30920}}, false, false},
        {"just inside the parking limit", {.class_name = u"GameWindow", .rect = {-29999, -29999, -28079, -28919}},
         false, true},
        {"maximised editor", {.class_name = u"Editor", .rect = {-8, -8, 1928, 1088}}, false, false},
        {"cloaked", {.class_name = u"GameWindow", .rect = {0, 0, 1920, 1080}}, true, false},
        {"no-activate",
         {.class_name = u"GameWindow", .ex_style = win::WS_EX_NOACTIVATE, .rect = {0, 0, 1920, 1080}},
         false,
         false},
        {"shell frame class", {.class_name = u"ApplicationFrameWindow", .rect = {0, 0, 1920, 1080}}, false, false},
        {"minimised",
         {.class_name = u"GameWindow",
          .style = win::WS_VISIBLE | win::WS_MINIMIZE | win::WS_OVERLAPPEDWINDOW,
          .rect = {0, 0, 1920, 1080}},
         false,
         false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        fwtest::SimDesktop desk(win::sim::Scenario::win11());
        win::HWND w = win::sim::add_window(r.desc);
        if (r.cloaked) win::sim::set_cloaked(w, win::DWM_CLOAKED_APP);
        auto lines = show_and_settle();
        ASSERT_FALSE(lines.empty());
        if (r.skips) {
            EXPECT_EQ(lines, (std::vector<std::string>{"show_desktop_if_idle: SKIP → 前台存在全屏窗口 hwnd=0x" +
                                                       desktop::hwnd_hex(w) + " class=GameWindow"}));
            EXPECT_FALSE(win::IsIconic(w));
        } else {
            EXPECT_EQ(lines[0], "show_desktop_if_idle: idle → 交给自验证版（判 → 发 → 自检 → 兜底）");
        }
    }
}

TEST(ShowDesktopIfIdle, OwnFullScreenWindowNeverSkips) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    fwtest::create_own_window(u"Pond", win::RECT{0, 0, 1920, 1080}, win::WS_VISIBLE | win::WS_POPUP);
    auto lines = show_and_settle();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "show_desktop_if_idle: idle → 交给自验证版（判 → 发 → 自检 → 兜底）");
}

// Win+D toggles: with nothing in front of the desktop it is never pressed.
TEST(ShowDesktop, NothingCoveringSendsNoKeys) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    auto lines = show_and_settle();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("show_desktop[idle]: 桌面上已无外来窗口 → **不发 "
                             "Win+D**（它是开关：桌面已在最前时再按一次反而把窗口还原回来）fg=",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(count_prefix(lines, "show_desktop: send Win+D"), 0u);
}

TEST(ShowDesktop, WinDClearsTheDesktop) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND editor = win::sim::add_window({.class_name = u"Editor", .rect = {-8, -8, 1928, 1088}});
    win::SetForegroundWindow(editor);
    auto lines = show_and_settle();
    EXPECT_EQ(
        first_with_prefix(lines, "show_desktop[idle]: 1 个"),
        "show_desktop[idle]: 1 个窗口压在桌面上 [0x" + desktop::hwnd_hex(editor) + "/Editor] fg=Editor → 发送 Win+D");
    EXPECT_EQ(count_prefix(lines, "show_desktop: send Win+D"), 1u);
    EXPECT_EQ(count_prefix(lines, "show_desktop[idle]: Win+D 生效（窗口已全部最小化） [screen:"), 1u);
    EXPECT_EQ(count_prefix(lines, "show_desktop[idle]: ⚠"), 0u);
    EXPECT_TRUE(win::IsIconic(editor));
}

// Windows that resist Win+D are minimised one by one; the line lists six, all are minimised.
TEST(ShowDesktop, FallbackMinimisesEveryResistingWindow) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    std::vector<win::HWND> windows;
    for (int i = 0; i < 10; ++i) {
        windows.push_back(win::sim::add_window({.rect = {10 * i, 10 * i, 10 * i + 500, 10 * i + 400}}));
        win::sim::set_resists_show_desktop(windows.back(), true);
    }
    auto lines = show_and_settle();
    std::string warn = first_with_prefix(lines, "show_desktop[idle]: ⚠ Win+D 未生效（仍有 10 个窗口 [");
    ASSERT_FALSE(warn.empty());
    std::size_t listed = 0;
    for (auto at = warn.find("/ForeignWindow"); at != std::string::npos; at = warn.find("/ForeignWindow", at + 1))
        ++listed;
    EXPECT_EQ(listed, 6u);
    EXPECT_TRUE(warn.ends_with("]）→ 改走直接最小化兜底")) << warn;
    EXPECT_EQ(count_prefix(lines, "show_desktop[idle]: 兜底后仍剩 0 个窗口 [screen:"), 1u);
    for (auto w : windows) EXPECT_TRUE(win::IsIconic(w));
}

TEST(ShowDesktop, ReportsWindowsThatRefuseToMinimise) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND stubborn = win::sim::add_window({});
    win::sim::set_resists_show_desktop(stubborn, true);
    win::sim::set_refuses_minimize(stubborn, true);
    auto lines = show_and_settle();
    EXPECT_EQ(count_prefix(lines, "show_desktop[idle]: 兜底后仍剩 1 个窗口 [screen:"), 1u);
    EXPECT_FALSE(win::IsIconic(stubborn));
}

// A second request while the first run still waits for Win+D to settle (the tray, then a second
// start): it waits for the first run and finds the desktop clear, instead of pressing Win+D again,
// which would restore what the first press minimised.
TEST(ShowDesktop, OverlappingRequestsPressWinDOnce) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND editor = win::sim::add_window({.class_name = u"Editor"});
    win::HWND stubborn = win::sim::add_window({.class_name = u"Stubborn"});
    win::sim::set_resists_show_desktop(stubborn, true);
    auto mark = log_mark();
    desktop::show_desktop_if_idle();
    desktest::wait_virtual([&] { return count_prefix(log_since(mark), "show_desktop: send Win+D") == 1; }, 10, 10'000);
    base::sleep_ms(100);  // the first run now waits for Win+D to settle
    desktop::show_desktop_if_idle();
    std::vector<std::string> lines;
    desktest::wait_virtual(
        [&] {
            lines = log_since(mark);
            return desktest::show_desktop_runs_ended(lines) >= 2;
        },
        10, 10'000);
    EXPECT_EQ(count_prefix(lines, "show_desktop_if_idle: idle"), 2u);
    EXPECT_EQ(count_prefix(lines, "show_desktop: send Win+D"), 1u);
    EXPECT_EQ(count_prefix(lines, "show_desktop[idle]: 桌面上已无外来窗口"), 1u);
    EXPECT_TRUE(win::IsIconic(editor));
    EXPECT_TRUE(win::IsIconic(stubborn));
}

}  // namespace
