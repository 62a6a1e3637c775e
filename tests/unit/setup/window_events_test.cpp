// Window events in the debug log, and the second start: the desktop shown and the pond window
// put back in place for a few seconds.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/root/window_events.h"
#include "support/app_harness.h"

// Window descriptions are written with designated initializers that name only what a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::log_mark;
using desktest::log_since;
using webview::WindowEvent;
using webview::WindowEventKind;

webview::WindowConfig plain_window(std::string label) {
    webview::WindowConfig c;
    c.label = std::move(label);
    c.url = "index.html";
    return c;
}

WindowEvent resized(std::uint32_t w, std::uint32_t h) {
    return {.kind = WindowEventKind::Resized, .width = w, .height = h};
}
WindowEvent moved(std::int32_t x, std::int32_t y) { return {.kind = WindowEventKind::Moved, .x = x, .y = y}; }
WindowEvent focused(bool f) { return {.kind = WindowEventKind::Focused, .focused = f}; }
WindowEvent scaled(double s, std::uint32_t w, std::uint32_t h) {
    return {.kind = WindowEventKind::ScaleFactorChanged, .width = w, .height = h, .scale = s};
}
WindowEvent of_kind(WindowEventKind k) { return {.kind = k}; }

// Each case uses windows of its own labels, since the report-on-change memory lasts for the process.
TEST(OnWindowEvent, LogsChangesPerWindowAndTheRestAlways) {
    struct Step {
        char const* window;  // "a" or "b"
        WindowEvent event;
    };
    struct Row {
        char const* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;  // with {a} and {b} for the labels
    } const rows[] = {
        {"same size twice",
         {{"a", resized(800, 600)}, {"a", resized(800, 600)}},
         {"win: resize label={a} size=800x600"}},
        {"back and forth",
         {{"a", resized(800, 600)}, {"a", resized(640, 480)}, {"a", resized(800, 600)}},
         {"win: resize label={a} size=800x600", "win: resize label={a} size=640x480",
          "win: resize label={a} size=800x600"}},
        {"same size, two windows",
         {{"a", resized(800, 600)}, {"b", resized(800, 600)}},
         {"win: resize label={a} size=800x600", "win: resize label={b} size=800x600"}},
        {"moves",
         {{"a", moved(-8, -8)}, {"a", moved(-8, -8)}, {"a", moved(10, 20)}},
         {"win: move label={a} pos=-8,-8", "win: move label={a} pos=10,20"}},
        {"focus",
         {{"a", focused(true)}, {"a", focused(true)}, {"a", focused(false)}, {"a", focused(true)}},
         {"win: focus label={a} focused=true", "win: focus label={a} focused=false",
          "win: focus label={a} focused=true"}},
        {"always logged",
         {{"a", of_kind(WindowEventKind::CloseRequested)},
          {"a", of_kind(WindowEventKind::CloseRequested)},
          {"a", of_kind(WindowEventKind::Destroyed)},
          {"b", scaled(1.5, 1280, 720)},
          {"b", scaled(1.5, 1280, 720)},
          {"b", scaled(1.0, 1920, 1080)},
          {"b", scaled(1.25, 1536, 864)}},
         {"win: close-requested label={a}", "win: close-requested label={a}", "win: DESTROYED label={a}",
          "win: dpi label={b} scale=1.5 inner=1280x720", "win: dpi label={b} scale=1.5 inner=1280x720",
          "win: dpi label={b} scale=1 inner=1920x1080", "win: dpi label={b} scale=1.25 inner=1536x864"}},
        {"other events", {{"a", of_kind(WindowEventKind::ThemeChanged)}}, {}},
    };
    int n = 0;
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::string const a = "a" + std::to_string(n), b = "b" + std::to_string(n);
        ++n;
        AppHarness h(win::sim::Scenario::win11(), desktest::context_with({plain_window(a), plain_window(b)}));
        auto mark = log_mark();
        h.run([&](webview::App& app) {
            desktest::on_loop(app, [&] {
                for (auto const& s : r.steps)
                    root::on_window_event(*app.get_window(s.window[0] == 'a' ? a : b), s.event);
            });
        });
        std::vector<std::string> want;
        for (std::string l : r.lines) {
            for (auto [key, label] : {std::pair{std::string("{a}"), a}, {std::string("{b}"), b}}) {
                if (auto at = l.find(key); at != std::string::npos) l.replace(at, key.size(), label);
            }
            want.push_back(l);
        }
        EXPECT_EQ(log_since(mark), want);
    }
}

// A stand-in for whatever keeps moving the pond window off its place: every time the window
// is paved (moved to -8, -8) it is pushed away again, and the paves are counted.
std::atomic<int> s_paves{0};
win::WNDPROC s_framework_proc = nullptr;

win::LRESULT displacing_proc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_WINDOWPOSCHANGED) {
        auto const* pos = reinterpret_cast<win::WINDOWPOS const*>(lParam);
        if (pos->x == -8 && pos->y == -8) {
            ++s_paves;
            win::SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        }
    }
    return s_framework_proc(hwnd, msg, wParam, lParam);
}

struct SecondStart {
    std::vector<std::string> lines;
    int paves = 0;
    std::optional<win::RECT> rect;
};

// Runs a second start on the loop thread. `displaced`: the window is pushed off its place and
// kept off; otherwise it starts paved.
SecondStart second_start(bool displaced, std::function<void()> desktop_setup = {}) {
    AppHarness h(win::sim::Scenario::win11(), desktest::context_with({desktest::pond_window_config()}));
    SecondStart out;
    auto mark = log_mark();
    h.run([&](webview::App& app) {
        win::HWND pond = h.pond();
        if (desktop_setup) desktop_setup();
        win::SetWindowPos(pond, win::HWND_BOTTOM, -8, -8, 1936, 1096, win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE);
        s_paves = 0;
        if (displaced) {
            s_framework_proc = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtrW(pond, win::GWLP_WNDPROC));
            win::SetWindowLongPtrW(pond, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(displacing_proc));
            win::SetWindowPos(pond, nullptr, 100, 100, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        }
        desktest::on_loop(app, [&app] { root::on_second_instance(app, {"finwhirl.exe", "--x"}, "C:\\"); });
        // The re-pave thread is done after at most 27 tries 150 ms apart; a second more shows
        // that no further pave follows.
        if (displaced) desktest::wait_virtual([] { return s_paves >= 27; }, 50, 10'000);
        desktest::settle_virtual(1000);
        out.paves = s_paves;
        out.rect = desktop::window_rect(pond);
        if (displaced)
            win::SetWindowLongPtrW(pond, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(s_framework_proc));
    });
    out.lines = log_since(mark);
    return out;
}

TEST(OnSecondInstance, InPlaceShowsTheDesktopWithoutRepaving) {
    auto r = second_start(false);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "single-instance: 重复启动 → 请求旧实例显示鱼塘（Win+D）");
    EXPECT_EQ(r.lines[1], "show_desktop_if_idle: idle → 交给自验证版（判 → 发 → 自检 → 兜底）");
    EXPECT_EQ(r.paves, 0);
    EXPECT_EQ(count_prefix(r.lines, "repave: "), 0u);
    EXPECT_EQ(r.rect, (win::RECT{-8, -8, 1928, 1088}));
}

TEST(OnSecondInstance, DisplacedWindowIsRepaved27Times) {
    auto r = second_start(true);
    EXPECT_EQ(r.paves, 27);
    EXPECT_EQ(count_prefix(r.lines, "repave: hwnd=0x"), 1u);  // identical re-paves are logged once
    EXPECT_EQ(r.rect, (win::RECT{100, 100, 2036, 1196}));
}

TEST(OnSecondInstance, FullScreenProgramIsNotDisturbed) {
    auto r = second_start(false, [] { win::sim::add_window({.class_name = u"Game", .rect = {0, 0, 1920, 1080}}); });
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1].rfind("show_desktop_if_idle: SKIP → 前台存在全屏窗口 hwnd=0x", 0), 0u) << r.lines[1];
    EXPECT_EQ(count_prefix(r.lines, "show_desktop: send Win+D"), 0u);
}

}  // namespace
