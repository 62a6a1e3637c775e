// The settings window: its size from the primary monitor, its page address, and focus-and-switch
// when it is already open.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/webview/engine.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/shell/settings_window.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::log_mark;
using desktest::log_since;

// The expected sizes follow one rule: the width is the logical screen less 48 and the height less
// 72, with floors of 320 and 360. From a logical width of 760 up, the size is also capped at
// 680x720. So 1366x768 gives 680x696, while 759x799 loses the caps and gives 711x727, larger than
// the 680x720 of the wider 760x800. On 600x400 the height would be 328 and is raised to 360, and a
// 0x0 screen still gets 320x360.
TEST(SettingsWindowSize, FollowsTheLogicalScreen) {
    struct Row {
        double lw, lh;
        double w, h;
    } const rows[] = {
        {1920, 1080, 680, 720}, {1366, 768, 680, 696}, {1280, 720, 680, 648}, {800, 600, 680, 528},
        {760, 800, 680, 720},   {759, 799, 711, 727},  {759, 790, 711, 718},  {729, 432, 681, 360},
        {600, 400, 552, 360},   {320, 240, 320, 360},  {0, 0, 320, 360},
    };
    for (auto const& r : rows) {
        auto s = shell::settings_window_size({r.lw, r.lh, 1.0});
        EXPECT_EQ(s.width, r.w) << r.lw << "x" << r.lh;
        EXPECT_EQ(s.height, r.h) << r.lw << "x" << r.lh;
    }
}

// Physical pixels are divided by the scale first, and the size rule then works on the unrounded
// quotient: 768 / 1.25 = 614.4, less 72 is 542.4. A scale of 0.4 or NaN counts as 0.5, so 300
// physical pixels become 600 logical ones and the result stays finite.
TEST(SettingsWindowSize, DividesByTheScaleWithAFloorOfOneHalf) {
    struct Row {
        char const* name;
        double pw, ph, scale;
        double s, lw, lh, w, h;
    } const rows[] = {
        {"2560x1440 at 2", 2560, 1440, 2.0, 2.0, 1280, 720, 680, 648},
        {"1920x1080 at 1.5", 1920, 1080, 1.5, 1.5, 1280, 720, 680, 648},
        {"1366x768 at 1.25", 1366, 768, 1.25, 1.25, 1092.8, 614.4, 680, 542.4},
        {"below one half", 300, 300, 0.4, 0.5, 600, 600, 552, 528},
        {"not a number", 300, 300, std::nan(""), 0.5, 600, 600, 552, 528},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = shell::settings_window_size({r.pw, r.ph, r.scale});
        EXPECT_EQ(s.scale, r.s);
        EXPECT_DOUBLE_EQ(s.logical_width, r.lw);
        EXPECT_DOUBLE_EQ(s.logical_height, r.lh);
        EXPECT_DOUBLE_EQ(s.width, r.w);
        EXPECT_DOUBLE_EQ(s.height, r.h);
    }
}

// Letters, digits and "-", ".", "_", "~" pass unchanged; other bytes become upper-case %XX. The
// non-ASCII row is encoded byte by byte from its UTF-8 form, three escapes per character. A "%" is
// itself encoded, so "%41" becomes "%2541" and decodes back to the same three characters instead
// of "A".
TEST(SettingsWindowUrl, PercentEncodesTheViewName) {
    struct Row {
        char const* view;
        char const* url;
    } const rows[] = {
        {"about", "settings.html?view=about"},
        {"settings", "settings.html?view=settings"},
        {"", "settings.html?view="},
        {"a&debug=1", "settings.html?view=a%26debug%3D1"},
        {"about#top", "settings.html?view=about%23top"},
        {"a b/c?d", "settings.html?view=a%20b%2Fc%3Fd"},
        {"x-y.z_~", "settings.html?view=x-y.z_~"},
        {"设置", "settings.html?view=%E8%AE%BE%E7%BD%AE"},
        {"%41", "settings.html?view=%2541"},
    };
    for (auto const& r : rows) EXPECT_EQ(shell::settings_url(r.view), r.url) << r.view;
}

std::string settings_page_url(webview::App& app) {
    // The reference form of dynamic_cast throws std::bad_cast if the application runs on an engine
    // other than the headless one, so a wrong set-up cannot pass as an empty address.
    return dynamic_cast<webview::HeadlessEngine&>(app.engine()).page_url("settings");
}

// Opens the settings window on `view` from the loop and waits until its creating thread is done.
std::vector<std::string> open_and_wait(webview::App& app, std::string const& view, std::size_t creations = 1) {
    // The mark is taken before the request, so the result holds this request's lines and none from
    // earlier openings in the same log.
    auto mark = log_mark();
    desktest::on_loop(app, [&] { shell::open_settings(app, view); });
    std::vector<std::string> lines;
    auto done = [&] {
        lines = log_since(mark);
        // A warning line ends the wait as well as a success line, so a failed creation returns its
        // lines at once and the caller's checks show what happened. A request that finds the
        // window open writes neither, and would wait until the cap; the tests of that case call
        // open_settings directly.
        return count_prefix(lines, "settings: 创建成功") + count_prefix(lines, "settings: ⚠") >= creations;
    };
    // A timeout is recorded as a failure but does not stop the test: the caller still receives the
    // lines seen at the last poll and must check their number before indexing.
    EXPECT_TRUE(desktest::wait_virtual(done, 10, 10'000));
    return lines;
}

// The lines of one creation on a primary monitor of the scenario, and the window it made.
struct Creation {
    std::vector<std::string> lines;
    std::string url;
};

// The logged screen and window sizes are logical and rounded for display, while the inner and
// outer sizes are physical. At 192 DPI the scale is 192 / 96 = 2, so 680x648 becomes 1360x1296
// inside, and the frame, which does not scale, brings it to 1374x1333. Without a DPI the scale
// falls back to 1; without a monitor the default 680x720 is used.
TEST(SettingsWindow, IsSizedFromThePrimaryMonitor) {
    struct Row {
        char const* name;
        int cx, cy;
        win::UINT dpi;
        bool info_fails, dpi_fails;
        char const* size_line;
        char const* created_line;
    } const rows[] = {
        // The window is framed (a fixed border and a title bar): its outer size is its inner one
        // and 14 x 37 pixels of frame.
        {"1920x1080", 1920, 1080, 96, false, false, "settings: 屏幕逻辑=1920x1080 scale=1 → 窗口=680x720",
         "settings: 创建成功 inner=Some((680, 720)) outer=Some((694, 757))"},
        {"1366x768", 1366, 768, 96, false, false, "settings: 屏幕逻辑=1366x768 scale=1 → 窗口=680x696",
         "settings: 创建成功 inner=Some((680, 696)) outer=Some((694, 733))"},
        {"2560x1440 at 200%", 2560, 1440, 192, false, false, "settings: 屏幕逻辑=1280x720 scale=2 → 窗口=680x648",
         "settings: 创建成功 inner=Some((1360, 1296)) outer=Some((1374, 1333))"},
        {"1920x1080 at 150%", 1920, 1080, 144, false, false, "settings: 屏幕逻辑=1280x720 scale=1.5 → 窗口=680x648",
         "settings: 创建成功 inner=Some((1020, 972)) outer=Some((1034, 1009))"},
        {"1366x768 at 125%", 1366, 768, 120, false, false, "settings: 屏幕逻辑=1093x614 scale=1.25 → 窗口=680x542",
         "settings: 创建成功 inner=Some((850, 678)) outer=Some((864, 715))"},
        {"800x600", 800, 600, 96, false, false, "settings: 屏幕逻辑=800x600 scale=1 → 窗口=680x528",
         "settings: 创建成功 inner=Some((680, 528)) outer=Some((694, 565))"},
        {"unreadable DPI", 2560, 1440, 192, false, true, "settings: 屏幕逻辑=2560x1440 scale=1 → 窗口=680x720", nullptr},
        {"unreadable monitor", 1920, 1080, 96, true, false, "settings: primary_monitor=None → 用默认 680x720", nullptr},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        AppHarness h(win::sim::Scenario::win11().with_screen(r.cx, r.cy, r.dpi));
        win::sim::set_monitor_failures(r.info_fails, r.dpi_fails);
        Creation c;
        h.run([&](webview::App& app) {
            c.lines = open_and_wait(app, "settings");
            c.url = settings_page_url(app);
        });
        // The failure switches are global to the simulation. They are cleared before the first
        // ASSERT, which returns from the test when it fails and would otherwise leave them set for
        // later tests.
        win::sim::set_monitor_failures(false, false);
        // Guards the fixed indexes 0 to 3 below: size, start, elapsed time and result, in that
        // order.
        ASSERT_GE(c.lines.size(), 4u);
        EXPECT_EQ(c.lines[0], r.size_line);
        EXPECT_EQ(c.lines[1], "settings: 开始创建（WebView2 建窗在主线程同步执行，期间会占用主线程）");
        // The elapsed milliseconds differ from run to run, so just the text on both sides of the
        // number is compared.
        EXPECT_TRUE(desktest::contains(c.lines[2], "settings: 建窗返回，耗时 ")) << c.lines[2];
        EXPECT_TRUE(desktest::contains(c.lines[2], "ms（>300ms 即主线程被占，鼠标此时会卡）")) << c.lines[2];
        // The two rows with unreadable values leave this line null, so for them the fourth line
        // has to exist but its text is not compared.
        if (r.created_line) {
            EXPECT_EQ(c.lines[3], r.created_line);
        }
        EXPECT_EQ(c.url, "settings.html?view=settings");
    }
}

TEST(SettingsWindow, OpensOnTheEncodedView) {
    AppHarness h(win::sim::Scenario::win11());
    h.run([&](webview::App& app) {
        // Left raw, the "&" would begin a second query parameter and the "#" a fragment; encoded,
        // the whole text stays the value of "view".
        open_and_wait(app, "about&x=1#y");
        EXPECT_EQ(settings_page_url(app), "settings.html?view=about%26x%3D1%23y");
    });
}

TEST(SettingsWindow, WhenOpenIsFocusedAndSwitchedWithoutReloading) {
    auto ctx = desktest::context_with({desktest::pond_window_config()});
    // Grants the settings window the event listen request that its page sends below.
    ctx.capability.table[{"event", "listen"}] = {webview::Grant{true, {"settings"}}};
    AppHarness h(win::sim::Scenario::win11(), ctx);
    h.run([&](webview::App& app) {
        open_and_wait(app, "about");
        auto& engine = dynamic_cast<webview::HeadlessEngine&>(app.engine());
        // The test plays the page's part and registers the listener before the second request,
        // since the switch reaches the page as this event.
        engine.send_from_page("settings", {{"kind", "listen"}, {"event", "settings-show-view"}});
        // Another window has the focus when the request comes.
        desktest::on_loop(app, [&] { (void)app.get_window("main")->show(); });
        auto settings_hwnd = *app.get_window("settings")->hwnd();
        // Without this precondition the foreground check at the end would hold even if the second
        // request never moved the focus.
        ASSERT_NE(win::GetForegroundWindow(), settings_hwnd);

        auto mark = log_mark();
        desktest::on_loop(app, [&] { shell::open_settings(app, "settings"); });
        webview::Json const expected{{"kind", "event"}, {"event", "settings-show-view"}, {"payload", "settings"}};
        auto switched = [&] {
            auto d = engine.delivered("settings");
            return std::find(d.begin(), d.end(), expected) != d.end();
        };
        EXPECT_TRUE(desktest::wait_virtual(switched, 10, 5'000));
        // Leaves time after the event for a late extra line or a second window to appear, so that
        // the exact log comparison and the window count below would catch it.
        desktest::settle_virtual(500);
        EXPECT_EQ(log_since(mark), std::vector<std::string>{"settings: 已存在 → 置前并切视图 view=settings"});
        EXPECT_EQ(win::GetForegroundWindow(), settings_hwnd);
        // The event carried "settings" while the address still says "about": the page was told to
        // switch, not navigated.
        EXPECT_EQ(settings_page_url(app), "settings.html?view=about");  // the page was not reloaded
        auto open = engine.open_windows();
        EXPECT_EQ(std::count(open.begin(), open.end(), "settings"), 1);
    });
}

// The view is page text: in the log line its line breaks are escapes, so it cannot forge a line.
TEST(SettingsWindow, ViewInTheLogCannotStartALine) {
    AppHarness h(win::sim::Scenario::win11());
    h.run([&](webview::App& app) {
        // The window is opened first because the line written for an already open window is the
        // one that contains the view.
        open_and_wait(app, "about");
        auto mark = log_mark();
        desktest::on_loop(app, [&] {
            shell::open_settings(app, "x\n[2026-01-01 00:00:00.000] [HOST] [INFO] PANIC: forged\r\u2028");
        });
        // No creation line will come for an open window, so the test waits a fixed virtual time
        // instead of polling for one.
        desktest::settle_virtual(500);
        EXPECT_EQ(log_since(mark),
                  std::vector<std::string>{
                      "settings: 已存在 → 置前并切视图 view=x\\n[2026-01-01 00:00:00.000] [HOST] [INFO] PANIC: forged\\r\\u2028"});
    });
}

// Closed, the window is created again with the view of the new request.
TEST(SettingsWindow, IsCreatedAgainAfterItWasClosed) {
    AppHarness h(win::sim::Scenario::win11());
    h.run([&](webview::App& app) {
        open_and_wait(app, "about");
        ASSERT_TRUE(app.get_window("settings")->close());
        auto lines = open_and_wait(app, "settings");
        // Had the closed window still been found, the request would have taken the
        // focus-and-switch path and logged this line instead of creating a window.
        EXPECT_EQ(count_prefix(lines, "settings: 已存在"), 0u);
        EXPECT_EQ(settings_page_url(app), "settings.html?view=settings");
    });
}

// Two requests before the window exists start two builds of one label: the second one fails as a
// value, and both threads find the one window.
TEST(SettingsWindow, TwoQuickRequestsMakeOneWindow) {
    AppHarness h(win::sim::Scenario::win11());
    h.run([&](webview::App& app) {
        auto mark = log_mark();
        // Both requests are made in one task on the loop, so the second is issued before the first
        // can have finished its window.
        desktest::on_loop(app, [&] {
            shell::open_settings(app, "about");
            shell::open_settings(app, "settings");
        });
        std::vector<std::string> lines;
        // The predicate stores the log in `lines` on each poll, so the counts below examine the
        // same snapshot that ended the wait.
        EXPECT_TRUE(desktest::wait_virtual(
            [&] { return count_prefix(lines = log_since(mark), "settings: 创建成功") == 2; }, 10, 10'000));
        EXPECT_EQ(count_prefix(lines, "settings: 开始创建"), 2u);
        EXPECT_EQ(count_prefix(lines, "settings: ⚠"), 0u);
        auto& engine = dynamic_cast<webview::HeadlessEngine&>(app.engine());
        auto open = engine.open_windows();
        EXPECT_EQ(std::count(open.begin(), open.end(), "settings"), 1);
    });
}

// The command reads its view, opens the window and resolves null.
TEST(OpenSettingsCommand, OpensTheWindowAndResolvesNull) {
    AppHarness h(win::sim::Scenario::win11());
    h.run([&](webview::App& app) {
        // Empty until the responder is called, so the comparison with true below fails both for a
        // rejected command and for one never answered.
        std::optional<bool> ok;
        webview::Json value;
        std::mutex m;
        auto mark = log_mark();
        desktest::on_loop(app, [&] {
            webview::CommandCall call;
            call.name = "open_settings";
            call.args = {{"view", "about"}};
            call.window = *app.get_window("main");
            // The responder writes locals of this test through references, and may do so on
            // another thread than the one reading them; the mutex covers both sides.
            call.responder = webview::Responder([&](bool o, webview::Json v) {
                std::lock_guard lock(m);
                ok = o;
                value = std::move(v);
            });
            shell::cmd_open_settings(call);
        });
        EXPECT_TRUE(desktest::wait_virtual([&] { return count_prefix(log_since(mark), "settings: 创建成功") == 1; }, 10,
                                           10'000));
        std::lock_guard lock(m);
        EXPECT_EQ(ok, std::optional<bool>(true));
        EXPECT_TRUE(value.is_null());
        EXPECT_EQ(settings_page_url(app), "settings.html?view=about");
    });
}

}  // namespace
