// The wallpaper attach thread over the framework and the simulated desktop: where the pond window
// ends up per desktop layout, the show gate, the pave loop and the log lines of each step.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/base/thread.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/first_frame.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/self_check.h"
#include "src/desktop/wallpaper_attach.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::first_with_prefix;
using desktest::log_entries_since;
using desktest::log_mark;
using desktest::log_since;

// A cap on the wait for the show-desktop worker that the attach thread starts at its end.
constexpr std::uint64_t after_attach_ms = 2000;

struct Run {
    std::vector<std::string> lines;
    std::vector<fwtest::LogEntry> entries;
    win::HWND pond = nullptr;
    win::HWND parent = nullptr;
    win::HWND below = nullptr;  // GW_HWNDNEXT of the icon view, when there is one
    std::optional<win::RECT> rect;
    win::COLORREF centre = 0;  // the screen's centre once the thread is done
};

Run attach_on(AppHarness& h, std::function<void(win::HWND)> before = {}) {
    common::FIRST_FRAME_READY = false;
    desktop::WALLPAPER_HWND = nullptr;
    Run r;
    auto mark = log_mark();
    h.run([&](webview::App& app) {
        r.pond = h.pond();
        if (before) before(r.pond);
        desktop::wallpaper_attach_thread(app.lease(), "main");
        desktest::wait_virtual([&] { return desktest::show_desktop_runs_ended(log_since(mark)) > 0; }, 10,
                               after_attach_ms);
        r.parent = win::GetAncestor(r.pond, win::GA_PARENT);
        if (auto dv = win::sim::shell().defview) r.below = win::GetWindow(dv, win::GW_HWNDNEXT);
        r.rect = desktop::window_rect(r.pond);
        r.centre = desktop::sample_screen().points[4];
    });
    r.entries = log_entries_since(mark);
    r.lines = log_since(mark);
    return r;
}

// Per desktop layout: the host chosen, the Z slot, the rectangle and the key lines.
enum class Host { Progman, WallpaperWorkerW, None };

struct LayoutCase {
    std::string name;
    win::sim::Scenario (*scenario)();
    char const* split_line;
    Host host;
    bool below_icons;  // directly below the icon view in Z order
    bool parent_bad;
};
void PrintTo(LayoutCase const& c, std::ostream* os) { *os << c.name; }

class AttachLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AttachLayout, PavesThePondBehindTheIcons) {
    auto const& c = GetParam();
    AppHarness h(c.scenario());
    auto r = attach_on(h);
    auto shell = win::sim::shell();

    bool const attached = c.host != Host::None;
    win::HWND const expected_parent = c.host == Host::Progman            ? shell.progman
                                      : c.host == Host::WallpaperWorkerW ? shell.wallpaper_workerw
                                                                         : win::GetDesktopWindow();
    ASSERT_NE(expected_parent, nullptr);
    EXPECT_EQ(r.parent, expected_parent);
    EXPECT_EQ(r.below == r.pond, c.below_icons);
    EXPECT_EQ(r.rect, (win::RECT{-8, -8, 1928, 1088}));
    EXPECT_EQ(desktop::WALLPAPER_HWND.load(), r.pond);

    std::string const hex = desktop::hwnd_hex(r.pond);
    std::vector<std::string> const in_order = {
        "wp: 挂载线程启动（600ms 后开始）",
        std::string("wp: ") + c.split_line,
        "wp: 挂载前屏幕基准 [screen:",
        "wp: attach_valid=" + std::string(attached ? "true" : "false") + " hwnd=0x" + hex,
        "wp: pave tries=0 size_bad=false rect=Some((-8, -8, 1928, 1088))",
        "wp: show gate waited=3000ms ready=false",
        "wp: show() → Ok(())",
        "wp: mounted hwnd=0x" + hex + " class=Finwhirl_WebView size_bad=false parent_bad=" +
            (c.parent_bad ? "true" : "false") + " rect=Some((-8, -8, 1928, 1088))",
        "selfcheck: 最终 painted_on_screen=true rect=Some((-8, -8, 1928, 1088))",
        "wp: final hwnd=0x" + hex + " parent_bad=" + (c.parent_bad ? "true" : "false") +
            " size_bad=false rect=Some((-8, -8, 1928, 1088))",
        "ident: hwnd=0x" + hex + " rect=Some((-8, -8, 1928, 1088)) vis=1 iconic=0 GA_PARENT=0x" +
            desktop::hwnd_hex(r.parent) + "(",
        "show_desktop_if_idle: idle",
        "show_desktop[idle]: 桌面上已无外来窗口",
    };
    std::size_t at = 0;
    for (auto const& want : in_order) {
        while (at < r.lines.size() && r.lines[at].rfind(want, 0) != 0) ++at;
        ASSERT_LT(at, r.lines.size()) << "missing, or out of order: " << want << "\n"
                                      << ::testing::PrintToString(r.lines);
    }
    EXPECT_EQ(count_prefix(r.lines, "wp: after Win+D repave"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AttachLayout,
    ::testing::Values(LayoutCase{"win11", win::sim::Scenario::win11,
                                 "split: 🔧 已发 0x052C → Progman 下新生全屏 WorkerW 0x", Host::Progman, true, false},
                      LayoutCase{"win10", win::sim::Scenario::win10,
                                 "split: ⚠ 发过 0x052C 但仍未见全屏 WorkerW 子级（该 Windows 版本的分裂形态可能不同）",
                                 Host::WallpaperWorkerW, false, false},
                      LayoutCase{"nosplit", win::sim::Scenario::nosplit,
                                 "split: ⚠ 发过 0x052C 但仍未见全屏 WorkerW 子级（该 Windows 版本的分裂形态可能不同）",
                                 Host::Progman, true, false},
                      LayoutCase{"noshell", win::sim::Scenario::noshell, "split: 拿不到 Progman → 跳过", Host::None,
                                 false, true}),
    [](auto const& info) { return info.param.name; });

// The self-check's proof rests on the page's pixels: the browser-less engine's stand-in picture
// reaches the screen behind the icons (its middle at the screen's centre, scaled to the window),
// while a page that never draws a frame leaves the screen as it was and the check fails.
TEST(AttachProof, RestsOnThePagesPixels) {
    struct Row {
        char const* name;
        bool draws;
        char const* conclusion;
        char const* final_line;
    } const rows[] = {
        {"drawing page", true, "selfcheck: ✅ 结论=初挂即上屏", "selfcheck: 最终 painted_on_screen=true"},
        {"page that never draws", false, "selfcheck: ⛔ 结论=全部策略均未让画面出现",
         "selfcheck: 最终 painted_on_screen=false"},
    };
    auto const stand_in = webview::HeadlessEngine::stand_in_frame();
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        AppHarness h(win::sim::Scenario::win11());
        if (!row.draws) dynamic_cast<webview::HeadlessEngine&>(h.app->engine()).set_page_frame("main", std::nullopt);
        auto r = attach_on(h);
        EXPECT_EQ(count_prefix(r.lines, row.conclusion), 1u) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(count_prefix(r.lines, row.final_line), 1u);
        // The screen centre (960, 540) is the window's (968, 548) of 1936 x 1096: the picture's (8, 4).
        std::uint8_t const* middle = &stand_in.rgba[(4 * 16 + 8) * 4];
        EXPECT_EQ(r.centre, row.draws ? win::RGB(middle[0], middle[1], middle[2]) : win::RGB(20, 60, 110));
    }
}

// The show gate: the window is shown once the page has drawn its first frame, at most 3 s on.
TEST(AttachShowGate, ReportedBeforeTheGateShowsAtOnce) {
    AppHarness h(win::sim::Scenario::win11());
    auto r = attach_on(h, [](win::HWND) { common::FIRST_FRAME_READY = true; });
    EXPECT_EQ(count_prefix(r.lines, "wp: show gate waited=0ms ready=true"), 1u) << ::testing::PrintToString(r.lines);
}

TEST(AttachShowGate, ReportedDuringTheGateEndsItAtTheNextPoll) {
    AppHarness h(win::sim::Scenario::win11());
    auto r = attach_on(h, [&](win::HWND) {
        // The page reports a second after the window's handle is published (before the pave).
        base::start_thread("page", 0, [] {
            while (!desktop::WALLPAPER_HWND.load()) base::sleep_ms(50);
            base::sleep_ms(1000);
            common::log_host("test: first frame drawn");
            common::FIRST_FRAME_READY = true;
        });
    });
    auto find = [&](std::string const& prefix) -> fwtest::LogEntry const* {
        for (auto const& e : r.entries)
            if (e.text.rfind(prefix, 0) == 0) return &e;
        return nullptr;
    };
    auto const* pave = find("wp: pave tries=");
    auto const* report = find("test: first frame drawn");
    auto const* gate = find("wp: show gate waited=");
    ASSERT_TRUE(pave && report && gate);
    std::uint64_t waited = desktest::entry_ms(*gate) - desktest::entry_ms(*pave);
    EXPECT_EQ(gate->text, "wp: show gate waited=" + std::to_string(waited) + "ms ready=true");
    EXPECT_EQ(waited % 20, 0u);
    EXPECT_GT(waited, 0u);
    // The gate noticed the report at its first poll after it.
    EXPECT_LE(desktest::entry_ms(*report), desktest::entry_ms(*gate));
    EXPECT_GT(desktest::entry_ms(*report) + 20, desktest::entry_ms(*gate));
}

// A window whose rectangle cannot be read never counts as in place: 27 re-paves 150 ms apart.
TEST(AttachPave, GivesUpAfter27Repaves) {
    AppHarness h(win::sim::Scenario::win11());
    auto r = attach_on(h, [](win::HWND pond) { win::sim::set_rect_fails(pond, true); });
    fwtest::LogEntry const* attach = nullptr;
    fwtest::LogEntry const* pave = nullptr;
    for (auto const& e : r.entries) {
        if (e.text.rfind("wp: attach_valid=", 0) == 0) attach = &e;
        if (e.text.rfind("wp: pave tries=", 0) == 0) pave = &e;
    }
    ASSERT_TRUE(attach && pave);
    EXPECT_EQ(pave->text, "wp: pave tries=27 size_bad=true rect=None");
    EXPECT_EQ(desktest::entry_ms(*pave) - desktest::entry_ms(*attach), 27u * 150u);
    EXPECT_EQ(count_prefix(r.lines, "wp: final hwnd=0x" + desktop::hwnd_hex(r.pond) +
                                        " parent_bad=false size_bad=true rect=None"),
              1u);
}

// The screen changes size while Win+D is handled (a program that had changed the resolution is
// minimised): 400 ms after the desktop show the thread finds the pond out of place and repaves it
// to the new screen, once.
TEST(AttachAfterShowDesktop, RepavesAWindowThatIsOutOfPlace) {
    AppHarness h(win::sim::Scenario::win11());
    auto attached = std::make_shared<std::atomic<bool>>(false);
    auto r = attach_on(h, [attached](win::HWND) {
        win::sim::add_window({});  // a program window over the desktop, so Win+D is pressed
        base::start_thread("resolution", 0, [attached] {
            bool const pressed =
                desktest::wait_virtual([&] { return *attached || win::sim::desktop_shown(); }, 10, 30'000);
            if (pressed && !*attached)
                win::sim::set_monitors({win::sim::Monitor{{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 96, true}});
        });
    });
    *attached = true;
    auto const send = std::find(r.lines.begin(), r.lines.end(), "show_desktop: send Win+D");
    auto const repaved =
        std::find(r.lines.begin(), r.lines.end(), "wp: after Win+D repave rect=Some((-8, -8, 2568, 1448))");
    ASSERT_NE(send, r.lines.end()) << ::testing::PrintToString(r.lines);
    ASSERT_NE(repaved, r.lines.end()) << ::testing::PrintToString(r.lines);
    EXPECT_LT(send, repaved);
    EXPECT_EQ(count_prefix(r.lines, "wp: after Win+D repave"), 1u);
    EXPECT_EQ(r.rect, (win::RECT{-8, -8, 2568, 1448}));
}

// The window goes away while the thread waits after the split: without a native handle the
// sequence still runs through the framework's requests, but no self-check and no final check.
TEST(AttachNoHandle, ContinuesWithoutSelfCheck) {
    webview::WindowConfig other;  // keeps the loop running once "main" is gone
    other.label = "other";
    other.url = "index.html";
    AppHarness h(win::sim::Scenario::win11(), desktest::context_with({desktest::pond_window_config(), other}));
    common::FIRST_FRAME_READY = false;
    desktop::WALLPAPER_HWND = reinterpret_cast<win::HWND>(1);  // must be overwritten with 0
    auto mark = log_mark();
    h.run([mark](webview::App& app) {
        // The thread waits 300 ms after its split line before it asks for the handle.
        base::start_thread("closer", 0, [&app, mark] {
            desktest::wait_virtual([&] { return count_prefix(log_since(mark), "wp: split: ") > 0; }, 10, 10'000);
            (void)app.get_window("main")->close();
        });
        desktop::wallpaper_attach_thread(app.lease(), "main");
    });
    auto lines = log_since(mark);
    std::vector<std::string> const in_order = {
        "attach_valid: hwnd=0（窗口还没建好）→ false",
        "wp: attach_valid=false hwnd=0x0",
        "wp: pave tries=0 size_bad=true rect=None",
        "wp: show gate waited=3000ms ready=false",
        "wp: show() → Err(",
        "wp: mounted hwnd=0x0 class=? size_bad=true parent_bad=false rect=None",
    };
    std::size_t at = 0;
    for (auto const& want : in_order) {
        while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "missing, or out of order: " << want << "\n" << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(desktop::WALLPAPER_HWND.load(), nullptr);
    EXPECT_EQ(count_prefix(lines, "selfcheck"), 0u);
    EXPECT_EQ(count_prefix(lines, "wp: final"), 0u);
}

// The application going away ends the thread at its next step, and waits for it.
TEST(AttachLease, EndsWhenTheApplicationGoesAway) {
    auto mark = log_mark();
    {
        AppHarness h(win::sim::Scenario::win11());
        h.run([mark](webview::App& app) {
            base::start_thread("wp_attach", 0,
                               [lease = app.lease()] { desktop::wallpaper_attach_thread(lease, "main"); });
            desktest::wait_virtual([&] { return count_prefix(log_since(mark), "wp: split: ") > 0; }, 10, 10'000);
        });
    }
    auto lines = log_since(mark);
    EXPECT_EQ(count_prefix(lines, "wp: split: "), 1u);
    EXPECT_EQ(count_prefix(lines, "wp: 挂载前屏幕基准"), 0u) << ::testing::PrintToString(lines);
}

// Without a window for the label the thread ends after its first line.
TEST(AttachNoWindow, EndsSilently) {
    AppHarness h(win::sim::Scenario::win11(), desktest::context_with({}));
    auto mark = log_mark();
    h.run([](webview::App& app) { desktop::wallpaper_attach_thread(app.lease(), "main"); });
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"wp: 挂载线程启动（600ms 后开始）"}));
}

}  // namespace
