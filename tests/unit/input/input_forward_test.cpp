// The forwarder on the framework and the simulated desktop: what reaches the pages as
// "wallpaper-input" and "wallpaper-scroll", and what is dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/win32/kernel32.h"
#include "src/desktop/input_forward.h"
#include "src/desktop/wallpaper_state.h"
#include "support/app_harness.h"

namespace {

// The mutex lets the listeners append while the waiting lambdas in the test body poll size() from
// another thread. The final comparison reads events without it, after run() has returned.
struct Seen {
    std::mutex m;
    std::vector<std::string> events;
    void add(std::string const& name, webview::Json const& payload) {
        std::lock_guard lk(m);
        events.push_back(name + " " + payload.dump());
    }
    std::size_t size() {
        std::lock_guard lk(m);
        return events.size();
    }
};

TEST(InputForward, EmitsDesktopEventsAndDropsTheRest) {
    desktest::AppHarness h(win::sim::Scenario::win11());
    auto seen = std::make_shared<Seen>();
    h.app->listen("wallpaper-input", [seen](webview::Json const& p) { seen->add("input", p); });
    h.app->listen("wallpaper-scroll", [seen](webview::Json const& p) { seen->add("scroll", p); });
    desktop::WALLPAPER_HWND.store(nullptr);
    desktop::LAST_INPUT_TICK.store(0);
    win::sim::WindowDesc desc;
    desc.rect = {100, 100, 400, 400};
    win::sim::add_window(desc);  // another program's window

    std::uint64_t tick_after_outside = 1;
    h.run([&](webview::App& app) {
        auto [tx, rx] = desktop::make_input_channel();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto shared_rx = std::make_shared<desktop::InputReceiver>(std::move(rx));
        base::start_thread("forward_test", 0, [shared_rx, lease = app.lease(), ended]() mutable {
            desktop::input_forward_thread(std::move(*shared_rx), lease);
            *ended = true;
        });
        tx.try_send({"move", 0, 200, 200});  // over the program window: dropped
        desktest::settle_virtual(50, 10);
        tick_after_outside = desktop::LAST_INPUT_TICK.load();
        tx.try_send({"down", 0, 812, 500});
        tx.try_send({"up", 0, 812, 500});  // nothing selected: stays "up"
        tx.try_send({nullptr, -120, 500, 300});
        desktest::wait_virtual([&] { return seen->size() >= 3; }, 10, 5000);
        win::sim::set_selected_icons(1);
        tx.try_send({"up", 0, 900, 600});
        tx.try_send({"rdown", 0, 900, 600});
        desktest::wait_virtual([&] { return seen->size() >= 5; }, 10, 5000);
        { auto drop = std::move(tx); }  // the channel closes: the forwarder ends
        desktest::wait_virtual([&] { return ended->load(); }, 10, 5000);
        EXPECT_TRUE(ended->load());
    });
    EXPECT_EQ(tick_after_outside, 0u) << "events outside the desktop leave LAST_INPUT_TICK alone";
    EXPECT_NE(desktop::LAST_INPUT_TICK.load(), 0u);
    std::vector<std::string> const expected = {
        "input [\"down\",812,500]", "input [\"up\",812,500]", "scroll [-120,500,300]",
        "input [\"up-icon\",900,600]", "input [\"rdown\",900,600]",
    };
    EXPECT_EQ(seen->events, expected);
}

TEST(InputForward, EndsWithTheApplicationWhileTheChannelStaysOpen) {
    auto h = std::make_unique<desktest::AppHarness>(win::sim::Scenario::win11());
    auto [tx, rx] = desktop::make_input_channel();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto shared_rx = std::make_shared<desktop::InputReceiver>(std::move(rx));
    h->run([&](webview::App& app) {
        base::start_thread("forward_test", 0, [shared_rx, lease = app.lease(), ended]() mutable {
            desktop::input_forward_thread(std::move(*shared_rx), lease);
            *ended = true;
        });
        desktest::settle_virtual(50, 10);
    });
    EXPECT_FALSE(ended->load());
    h->app.reset();  // waits for the forwarder's lease, which it lets go as the application ends
    EXPECT_TRUE(ended->load());
    EXPECT_FALSE(tx.try_send({"move", 0, 1, 1})) << "the forwarder's end went with it";
}

}  // namespace
