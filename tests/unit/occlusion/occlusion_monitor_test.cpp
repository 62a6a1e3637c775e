// The occlusion monitor's passes: log lines and events only when an answer changes, and nothing
// at all for a monitor without a window.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "src/desktop/occlusion.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

struct Seen {
    std::mutex m;
    std::vector<std::string> events;
};

TEST(OcclusionMonitor, ReportsOnlyChanges) {
    desktest::AppHarness h(win::sim::Scenario::win11());
    auto seen = std::make_shared<Seen>();
    for (std::string name : {"wallpaper-occluded", "wallpaper-audio-mute"}) {
        h.app->listen(name, [seen, name](webview::Json const& p) {
            std::lock_guard lk(seen->m);
            seen->events.push_back(name + "=" + p.dump());
        });
    }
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
        win::sim::WindowSpec desc;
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
    auto lines = desktest::log_since(mark);
    std::vector<std::string> occ;
    for (auto const& l : lines)
        if (l.rfind("occlusion:", 0) == 0) occ.push_back(l);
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

}  // namespace
