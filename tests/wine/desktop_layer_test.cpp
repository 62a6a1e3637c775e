// src/desktop's own functions on the real user32 under Wine, against the scripted shell in both
// layouts: the split, the host choice and re-parenting, the placement directly below the icon
// view, the parent check, the check after a shell restart, the self-check on the real screen,
// the overlay holes in a real window region, the low-level mouse hook fed by SendInput, and show
// desktop with another program's window in front.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/input_event.h"
#include "src/desktop/mouse_hook.h"
#include "src/desktop/overlay_holes.h"
#include "src/desktop/self_check.h"
#include "src/desktop/show_desktop.h"
#include "wine/support/painted_window.h"
#include "wine/support/shell_process.h"
#include "wine/support/window_region.h"
#include "wine/support/wine_limits.h"

namespace {

using wine_test::Layout;

win::COLORREF const pond = win::RGB(200, 30, 30);
win::COLORREF const wallpaper_patch = win::RGB(110, 60, 20);  // the scripted shell's, in the lower right corner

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

// The check's verdicts by the real screen: our own top-level window reaches it; the attached one
// does on Windows, and under Wine (a child of the shell's window paints nowhere) the whole
// sequence of remedies runs, concludes "not painted" and leaves the window attached again.
TEST_P(DesktopLayer, SelfCheckJudgesTheRealScreen) {
    desktop::split();
    // The split's new wallpaper window paints a moment later; the baseline waits for its patch.
    desktop::ScreenSample baseline = desktop::sample_screen();
    for (int n = 0; n < 100 && baseline.points[3] != wallpaper_patch; ++n) {
        wine_test::pump_messages(50);
        baseline = desktop::sample_screen();
    }
    ASSERT_EQ(baseline.points[3], wallpaper_patch) << "the shell's wallpaper is on screen";
    ASSERT_TRUE(desktop::covering_windows().empty()) << "the scripted shell covers nothing";

    win::HWND const ours = make_pond();
    EXPECT_TRUE(desktop::selfcheck(baseline, "top-level")) << "a top-level window of ours paints";
    EXPECT_EQ(desktop::sample_screen().points[4], pond);

    ASSERT_TRUE(desktop::attach_valid(ours));
    desktop::repave(ours);
    bool const painted = desktop::selfcheck_sequence(ours, baseline);
    if (wine_test::under_wine()) {
        EXPECT_FALSE(painted) << wine_test::reason(wine_test::WineLimit::ForeignChildPaint);
        EXPECT_EQ(desktop::sample_screen(), baseline) << "nothing of the attached window shows";
    } else {
        EXPECT_TRUE(painted);
    }
    EXPECT_FALSE(desktop::parent_bad(ours)) << "the remedies put the window back behind the icons";
    EXPECT_EQ(win::GetAncestor(ours, win::GA_PARENT), expected_host(GetParam()));
}

// Overlays in a WorkerW: cut out of the window's region when the window hangs beside that WorkerW
// (raised), left alone when it hangs inside it (classic, where they lie above it anyway); a hole
// list covering more than a quarter of the window is not cut.
TEST_P(DesktopLayer, OverlayHolesInTheRealWindowRegion) {
    desktop::split();
    win::HWND const ours = make_pond();
    ASSERT_TRUE(desktop::attach_valid(ours));
    desktop::repave(ours);
    win::HWND const parent = win::GetAncestor(ours, win::GA_PARENT);
    bool const in_workerw = desktop::class_is(parent, u"WorkerW");
    EXPECT_EQ(in_workerw, GetParam() == Layout::Classic);
    win::HWND const workerw = in_workerw ? parent : win::FindWindowExW(parent, nullptr, u"WorkerW", nullptr);
    ASSERT_NE(workerw, nullptr);

    auto overlay_at = [&](win::RECT r) {
        auto* w = reinterpret_cast<win::HWND>(
            wine_test::make_painted_window(win::RGB(30, 200, 30), r.left, r.top, r.right - r.left, r.bottom - r.top));
        EXPECT_NE(win::SetParent(w, workerw), nullptr);
        return w;
    };
    auto const handle = reinterpret_cast<std::uintptr_t>(ours);
    std::optional<std::vector<win::RECT>> applied;

    win::RECT const big{100, 100, 1300, 900};  // over a quarter of the window, under 9/10 of the screen
    win::HWND overlay = overlay_at(big);
    desktop::update_overlay_holes(ours, in_workerw, applied);
    if (in_workerw) {
        EXPECT_EQ(applied, std::vector<win::RECT>{});
    } else {
        EXPECT_EQ(applied, std::nullopt) << "the safety valve cuts nothing";
    }
    EXPECT_EQ(wine_test::region_holds(handle, 700, 500), std::nullopt);
    win::DestroyWindow(overlay);

    win::RECT const small{600, 300, 900, 400};
    overlay = overlay_at(small);
    desktop::update_overlay_holes(ours, in_workerw, applied);
    if (in_workerw) {
        EXPECT_EQ(applied, std::vector<win::RECT>{});
        EXPECT_EQ(wine_test::region_holds(handle, 700, 350), std::nullopt);
    } else {
        EXPECT_EQ(applied, std::vector<win::RECT>{small});
        EXPECT_EQ(wine_test::region_holds(handle, 700, 350), false) << "the overlay's hole";
        EXPECT_EQ(wine_test::region_holds(handle, 599, 350), true);
        EXPECT_EQ(wine_test::region_holds(handle, 100, 100), true);
    }

    // The overlay gone: the whole window back.
    win::DestroyWindow(overlay);
    desktop::update_overlay_holes(ours, in_workerw, applied);
    EXPECT_EQ(applied, std::vector<win::RECT>{});
    EXPECT_EQ(wine_test::region_holds(handle, 700, 350), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DesktopLayer, ::testing::Values(Layout::Classic, Layout::Raised),
                         [](auto const& info) { return std::string(wine_test::layout_name(info.param)); });

// The hook on its own thread, as the program runs it: injected moves and clicks reach the input
// channel as pointer events at the injected points.
TEST(DesktopMouseHook, InjectedInputReachesTheChannel) {
    auto [tx, rx] = desktop::make_input_channel();
    desktop::store_input_sender(tx);
    desktop::reset_hook_state();
    std::thread hook(desktop::mouse_hook_thread);
    for (int n = 0; n < 200 && !desktop::HOOK.handle.load(); ++n) wine_test::pump_messages(10);
    bool const hooked = desktop::HOOK.handle.load() != nullptr;

    // No assertion until the thread is joined: a test that returns early would leave it running.
    std::vector<desktop::InputEvent> seen;
    // Waits (at most 5 s: a slow first start of the hook under Wine) until an event of `kind` came.
    auto collect_until = [&](char const* kind) {
        auto came = [&] {
            return std::any_of(seen.begin(), seen.end(),
                               [&](auto const& ev) { return ev.kind && std::string(ev.kind) == kind; });
        };
        for (int n = 0; n < 250 && !came(); ++n) {
            wine_test::pump_messages(20);
            while (auto ev = rx.try_recv()) seen.push_back(*ev);
        }
    };
    bool const moved = wine_test::send_mouse_move(700, 400);
    collect_until("move");
    bool const clicked = wine_test::send_left_click();
    collect_until("up");
    bool const alive = desktop::HOOK.alive.load();

    win::PostThreadMessageW(desktop::HOOK.thread_id.load(), win::WM_QUIT, 0, 0);
    hook.join();
    desktop::store_input_sender(std::nullopt);
    desktop::reset_hook_state();

    ASSERT_TRUE(hooked);
    ASSERT_TRUE(moved && clicked) << "SendInput";
    EXPECT_TRUE(alive);
    std::vector<std::string> kinds;
    for (auto const& ev : seen) {
        if (ev.kind) kinds.emplace_back(ev.kind);
    }
    ASSERT_FALSE(seen.empty());
    ASSERT_NE(seen.front().kind, nullptr);
    EXPECT_STREQ(seen.front().kind, "move");
    EXPECT_EQ(seen.front().x, 700);
    EXPECT_EQ(seen.front().y, 400);
    // The clicks' points are where the cursor is, which under Wine the hook keeps from following
    // the move (WineLimit::CursorUnderHook), so only their kinds and order are checked.
    auto down = std::find(kinds.begin(), kinds.end(), "down");
    EXPECT_NE(down, kinds.end());
    EXPECT_NE(std::find(down, kinds.end(), "up"), kinds.end());
}

// Show desktop with another program's window in front: afterwards nothing covers the desktop and
// that window is minimised (by Win+D on Windows; under Wine by the fallback alone).
TEST(DesktopShowDesktop, MinimisesTheForeignWindowInFront) {
    auto* foreign = reinterpret_cast<win::HWND>(wine_test::start_foreign_window());
    ASSERT_NE(foreign, nullptr);
    auto covering = desktop::covering_windows();
    EXPECT_NE(std::find(covering.begin(), covering.end(), foreign), covering.end());
    if (wine_test::under_wine())
        RecordProperty("wine_limit", wine_test::reason(wine_test::WineLimit::ShellWinD));

    desktop::show_desktop("test");
    EXPECT_TRUE(win::IsIconic(foreign));
    EXPECT_TRUE(desktop::covering_windows().empty());

    // Nothing left in front: a second run sends no Win+D, which would bring the window back.
    desktop::show_desktop("test");
    EXPECT_TRUE(win::IsIconic(foreign));
    wine_test::end_foreign_window();
}

}  // namespace
