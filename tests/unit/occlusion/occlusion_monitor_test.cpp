// The occlusion monitor's passes: log lines and events only when an answer changes, and nothing
// at all for a monitor without a window.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/occlusion.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

struct Seen {
    std::mutex m;
    std::vector<std::string> events;
};

std::shared_ptr<Seen> listen_to_both(webview::App& app) {
    auto seen = std::make_shared<Seen>();
    for (std::string name : {"wallpaper-occluded", "wallpaper-audio-mute"}) {
        app.listen(name, [seen, name](webview::Json const& p) {
            std::lock_guard lk(seen->m);
            seen->events.push_back(name + "=" + p.dump());
        });
    }
    return seen;
}

std::vector<std::string> occlusion_lines(std::size_t mark) {
    std::vector<std::string> occ;
    for (auto const& l : desktest::log_since(mark))
        if (l.rfind("occlusion:", 0) == 0) occ.push_back(l);
    return occ;
}

TEST(OcclusionMonitor, ReportsOnlyChanges) {
    desktest::AppHarness h(win::sim::Scenario::win11());
    auto seen = listen_to_both(*h.app);
    desktop::LAST_INPUT_TICK.store(0);
    auto mark = desktest::log_mark();
    std::vector<std::string> lines_none;
    h.run([&](webview::App& app) {
        win::HWND pond =
            fwtest::create_own_window(u"PondWindow", {0, 0, 1920, 1080}, win::WS_VISIBLE | win::WS_POPUP);
        win::SetWindowPos(pond, win::HWND_BOTTOM, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
        desktop::OcclusionMonitor none;  // handle 0
        desktop::OcclusionMonitor m;
        m.hwnd = pond;
        win::SetForegroundWindow(pond);
        desktop::occlusion_pass(none, app);
        desktop::occlusion_pass(m, app);  // visible: nothing
        win::sim::WindowDesc desc;
        desc.rect = {0, 0, 1920, 1080};
        win::HWND game = win::sim::add_window(desc);
        win::SetForegroundWindow(game);
        desktop::occlusion_pass(m, app);
        desktop::occlusion_pass(m, app);  // unchanged: nothing more
        desktop::occlusion_pass(none, app);
        win::sim::remove_window(game);
        win::SetForegroundWindow(pond);
        desktop::occlusion_pass(m, app);
        desktest::settle_virtual(100, 10);
    });
    auto occ = occlusion_lines(mark);
    ASSERT_EQ(occ.size(), 5u) << ::testing::PrintToString(occ);
    EXPECT_EQ(occ[0], "occlusion: render-occluded=true");
    EXPECT_EQ(occ[1].rfind("occlusion: 遮挡者 → hwnd=0x", 0), 0u);
    EXPECT_NE(occ[1].find(" class=ForeignWindow title=<redacted> 覆盖=100%"), std::string::npos) << occ[1];
    EXPECT_EQ(occ[2], "occlusion: audio-muted=true");
    EXPECT_EQ(occ[3], "occlusion: render-occluded=false");
    EXPECT_EQ(occ[4], "occlusion: audio-muted=false");
    std::vector<std::string> const expected = {
        "wallpaper-occluded=true", "wallpaper-audio-mute=true", "wallpaper-occluded=false",
        "wallpaper-audio-mute=false"};
    EXPECT_EQ(seen->events, expected);
}

// Our own settings window, maximised in the foreground, hides the pond like any other program's
// window would; the audio test still leaves our own windows out.
TEST(OcclusionMonitor, OwnMaximisedSettingsWindowOccludesThePond) {
    webview::WindowConfig settings;
    settings.label = "settings";
    settings.url = "settings.html";
    settings.title = "澜影相逢 · 设置";
    desktest::AppHarness h(win::sim::Scenario::win11(),
                           desktest::context_with({desktest::pond_window_config(), settings}));
    auto seen = listen_to_both(*h.app);
    desktop::LAST_INPUT_TICK.store(0);
    auto mark = desktest::log_mark();
    win::HWND settings_hwnd = nullptr;
    std::string settings_class;
    h.run([&](webview::App& app) {
        win::HWND pond = h.pond();
        ASSERT_TRUE(desktop::attach_valid(pond));
        desktop::repave(pond);
        settings_hwnd = *app.get_window("settings")->hwnd();
        settings_class = desktop::window_class_name(settings_hwnd);
        desktop::OcclusionMonitor m;
        m.hwnd = pond;
        // Maximised on a 1920 x 1080 screen with a 40-pixel taskbar: the frame lies 8 pixels past
        // the work area's edges.
        win::SetWindowPos(settings_hwnd, win::HWND_TOP, -8, -8, 1936, 1056, win::SWP_SHOWWINDOW);
        win::SetForegroundWindow(settings_hwnd);
        EXPECT_TRUE(desktop::wallpaper_occluded(pond));
        EXPECT_FALSE(desktop::wallpaper_audio_covered(pond));
        desktop::occlusion_pass(m, app);
        desktest::settle_virtual(100, 10);
    });
    auto occ = occlusion_lines(mark);
    std::vector<std::string> const expected = {
        "occlusion: render-occluded=true",
        "occlusion: 遮挡者 → hwnd=0x" + desktop::hwnd_hex(settings_hwnd) + " class=" + settings_class + " title=<redacted> 覆盖=96%",
    };
    EXPECT_EQ(occ, expected);
    EXPECT_EQ(seen->events, std::vector<std::string>{"wallpaper-occluded=true"});
}

}  // namespace
