// The two coverage tests of the pond window on the simulated desktop.

#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/desktop/occlusion.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

using win::sim::WindowDesc;

win::HWND foreign(win::RECT r, win::LONG_PTR ex = 0) {
    WindowDesc s;
    s.rect = r;
    s.ex_style = ex;
    return win::sim::add_window(s);
}

struct CoverFixture : ::testing::Test {
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    win::HWND pond = nullptr;
    void SetUp() override {
        pond = fwtest::create_own_window(u"PondWindow", {0, 0, 1920, 1080}, win::WS_VISIBLE | win::WS_POPUP);
        // With the pond at the bottom, the windows added by the tests lie above it.
        win::SetWindowPos(pond, win::HWND_BOTTOM, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
        // Without recent input, occlusion depends on the windows alone.
        desktop::LAST_INPUT_TICK.store(0);
    }
};

TEST_F(CoverFixture, OccludedOnlyByAForegroundWindowCoveringNinetyFivePercent) {
    struct Case {
        char const* what;
        win::RECT rect;
        bool cloak;
        bool expect;
    };
    // A width of 1824 is exactly 95 % of 1920 and already counts, while 1804 is 93.96 % and does
    // not. The cloaked window has the full size but is not shown on the screen, so it hides
    // nothing.
    Case const cases[] = {
        {"maximised", {0, 0, 1920, 1080}, false, true},
        {"95 %", {0, 0, 1824, 1080}, false, true},
        {"94 %", {0, 0, 1804, 1080}, false, false},
        {"cloaked", {0, 0, 1920, 1080}, true, false},
    };
    for (auto const& c : cases) {
        win::HWND fg = foreign(c.rect);
        if (c.cloak) win::sim::set_cloaked(fg, 1);
        win::SetForegroundWindow(fg);
        EXPECT_EQ(desktop::wallpaper_occluded(pond), c.expect) << c.what;
        // Each case must be alone on the desktop, or an earlier window would still cover the pond.
        win::sim::remove_window(fg);
    }
    EXPECT_FALSE(desktop::wallpaper_occluded(nullptr));
}

TEST_F(CoverFixture, RecentDesktopInputAndTheTaskbarCountAsSeen) {
    win::HWND fg = foreign({0, 0, 1920, 1080});
    win::SetForegroundWindow(fg);
    // Input keeps the pond seen for 3000 ms, end excluded: an age of 2999 still counts and 3000 no
    // longer does.
    desktop::LAST_INPUT_TICK.store(win::GetTickCount64() - 2999);
    EXPECT_FALSE(desktop::wallpaper_occluded(pond)) << "2999 ms after desktop input";
    desktop::LAST_INPUT_TICK.store(win::GetTickCount64() - 3000);
    EXPECT_TRUE(desktop::wallpaper_occluded(pond));
    // A plain unsigned subtraction would wrap here to a huge age and report the pond as occluded;
    // the age has to stop at zero.
    desktop::LAST_INPUT_TICK.store(win::GetTickCount64() + 500);
    EXPECT_FALSE(desktop::wallpaper_occluded(pond)) << "a tick in the future counts as now";
    desktop::LAST_INPUT_TICK.store(0);
    // The full-size window is still there, but the taskbar is now the foreground window, and that
    // is the one that decides.
    win::SetForegroundWindow(desk.shell().tray);
    EXPECT_FALSE(desktop::wallpaper_occluded(pond)) << "taskbar in front";
}

TEST_F(CoverFixture, MutedFromSeventyThreeOfEightyOneGridPoints) {
    // The audio test samples a 9 by 9 grid. 72 of 81 points are 88.9 %, 73 are 90.1 %, so a single
    // point decides.
    win::HWND big = foreign({0, 0, 1700, 1080});  // eight columns of nine points: 72
    (void)big;
    EXPECT_FALSE(desktop::wallpaper_audio_covered(pond)) << "72 points";
    // The size is 180 x 120 = 21,600 px, and 1 % of the pond's 2,073,600 px is 20,736.
    win::HWND corner = foreign({1720, 0, 1900, 120});  // one more point, just over 1 % of the pond
    EXPECT_TRUE(desktop::wallpaper_audio_covered(pond)) << "73 points";
    win::sim::remove_window(corner);

    // A tool window must cover 5 %: the same point through a 4 % and a 5 % tool window.
    win::HWND tool4 = foreign({1720, 0, 1920, 415}, win::WS_EX_TOOLWINDOW);  // 83,000 px < 5 %
    EXPECT_FALSE(desktop::wallpaper_audio_covered(pond)) << "4 % tool window";
    win::sim::remove_window(tool4);
    // The 5 % limit is 103,680 px. The two tool windows differ only in height, so it is size and
    // not position that lets the second one count.
    foreign({1720, 0, 1920, 520}, win::WS_EX_TOOLWINDOW);  // 104,000 px >= 5 %
    EXPECT_TRUE(desktop::wallpaper_audio_covered(pond)) << "5 % tool window";
}

// A foreign window over the whole pond counts only where it really shows: hidden behind our own
// windows (which the audio test ignores) at 69 of its 81 grid points it is not recorded, at 68 it
// is. Its grid points lie at x = 192 j, y = 108 i; the first of our windows hides rows 1-7, the
// second the first `hidden_in_row_8` points of row 8.
TEST_F(CoverFixture, AWindowCountsFromThirteenVisibleGridPoints) {
    struct Row {
        int hidden_in_row_8;
        bool muted;
    } const rows[] = {{6, false}, {5, true}};
    for (auto const& row : rows) {
        SCOPED_TRACE(63 + row.hidden_in_row_8);
        win::HWND behind = foreign({0, 0, 1920, 1080});
        win::HWND rows_1_to_7 =
            fwtest::create_own_window(u"SettingsWindow", {0, 0, 1920, 800}, win::WS_VISIBLE | win::WS_POPUP);
        win::HWND part_of_row_8 = fwtest::create_own_window(
            u"DialogWindow", {0, 800, 192 * row.hidden_in_row_8 + 96, 900}, win::WS_VISIBLE | win::WS_POPUP);
        EXPECT_EQ(desktop::wallpaper_audio_covered(pond), row.muted);
        for (win::HWND w : {part_of_row_8, rows_1_to_7}) win::DestroyWindow(w);
        win::sim::remove_window(behind);
    }
}

TEST_F(CoverFixture, TransparentAndOwnWindowsAreIgnoredByTheAudioTest) {
    // Covers every grid point, but with alpha 0 it shows nothing; the layered style is needed for
    // the alpha call to take effect.
    win::HWND glass = foreign({0, 0, 1920, 1080}, win::WS_EX_LAYERED);
    win::SetLayeredWindowAttributes(glass, 0, 0, win::LWA_ALPHA);
    EXPECT_FALSE(desktop::wallpaper_audio_covered(pond)) << "fully transparent layered window";
    win::sim::remove_window(glass);
    (void)fwtest::create_own_window(u"SettingsWindow", {0, 0, 1920, 1080}, win::WS_VISIBLE | win::WS_POPUP);
    // The glass window was removed first, so this answer rests on our own full-size window alone.
    EXPECT_FALSE(desktop::wallpaper_audio_covered(pond)) << "our own window";
    EXPECT_FALSE(desktop::wallpaper_audio_covered(nullptr));
}

}  // namespace
