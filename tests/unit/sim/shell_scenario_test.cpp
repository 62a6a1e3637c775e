// The simulated shell per scenario: its windows, and what the split message does to them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"
#include "support/sim_windows.h"

namespace {

using namespace win;
using fwtest::class_of;
using fwtest::SimDesktop;

// The vector's address travels through the LPARAM because a lambda that captured it would not
// convert to the callback pointer EnumWindows takes. Names are appended in enumeration order,
// which is why the tables below list the top window first.
std::vector<std::u16string> top_level_classes() {
    std::vector<std::u16string> out;
    EnumWindows(
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<std::u16string>*>(p)->push_back(class_of(h));
            // TRUE keeps the enumeration going; FALSE would end the list after its first window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<std::u16string> child_classes(HWND parent) {
    std::vector<std::u16string> out;
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the sibling below it, so the result is in Z
    // order, and empty for a parent without children.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(class_of(c));
    return out;
}

// Sends the message twice, with wParam/lParam 0/0 and then 0x0D/1. Both results are dropped, so a
// caller learns whether a split happened only by looking at the window tree afterwards.
void send_split(HWND shell) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(shell, WM_SPAWN_WORKER, 0, 0, SMTO_ABORTIFHUNG, 1200, &r);
    SendMessageTimeoutW(shell, WM_SPAWN_WORKER, 0x0D, 1, SMTO_ABORTIFHUNG, 1200, &r);
}

// Each scenario's trees before and after the split (top-level windows top first; Progman's children).
struct SplitCase {
    std::string name;
    // A function pointer rather than a finished Scenario, so the scenario is built inside the
    // running test and not while the suite is being registered.
    sim::Scenario (*make)();
    std::vector<std::u16string> top_before, progman_before, top_after, progman_after;
};

class SimShellSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SimShellSplit, TreesBeforeAndAfter) {
    auto const& c = GetParam();
    SimDesktop desk(c.make());
    HWND shell = GetShellWindow();
    EXPECT_EQ(top_level_classes(), c.top_before);
    // In the "noshell" row there is no shell window to message or to list children of, so just the
    // top-level lists are compared.
    if (shell) {
        EXPECT_EQ(child_classes(shell), c.progman_before);
        send_split(shell);
        send_split(shell);  // a second split changes nothing
    }
    EXPECT_EQ(top_level_classes(), c.top_after);
    if (shell) {
        EXPECT_EQ(child_classes(shell), c.progman_after);
        // The split must keep the shell window itself: callers may hold its handle across the
        // message.
        EXPECT_EQ(GetShellWindow(), shell);
    }
}

// In "win10" the icon view leaves Progman, so its child list ends empty while two WorkerW appear
// above it. In "win11" the top level stays the same and Progman gains a child. "nosplit" expects
// equal lists before and after, although the message is sent. The last argument turns the row's
// name into the test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SimShellSplit,
    ::testing::Values(
        SplitCase{"win10", sim::Scenario::win10,
                  {u"Shell_TrayWnd", u"Progman"}, {u"SHELLDLL_DefView"},
                  {u"Shell_TrayWnd", u"WorkerW", u"WorkerW", u"Progman"}, {}},
        SplitCase{"win11", sim::Scenario::win11,
                  {u"Shell_TrayWnd", u"Progman"}, {u"SHELLDLL_DefView"},
                  {u"Shell_TrayWnd", u"Progman"}, {u"SHELLDLL_DefView", u"WorkerW"}},
        SplitCase{"nosplit", sim::Scenario::nosplit,
                  {u"Shell_TrayWnd", u"Progman"}, {u"SHELLDLL_DefView"},
                  {u"Shell_TrayWnd", u"Progman"}, {u"SHELLDLL_DefView"}},
        SplitCase{"noshell", sim::Scenario::noshell, {}, {}, {}, {}}),
    [](auto const& info) { return info.param.name; });

// Classic split: DefView moves into the first WorkerW, the empty one lies directly below it.
TEST(SimShell, ClassicSplitMovesTheIconView) {
    SimDesktop desk(sim::Scenario::win10());
    auto before = desk.shell();
    send_split(before.progman);
    // A second snapshot is needed because the first holds the handles from before the split.
    auto after = desk.shell();
    ASSERT_NE(after.icon_workerw, nullptr);
    EXPECT_EQ(GetAncestor(after.defview, GA_PARENT), after.icon_workerw);
    EXPECT_EQ(GetWindow(after.icon_workerw, GW_HWNDNEXT), after.wallpaper_workerw);
    EXPECT_EQ(GetWindow(after.wallpaper_workerw, GW_CHILD), nullptr);
    // The same handle on both sides shows that the icon view was re-parented, not destroyed and
    // created again.
    EXPECT_EQ(after.defview, before.defview);
    EXPECT_TRUE(IsWindowVisible(after.wallpaper_workerw));
    RECT r;
    GetWindowRect(after.wallpaper_workerw, &r);
    EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));
}

// Raised desktop: Progman carries WS_EX_NOREDIRECTIONBITMAP, the WorkerW is its last child.
TEST(SimShell, RaisedSplitCreatesAChildWorkerW) {
    SimDesktop desk(sim::Scenario::win11());
    auto s = desk.shell();
    EXPECT_TRUE(GetWindowLongPtrW(s.progman, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
    send_split(s.progman);
    s = desk.shell();
    ASSERT_NE(s.wallpaper_workerw, nullptr);
    // Being the next sibling below the icon view places the WorkerW behind the icons.
    EXPECT_EQ(GetWindow(s.defview, GW_HWNDNEXT), s.wallpaper_workerw);
    EXPECT_EQ(GetAncestor(s.wallpaper_workerw, GA_PARENT), s.progman);
    EXPECT_EQ(FindWindowExW(s.progman, nullptr, u"WorkerW", nullptr), s.wallpaper_workerw);
    EXPECT_EQ(FindWindowW(u"WorkerW", nullptr), nullptr);  // not a top-level window
}

// A hung shell refuses SMTO_ABORTIFHUNG at once and never splits; a slow one makes the first
// send time out and splits later.
TEST(SimShell, HungAndSlowShell) {
    {
        SimDesktop desk(sim::Scenario::win11().with_hung_shell());
        auto t0 = base::now_ms();
        send_split(GetShellWindow());
        // Had both sends waited out their timeouts, the clock would stand 2400 ms later.
        EXPECT_EQ(base::now_ms(), t0);
        EXPECT_EQ(desk.shell().wallpaper_workerw, nullptr);
        EXPECT_TRUE(sim::shell_messages().empty());
    }
    {
        SimDesktop desk(sim::Scenario::win11().with_split_delay(2000));
        auto t0 = base::now_ms();
        DWORD_PTR r = 0;
        // The split takes 2000 ms, longer than the 1200 ms this send may wait, so it fails with
        // the tree still unsplit.
        EXPECT_FALSE(SendMessageTimeoutW(GetShellWindow(), WM_SPAWN_WORKER, 0, 0, SMTO_ABORTIFHUNG, 1200, &r));
        EXPECT_EQ(base::now_ms(), t0 + 1200);
        EXPECT_EQ(desk.shell().wallpaper_workerw, nullptr);
        // The shell answers the next message once it is done.
        EXPECT_TRUE(SendMessageTimeoutW(GetShellWindow(), WM_SPAWN_WORKER, 0x0D, 1, SMTO_ABORTIFHUNG, 1200, &r));
        // The second send starts at 1200 ms and could wait until 2400; the shell is free at 2000,
        // so it returns after 800 ms.
        EXPECT_EQ(base::now_ms(), t0 + 2000);
        EXPECT_NE(desk.shell().wallpaper_workerw, nullptr);
        auto msgs = sim::shell_messages();
        // The message whose send timed out is still recorded. The size is asserted first because
        // the next line indexes the second entry.
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[1].wParam, 0x0Du);
    }
}

TEST(SimShell, ListViewAnswersSelectedCount) {
    SimDesktop desk(sim::Scenario::win10());
    sim::set_selected_icons(2);
    DWORD_PTR r = 0;
    ASSERT_TRUE(SendMessageTimeoutW(desk.shell().listview, LVM_GETSELECTEDCOUNT, 0, 0, SMTO_ABORTIFHUNG, 80, &r));
    EXPECT_EQ(r, 2u);
}

// The real program ends with the shell's thread still running: the process still exits cleanly.
TEST(SimShellDeathTest, ProcessExitsWithTheShellRunning) {
    EXPECT_EXIT(
        {
            sim::install(sim::Scenario::win10());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SimShell, DefaultDesktopFollowsTheEnvironment) {
    base::VirtualClock clock;
    base::set_clock(&clock);
    ::setenv("FINWHIRL_SIM_SCENARIO", "win10", 1);
    EXPECT_EQ(sim::install_default_desktop(), "win10");
    ::setenv("FINWHIRL_SIM_SCENARIO", "bogus", 1);
    // An unknown name falls back to the same scenario as an unset variable.
    EXPECT_EQ(sim::install_default_desktop(), "win11");
    ::unsetenv("FINWHIRL_SIM_SCENARIO");
    EXPECT_EQ(sim::install_default_desktop(), "win11");
    EXPECT_NE(GetShellWindow(), nullptr);
    sim::reset();
    EXPECT_EQ(GetShellWindow(), nullptr);
    // The clock is a local whose address was installed, so it is taken out before it goes out of
    // scope.
    base::set_clock(nullptr);
}

// RegisterWindowMessageW: one number per name in the registered range, whatever the case; an empty
// name fails.
TEST(SimMessageNames, OneNumberPerNameWhateverTheCase) {
    UINT const taskbar_created = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_GE(taskbar_created, 0xC000u);
    EXPECT_LE(taskbar_created, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarCREATED"), taskbar_created);
    EXPECT_NE(RegisterWindowMessageW(u"Finwhirl.Other"), taskbar_created);
    SetLastError(0xDEAD);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// start_shell after kill_shell: a window parented into the old shell dies with it; once the new
// taskbar is up, each remaining top-level window (not its child) is posted "TaskbarCreated". A
// shell without a taskbar announces nothing.
TEST(SimShellRestart, NewTaskbarIsAnnouncedToTopLevelWindows) {
    struct Row {
        char const* name;
        sim::Scenario scenario;
        bool announced;
    } const rows[] = {
        {"win11", sim::Scenario::win11(), true},
        {"win10", sim::Scenario::win10(), true},
        {"win11 without taskbar", sim::Scenario::win11().without_taskbar(), false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        SimDesktop desk(r.scenario);
        UINT const taskbar_created = RegisterWindowMessageW(u"TaskbarCreated");
        HWND top = fwtest::create_own_window(u"Finwhirl_Listener", RECT{0, 0, 10, 10}, WS_POPUP);
        HWND child = CreateWindowExW(0, u"Finwhirl_Child", u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top, nullptr);
        HWND in_shell = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(SetParent(in_shell, desk.shell().progman), nullptr);
        sim::kill_shell();
        EXPECT_FALSE(IsWindow(in_shell));
        sim::start_shell();
        EXPECT_EQ(desk.shell().tray != nullptr, r.announced);
        // Everything posted to this thread up to a marker of its own.
        PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
        using Posted = std::vector<std::pair<HWND, UINT>>;
        Posted got;
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != WM_APP) got.emplace_back(m.hwnd, m.message);
        Posted const expected = r.announced ? Posted{{top, taskbar_created}} : Posted{};
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
