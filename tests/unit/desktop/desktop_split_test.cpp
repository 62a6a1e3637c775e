// Desktop split, host choice and re-parenting on each simulated desktop: the split text, the
// host chosen, the Z slot and rectangle after the re-pave, and the log lines.

#include "src/desktop/desktop_split.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "support/scenario.h"
#include "support/desk_log.h"

namespace {

using namespace win;
using desktest::contains;
using desktest::first_with_prefix;
using fwtest::SimDesktop;

// The temporary home must exist before the first log line settles the log directory, or the
// lines would go to the real user's Documents.
class TempHomeFirst : public ::testing::Environment {
public:
    void SetUp() override { desktest::home(); }
};
[[maybe_unused]] auto* const s_home_first = ::testing::AddGlobalTestEnvironment(new TempHomeFirst);

std::string hex(HWND h) { return "0x" + desktop::hwnd_hex(h); }

// The pond window as the framework creates it: a frameless popup of this process.
HWND make_pond() {
    return fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 800, 600}, WS_POPUP);
}

HWND add_child(HWND parent, RECT r, std::u16string cls = u"Overlay", LONG_PTR style = WS_CHILD | WS_VISIBLE) {
    sim::WindowDesc desc;
    desc.class_name = std::move(cls);
    desc.rect = r;
    desc.parent = parent;
    desc.style = style;
    return sim::add_window(desc);
}

enum class Host { WallpaperWorkerW, Progman, None };
enum class Anchor { DefView, Bottom };

struct AttachCase {
    std::string name;
    sim::Scenario (*make)();
    std::string split_prefix;  // the start of split()'s text
    Host host;
    std::string find_host_prefix;
    Anchor anchor;
    bool parent_bad;
};

class AttachOnScenario : public ::testing::TestWithParam<AttachCase> {};

// split, attach_valid, repave and parent_bad in the order the attach thread runs them.
TEST_P(AttachOnScenario, HostSlotAndLines) {
    auto const& c = GetParam();
    SimDesktop desk(c.make());
    HWND pond = make_pond();
    auto mark = desktest::log_mark();

    std::string text = desktop::split();
    EXPECT_EQ(text.rfind(c.split_prefix, 0), 0u) << text;
    auto s = desk.shell();
    HWND expected_host = c.host == Host::WallpaperWorkerW ? s.wallpaper_workerw
                         : c.host == Host::Progman        ? s.progman
                                                          : nullptr;
    bool ok = desktop::attach_valid(pond);
    EXPECT_EQ(ok, c.host != Host::None);
    if (expected_host) {
        EXPECT_EQ(GetAncestor(pond, GA_PARENT), expected_host);
    }
    desktop::repave(pond);

    RECT r;
    ASSERT_TRUE(GetWindowRect(pond, &r));
    EXPECT_EQ(r, desktop::paved_rect(1920, 1080));
    EXPECT_TRUE(IsWindowVisible(pond));
    EXPECT_FALSE(desktop::size_bad(pond));
    EXPECT_EQ(desktop::parent_bad(pond), c.parent_bad);
    if (c.anchor == Anchor::DefView) {
        EXPECT_EQ(GetWindow(s.defview, GW_HWNDNEXT), pond);
    } else if (expected_host) {
        EXPECT_EQ(GetWindow(pond, GW_HWNDNEXT), nullptr);  // the bottom of its siblings
    }

    auto lines = desktest::log_since(mark);
    EXPECT_NE(first_with_prefix(lines, c.find_host_prefix), "") << c.find_host_prefix;
    std::string attach = first_with_prefix(lines, "attach_valid: hwnd=" + hex(pond));
    if (expected_host) {
        EXPECT_EQ(attach, "attach_valid: hwnd=" + hex(pond) + " → host=" + hex(expected_host) + " class=" +
                              desktop::window_class_name(expected_host) + " vis=true rect=" +
                              desktop::format_rect(desktop::window_rect(expected_host)) + " ok=true");
    } else {
        EXPECT_EQ(attach, "attach_valid: hwnd=" + hex(pond) + " → 找不到合法宿主 → false");
    }
    std::string anchor = c.anchor == Anchor::DefView ? hex(s.defview) + "(SHELLDLL_DefView)" : "0x1(HWND_BOTTOM!)";
    EXPECT_EQ(first_with_prefix(lines, "repave: "), "repave: hwnd=" + hex(pond) + " screen=1920x1080 anchor=" + anchor +
                                                         " ours=Finwhirl_WebView rect=" + desktop::format_rect(r));
    DestroyWindow(pond);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, AttachOnScenario,
    ::testing::Values(
        // The classic split leaves no WorkerW inside Progman: the looks give up, and the host is
        // the empty top-level WorkerW, which holds no icon view to sit below.
        AttachCase{"win10", sim::Scenario::win10, "split: ⚠ 发过 0x052C", Host::WallpaperWorkerW,
                   "find_host: best=0x", Anchor::Bottom, false},
        AttachCase{"win11", sim::Scenario::win11, "split: 🔧 已发 0x052C → Progman 下新生全屏 WorkerW 0x",
                   Host::Progman, "find_host: best=none → fallback=0x", Anchor::DefView, false},
        AttachCase{"nosplit", sim::Scenario::nosplit, "split: ⚠ 发过 0x052C", Host::Progman,
                   "find_host: best=none → fallback=0x", Anchor::DefView, false},
        AttachCase{"noshell", sim::Scenario::noshell, "split: 拿不到 Progman → 跳过", Host::None,
                   "find_host: NO host at all (best=0 fallback=0)", Anchor::Bottom, true}),
    [](auto const& info) { return info.param.name; });

TEST(Split, AlreadySplitSendsNothing) {
    SimDesktop desk(sim::Scenario::win11().already_split());
    std::string text = desktop::split();
    EXPECT_EQ(text, "split: 桌面层已分裂（Progman 下有全屏 WorkerW " + hex(desk.shell().wallpaper_workerw) +
                        "）→ 不发 0x052C");
    EXPECT_TRUE(sim::shell_messages().empty());
}

TEST(Split, SendsBothMessagesInOrder) {
    SimDesktop desk(sim::Scenario::win11());
    desktop::split();
    auto msgs = sim::shell_messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, WM_SPAWN_WORKER);
    EXPECT_EQ(msgs[0].wParam, 0u);
    EXPECT_EQ(msgs[0].lParam, 0);
    EXPECT_EQ(msgs[1].wParam, 0x0Du);
    EXPECT_EQ(msgs[1].lParam, 1);
    EXPECT_EQ(msgs[0].hwnd, GetShellWindow());
}

TEST(Split, NoShellSendsNothingAndTakesNoTime) {
    SimDesktop desk(sim::Scenario::noshell());
    auto t0 = base::now_ms();
    EXPECT_EQ(desktop::split(), "split: 拿不到 Progman → 跳过");
    EXPECT_EQ(base::now_ms(), t0);
}

// The shell's speed against the two 1200 ms sends and the fifteen looks 100 ms apart.
TEST(Split, HungAndSlowShells) {
    struct Row {
        char const* name;
        sim::Scenario scenario;
        bool found;
        std::uint64_t elapsed_ms;
    } const rows[] = {
        // Both sends fail at once; fifteen looks with a sleep after each.
        {"hung", sim::Scenario::win11().with_hung_shell(), false, 1500},
        // The first send times out at 1200; the second is answered when the split is done.
        {"2 s split", sim::Scenario::win11().with_split_delay(2000), true, 2000},
        // Both sends time out (2400); the WorkerW appears during the sixth sleep.
        {"2.95 s split", sim::Scenario::win11().with_split_delay(2950), true, 3000},
        // Slower than every look: 2400 + 1500 ms.
        {"4 s split", sim::Scenario::win11().with_split_delay(4000), false, 3900},
        {"ignored", sim::Scenario::nosplit(), false, 1500},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        SimDesktop desk(r.scenario);
        auto t0 = base::now_ms();
        std::string text = desktop::split();
        EXPECT_EQ(contains(text, "🔧 已发 0x052C"), r.found) << text;
        EXPECT_EQ(contains(text, "⚠ 发过 0x052C 但仍未见全屏 WorkerW 子级"), !r.found) << text;
        EXPECT_EQ(base::now_ms() - t0, r.elapsed_ms);
    }
}

TEST(AttachValid, NullHandle) {
    SimDesktop desk(sim::Scenario::win11());
    auto mark = desktest::log_mark();
    EXPECT_FALSE(desktop::attach_valid(nullptr));
    EXPECT_EQ(desktest::log_since(mark), std::vector<std::string>{"attach_valid: hwnd=0（窗口还没建好）→ false"});
}

// The host search: the last qualifying top-level WorkerW wins; without one the last Progman.
TEST(AttachValid, HostSearchOrder) {
    SimDesktop desk(sim::Scenario::win11());
    HWND pond = make_pond();
    sim::WindowDesc desc;
    desc.class_name = u"WorkerW";
    desc.style = WS_POPUP | WS_VISIBLE;
    desc.rect = RECT{0, 0, 1727, 1080};  // 89.9 % wide: neither host nor healthy parent
    desc.bottom = true;
    HWND narrow = sim::add_window(desc);
    ASSERT_TRUE(desktop::attach_valid(pond));
    EXPECT_EQ(GetAncestor(pond, GA_PARENT), desk.shell().progman);

    // A second "Progman" enumerated after the shell's replaces it as the fallback.
    desc.class_name = u"Progman";
    desc.rect = RECT{0, 0, 100, 100};
    HWND second = sim::add_window(desc);
    ASSERT_TRUE(desktop::attach_valid(pond));
    EXPECT_EQ(GetAncestor(pond, GA_PARENT), second);

    SetParent(pond, narrow);
    EXPECT_TRUE(desktop::parent_bad(pond));

    desc.class_name = u"WorkerW";
    desc.rect = RECT{0, 0, 1920, 1080};
    desc.bottom = false;
    HWND upper = sim::add_window(desc);
    desc.bottom = true;
    HWND lower = sim::add_window(desc);
    ASSERT_TRUE(desktop::attach_valid(pond));
    EXPECT_EQ(GetAncestor(pond, GA_PARENT), lower);
    EXPECT_NE(lower, upper);
    DestroyWindow(pond);
}

// An overlay of at least 40 x 16 inside Progman's WorkerW makes that WorkerW the host.
TEST(AttachValid, OverlayHost) {
    struct Row {
        RECT overlay;
        bool is_host;
    } const rows[] = {
        {{100, 100, 140, 116}, true},
        {{100, 100, 139, 116}, false},
        {{100, 100, 140, 115}, false},
        {{0, 0, 1728, 540}, true},    // 90 % wide but half high: still an overlay
        {{0, 0, 1728, 972}, false},   // 90 % of both axes: not an overlay
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(desktop::format_rect(r.overlay));
        SimDesktop desk(sim::Scenario::win11().already_split());
        HWND worker = desk.shell().wallpaper_workerw;
        add_child(worker, r.overlay);
        EXPECT_EQ(desktop::overlay_host(), r.is_host ? worker : nullptr);
        HWND pond = make_pond();
        auto mark = desktest::log_mark();
        ASSERT_TRUE(desktop::attach_valid(pond));
        EXPECT_EQ(GetAncestor(pond, GA_PARENT), r.is_host ? worker : desk.shell().progman);
        auto lines = desktest::log_since(mark);
        EXPECT_EQ(first_with_prefix(lines, "attach_valid: 检测到桌面浮层") != "", r.is_host);
        DestroyWindow(pond);
    }
}

TEST(AttachValid, SetParentFailureIsReported) {
    SimDesktop desk(sim::Scenario::win11());
    HWND pond = make_pond();
    sim::set_setparent_fails(true);
    auto mark = desktest::log_mark();
    EXPECT_FALSE(desktop::attach_valid(pond));
    auto line = first_with_prefix(desktest::log_since(mark), "attach_valid: hwnd=");
    EXPECT_TRUE(contains(line, " ok=false")) << line;
    EXPECT_EQ(GetAncestor(pond, GA_PARENT), GetDesktopWindow());
    DestroyWindow(pond);
}

// repave logs only when its line changes.
TEST(Repave, RepeatsWriteNothing) {
    SimDesktop desk(sim::Scenario::win11());
    HWND pond = make_pond();
    ASSERT_TRUE(desktop::attach_valid(pond));
    desktop::repave(pond);
    auto mark = desktest::log_mark();
    desktop::repave(pond);
    EXPECT_EQ(desktest::count_prefix(desktest::log_since(mark), "repave: "), 0u);
    SetWindowPos(pond, nullptr, 20, 0, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(desktop::size_bad(pond));
    desktop::repave(pond);
    // Back in the same place: the line equals the last one written.
    EXPECT_EQ(desktest::count_prefix(desktest::log_since(mark), "repave: "), 0u);
    EXPECT_FALSE(desktop::size_bad(pond));
    desktop::repave(nullptr);
    EXPECT_EQ(desktest::count_prefix(desktest::log_since(mark), "repave: "), 0u);
    DestroyWindow(pond);
}

// With a monitor left of the primary the desktop windows start at the virtual screen's corner;
// the pond still lands on the primary screen, in place.
TEST(Repave, MonitorLeftOfThePrimary) {
    for (auto make : {sim::Scenario::win10, sim::Scenario::win11}) {
        SimDesktop desk(make().with_monitor_left(1280, 1024));
        HWND pond = make_pond();
        desktop::split();
        ASSERT_TRUE(desktop::attach_valid(pond));
        desktop::repave(pond);
        RECT host;
        GetWindowRect(GetAncestor(pond, GA_PARENT), &host);
        EXPECT_EQ(host.left, -1280);
        RECT r;
        ASSERT_TRUE(GetWindowRect(pond, &r));
        EXPECT_EQ(r, (RECT{-8, -8, 1928, 1088}));
        EXPECT_FALSE(desktop::size_bad(pond));
        DestroyWindow(pond);
    }
}

// parent_bad: the parent must be a visible, near-full-screen WorkerW or Progman.
TEST(ParentBad, Rules) {
    SimDesktop desk(sim::Scenario::win11().already_split());
    HWND pond = make_pond();
    EXPECT_FALSE(desktop::parent_bad(nullptr));
    EXPECT_TRUE(desktop::parent_bad(pond));  // top-level: its parent is the desktop window
    HWND worker = desk.shell().wallpaper_workerw;
    SetParent(pond, worker);
    EXPECT_FALSE(desktop::parent_bad(pond));
    ShowWindow(worker, SW_HIDE);
    EXPECT_TRUE(desktop::parent_bad(pond));
    ShowWindow(worker, SW_SHOWNA);
    sim::set_rect_fails(worker, true);
    EXPECT_TRUE(desktop::parent_bad(pond));
    sim::set_rect_fails(worker, false);
    HWND other = add_child(desk.shell().progman, RECT{0, 0, 1920, 1080}, u"Other");
    SetParent(pond, other);
    EXPECT_TRUE(desktop::parent_bad(pond));
    DestroyWindow(pond);
}

}  // namespace
