#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/webview/app.h"
#include "platform/webview/engine.h"
#include "platform/webview/single_instance.h"
#include "platform/webview/window_knobs.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_home.h"

namespace {
using webview::Json;
using webview::RunEventKind;

webview::WindowConfig window_config(std::string label, bool visible) {
    webview::WindowConfig c;
    c.label = std::move(label);
    c.url = "index.html";
    c.width = 400;
    c.height = 300;
    c.visible = visible;
    return c;
}

webview::Context test_context() {
    webview::Context ctx;
    ctx.name = "test";
    ctx.identifier = "org.finwhirl.test-app";
    ctx.origin = "http://finwhirl.localhost";
    ctx.command_windows = {"main", "settings", "naming"};
    ctx.windows = {window_config("main", false), window_config("settings", true), window_config("other", true)};
    for (char const* op : {"listen", "unlisten", "emit", "emit_to"})
        ctx.capability.table[{"event", op}] = {webview::Grant{true, {"main", "settings", "other"}}};
    return ctx;
}

// A framework on the simulated desktop with the browser-less engine; run() runs on the test thread.
struct Harness {
    // Declaration order matters: the app is declared after the home and the desktop, so it is
    // destroyed while both still exist.
    fwtest::TempHome home;
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    // Not owned: the engine is moved into the builder, and this pointer stays for the tests to
    // send page messages and read deliveries.
    webview::HeadlessEngine* engine = nullptr;
    std::unique_ptr<webview::App> app;
    std::vector<std::string> events;  // run events and what the handlers saw, in order

    // Call it after the test has registered its handlers, since build() runs here. A failed build
    // throws, as a constructor has no result to return.
    explicit Harness(webview::Builder& builder, webview::Context ctx = test_context()) {
        auto e = std::make_unique<webview::HeadlessEngine>();
        engine = e.get();
        builder.engine(std::move(e));
        auto built = builder.build(std::move(ctx));
        if (!built) throw std::runtime_error(built.error().message);
        app = std::move(*built);
    }
    // Runs the loop; `on_ready` runs on the loop when it is ready.
    int run(std::function<void(webview::App&)> on_ready) {
        // The code is empty when the app wants to exit because its last window went, and is then
        // written as "none"; an asked-for exit(7) gives "exit-requested 7" and then "exit 7".
        return app->run([this, on_ready](webview::App& a, webview::RunEvent const& ev) {
            switch (ev.kind) {
            case RunEventKind::Ready:
                events.push_back("ready");
                on_ready(a);
                break;
            case RunEventKind::ExitRequested:
                events.push_back("exit-requested " + (ev.code ? std::to_string(*ev.code) : std::string("none")));
                break;
            case RunEventKind::Exit: events.push_back("exit " + std::to_string(ev.code.value_or(-1))); break;
            }
        });
    }
};

std::u16string class_of(win::HWND h) {
    win::WCHAR buf[64] = {};
    int n = win::GetClassNameW(h, buf, 64);
    return std::u16string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Start order: the configured windows exist before the set-up step, which runs before Ready;
// the loop's exit code is the one asked for.
TEST(App, StartOrderAndExitCode) {
    webview::Builder b;
    std::vector<std::string>* log = nullptr;
    b.setup([&](webview::App& app) -> base::Status {
        log->push_back("setup windows=" + std::to_string(app.windows().size()));
        for (auto const& [label, visible] : {std::pair{"main", false}, {"settings", true}}) {
            auto w = app.get_window(label);
            if (!w) return base::make_error("missing window");
            auto h = w->hwnd();
            if (!h) return h.error();
            EXPECT_TRUE(win::IsWindow(*h));
            EXPECT_EQ(class_of(*h), u"Finwhirl_WebView");
            auto style = win::GetWindowLongPtrW(*h, win::GWL_STYLE);
            EXPECT_EQ(style & win::WS_CAPTION, win::WS_CAPTION);  // decorated, as configured
            EXPECT_EQ((style & win::WS_VISIBLE) != 0, visible) << label;
            win::DWORD pid = 0;
            win::GetWindowThreadProcessId(*h, &pid);
            EXPECT_EQ(pid, win::GetCurrentProcessId());
        }
        return {};
    });
    Harness h(b);
    log = &h.events;
    int code = h.run([](webview::App& app) { app.exit(7); });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(h.events, (std::vector<std::string>{"setup windows=3", "ready", "exit-requested 7", "exit 7"}));
    EXPECT_EQ(h.engine->open_windows().size(), 0u);  // the pages went with the loop
}

// The browser's death under the loop is told to the app's report handler and ends the run with
// its own exit code, although the windows' going alone asks for an ordinary exit.
TEST(App, BrowserDeathEndsTheRunWithItsOwnCode) {
    webview::Builder b;
    std::vector<std::string> reports;
    std::mutex reports_mutex;
    b.on_engine_report([&](std::string const& text) {
        std::lock_guard lock(reports_mutex);
        reports.push_back(text);
    });
    Harness h(b);
    int code = h.run([&](webview::App&) { h.engine->fail("the browser ended unexpectedly (signal 9)"); });
    EXPECT_EQ(code, webview::browser_lost_exit_code);
    EXPECT_NE(code, 0);
    EXPECT_EQ(reports, std::vector<std::string>{"the browser ended unexpectedly (signal 9)"});
    EXPECT_EQ(h.events.back(), "exit " + std::to_string(webview::browser_lost_exit_code));
}

// run_on_main_thread runs tasks on the loop thread, in order; after the loop nothing is taken.
TEST(App, RunOnMainThread) {
    webview::Builder b;
    Harness h(b);
    // run() is called on this thread, so its id is the loop's. `ran` needs no lock: tasks write it
    // only on the loop, and it is read after run() and the join.
    win::DWORD loop_tid = win::GetCurrentThreadId();
    std::vector<std::pair<int, win::DWORD>> ran;
    // A task queued before the loop runs is served once it does, and later ones still wake it.
    EXPECT_TRUE(h.app->run_on_main_thread([&ran] { ran.emplace_back(-1, win::GetCurrentThreadId()); }));
    std::thread poster;
    h.run([&](webview::App& app) {
        poster = std::thread([&app, &ran] {
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(app.run_on_main_thread([&ran, i] { ran.emplace_back(i, win::GetCurrentThreadId()); }));
            }
            app.exit(0);
        });
    });
    poster.join();
    ASSERT_EQ(ran.size(), 4u);
    // The task queued before the loop recorded -1 and sits at index 0, the posted ones recorded 0
    // to 2, so ran[3] holds 2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ran[i].first, i - 1);
        EXPECT_EQ(ran[i].second, loop_tid);
    }
    // With the loop over, posting a task, asking for an exit and emitting each report failure
    // instead of being queued.
    EXPECT_FALSE(h.app->run_on_main_thread([] {}));
    EXPECT_FALSE(h.app->exit(1));
    EXPECT_FALSE(h.app->emit("late", 1));
}

std::vector<Json> events_of(webview::HeadlessEngine& e, std::string const& label) {
    std::vector<Json> out;
    for (auto const& m : e.delivered(label)) {
        if (m["kind"] == "event") out.push_back(m);
    }
    return out;
}

// Events reach the pages that listen to them (all windows, or the one label) and host listeners.
TEST(App, EventRouting) {
    webview::Builder b;
    Harness h(b);
    std::vector<Json> host_got;
    h.app->listen("ping", [&](Json const& p) { host_got.push_back(p); });
    h.run([&](webview::App& app) {
        // Registrations come first, so the emits further down find them in place. `other` listens
        // and then unlistens, so it must end with nothing.
        h.engine->send_from_page("main", {{"kind", "listen"}, {"event", "ping"}});
        h.engine->send_from_page("settings", {{"kind", "listen"}, {"event", "other"}});
        h.engine->send_from_page("other", {{"kind", "listen"}, {"event", "ping"}});
        h.engine->send_from_page("other", {{"kind", "unlisten"}, {"event", "ping"}});
        // A page of another origin cannot listen.
        h.engine->send_from_page("settings", {{"kind", "listen"}, {"event", "ping"}}, "https://evil.example");
        EXPECT_TRUE(app.emit("ping", 1));
        EXPECT_TRUE(app.emit_to("settings", "other", 2));
        EXPECT_TRUE(app.emit_to("main", "other", 3));  // main does not listen to it
        // A null target means all listeners: payload 4 reaches `main` and the host. `settings`,
        // which sends it, gets no copy, since its own attempt to listen to ping came from a
        // foreign origin.
        h.engine->send_from_page("settings", {{"kind", "emit"}, {"event", "ping"}, {"payload", 4}, {"target", nullptr}});
        h.engine->send_from_page("settings", {{"kind", "emit"}, {"event", "ping"}, {"payload", 5}},
                                 "https://evil.example");
        app.exit(0);
    });
    auto main_events = events_of(*h.engine, "main");
    auto settings_events = events_of(*h.engine, "settings");
    EXPECT_EQ(main_events, (std::vector<Json>{{{"kind", "event"}, {"event", "ping"}, {"payload", 1}},
                                              {{"kind", "event"}, {"event", "ping"}, {"payload", 4}}}));
    EXPECT_EQ(settings_events, (std::vector<Json>{{{"kind", "event"}, {"event", "other"}, {"payload", 2}}}));
    EXPECT_TRUE(events_of(*h.engine, "other").empty());
    EXPECT_EQ(host_got, (std::vector<Json>{1, 4}));
}

// Program commands: answered for the app's own origin in the app's windows only.
TEST(App, CommandRouting) {
    webview::Builder b;
    // Returning false says the name is not known here, and the framework then sends the "not
    // found" reply itself; returning true means the handler has taken the call.
    b.invoke_handler([](webview::CommandCall& call) {
        if (call.name != "echo") return false;
        call.responder.resolve(Json{{"args", call.args}, {"window", call.window.label()}});
        return true;
    });
    Harness h(b);
    struct Row {
        char const* label;
        char const* origin;  // empty: the engine's local origin
        char const* name;
        Json reply;
    };
    // The refusals cover a foreign origin, a host that merely begins with finwhirl.localhost, and
    // the window `other`, which may use events but not program commands. The id 1 in each reply is
    // a filler that the check below replaces with the row's index.
    std::vector<Row> const rows = {
        {"main", "", "echo", {{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", {{"args", {{"a", 1}}}, {"window", "main"}}}}},
        {"settings", "", "missing", {{"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", "Command missing not found"}}},
        {"main", "https://evil.example", "echo", {{"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", "command refused for this page"}}},
        {"main", "http://finwhirl.localhost.evil.example", "echo", {{"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", "command refused for this page"}}},
        {"other", "", "echo", {{"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", "command refused for this page"}}},
    };
    h.run([&](webview::App& app) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The row index serves as the message id, as several rows share the page `main` and
            // their replies land in one list.
            h.engine->send_from_page(rows[i].label,
                                     {{"kind", "cmd"}, {"id", i}, {"name", rows[i].name}, {"args", {{"a", 1}}}},
                                     rows[i].origin);
        }
        // Commands run as loop tasks, in order; the exit is queued behind them.
        app.run_on_main_thread([&app] { app.exit(0); });
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << rows[i].label << " " << rows[i].origin << " " << rows[i].name);
        std::vector<Json> replies;
        for (auto const& m : h.engine->delivered(rows[i].label)) {
            if (m["kind"] == "reply" && m["id"] == i) replies.push_back(m);
        }
        Json expected = rows[i].reply;
        expected["id"] = i;
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], expected);
    }
}

// "fw" messages go to the framework's facilities, which check the capability.
TEST(App, FacilityMessagesAreRouted) {
    webview::Builder b;
    Harness h(b);
    h.run([&](webview::App& app) {
        h.engine->send_from_page("main", {{"kind", "fw"}, {"id", 9}, {"area", "window"}, {"op", "hide"}, {"args", Json::object()}});
        app.run_on_main_thread([&app] { app.exit(0); });
    });
    std::vector<Json> replies;
    for (auto const& m : h.engine->delivered("main")) {
        if (m["kind"] == "reply") replies.push_back(m);
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Json{{"kind", "reply"}, {"id", 9}, {"ok", false}, {"error", "not allowed: window.hide"}}));
}

// Every message with an id is answered at once, whatever its kind and origin, so no call is left
// waiting in the engine; a message without one that asks nothing gets no answer.
TEST(App, EveryMessageWithAnIdIsAnswered) {
    webview::Builder b;
    Harness h(b);
    struct Row {
        Json message;
        char const* origin;  // empty: the local origin
        Json reply;          // null: no answer
    };
    std::vector<Row> const rows = {
        {{{"kind", "nonsense"}, {"id", 1}}, "https://evil.example", {{"ok", false}, {"error", "unknown message kind"}}},
        {{{"kind", "nonsense"}, {"id", 2}}, "", {{"ok", false}, {"error", "unknown message kind"}}},
        {{{"id", 3}}, "", {{"ok", false}, {"error", "unknown message kind"}}},
        {{{"kind", "listen"}, {"id", 4}, {"event", "e"}}, "", {{"ok", true}, {"value", nullptr}}},
        {{{"kind", "emit"}, {"id", 5}, {"event", "e"}, {"payload", 1}}, "https://evil.example",
         {{"ok", true}, {"value", nullptr}}},
        {{{"kind", "nonsense"}}, "", nullptr},
    };
    h.run([&](webview::App& app) {
        for (auto const& row : rows) h.engine->send_from_page("main", row.message, row.origin);
        app.run_on_main_thread([&app] { app.exit(0); });
    });
    std::vector<Json> replies;
    for (auto const& m : h.engine->delivered("main")) {
        if (m["kind"] == "reply") replies.push_back(m);
    }
    std::vector<Json> expected;
    for (auto const& row : rows) {
        if (row.reply.is_null()) continue;
        Json r = {{"kind", "reply"}, {"id", row.message["id"]}};
        r.update(row.reply);
        expected.push_back(r);
    }
    EXPECT_EQ(replies, expected);
}

// The window knobs: a window that holds a second web view, a handle that cannot be read.
TEST(App, WindowKnobs) {
    webview::Builder b;
    Harness h(b);
    h.run([&](webview::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->is_plain_webview_window());
        EXPECT_TRUE(main->hwnd());
        // The knobs act by label, and the handle fetched earlier shows the change: it reads the
        // window's current state rather than a snapshot.
        webview::set_window_plain(app, "main", false);
        webview::set_window_hwnd_fails(app, "main", true);
        EXPECT_FALSE(main->is_plain_webview_window());
        EXPECT_FALSE(main->hwnd());
        EXPECT_TRUE(app.get_window("settings")->hwnd());  // the other windows are untouched
        app.exit(0);
    });
}

// Windows built at run time from another thread; labels are unique; the loop thread may not wait
// for itself.
TEST(App, BuildWindow) {
    webview::Builder b;
    Harness h(b);
    std::thread builder;
    std::optional<base::Result<webview::Window>> first, again;
    std::optional<base::Result<webview::Window>> on_loop;
    h.run([&](webview::App& app) {
        // Building waits for the loop thread, so a call from that thread returns an error instead
        // of blocking forever. The refused call does not use up the label: the builder thread then
        // succeeds with "naming".
        on_loop = app.build_window(window_config("naming", true));
        // Runs off the loop, and Ready returns without waiting for it, so the loop is free to
        // build the window. The exit follows both results, since a finished loop takes no more
        // work.
        builder = std::thread([&] {
            first = app.build_window(window_config("naming", true));
            again = app.build_window(window_config("naming", true));
            app.exit(0);
        });
    });
    builder.join();
    ASSERT_TRUE(on_loop && !*on_loop);
    ASSERT_TRUE(first && *first) << (*first ? "" : first->error().message);
    EXPECT_EQ((*first)->label(), "naming");
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

// A window's styles follow its options, and its configured size is its client area's: a
// decorated window is larger by its frame, an undecorated one is a bare popup of that size; a
// window shown at creation takes the focus unless asked not to.
TEST(App, WindowStylesFollowTheOptions) {
    struct Row {
        char const* label;
        bool decorations, resizable, maximizable, focused;
        win::LONG_PTR present, absent;
        bool framed;
    } const rows[] = {
        {"bare", false, true, true, true, win::WS_POPUP, win::WS_CAPTION | win::WS_THICKFRAME, false},
        {"sizable", true, true, true, true, win::WS_CAPTION | win::WS_THICKFRAME | win::WS_MAXIMIZEBOX, win::WS_POPUP,
         true},
        {"fixed", true, false, false, false, win::WS_CAPTION | win::WS_SYSMENU,
         win::WS_THICKFRAME | win::WS_MAXIMIZEBOX | win::WS_POPUP, true},
    };
    webview::Builder b;
    Harness h(b);
    struct Seen {
        win::LONG_PTR style = 0;
        std::optional<webview::PhysicalSize> inner, outer;
        bool foreground = false;
    };
    std::vector<Seen> seen(std::size(rows));
    std::thread builder;
    h.run([&](webview::App& app) {
        builder = std::thread([&] {
            for (std::size_t i = 0; i < std::size(rows); ++i) {
                auto c = window_config(rows[i].label, true);
                c.decorations = rows[i].decorations;
                c.resizable = rows[i].resizable;
                c.maximizable = rows[i].maximizable;
                c.focused = rows[i].focused;
                auto w = app.build_window(c);
                if (!w) continue;
                auto hwnd = w->hwnd();
                if (!hwnd) continue;
                seen[i].style = win::GetWindowLongPtrW(*hwnd, win::GWL_STYLE);
                if (auto s = w->inner_size()) seen[i].inner = *s;
                if (auto s = w->outer_size()) seen[i].outer = *s;
                seen[i].foreground = win::GetForegroundWindow() == *hwnd;
            }
            app.exit(0);
        });
    });
    builder.join();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto const& r = rows[i];
        SCOPED_TRACE(r.label);
        EXPECT_EQ(seen[i].style & r.present, r.present);
        EXPECT_EQ(seen[i].style & r.absent, 0);
        ASSERT_TRUE(seen[i].inner && seen[i].outer);
        EXPECT_EQ(seen[i].inner->width, 400u);
        EXPECT_EQ(seen[i].inner->height, 300u);
        EXPECT_EQ(seen[i].outer->width > 400u, r.framed);
        EXPECT_EQ(seen[i].outer->height > 300u + (r.framed ? 20u : 0u), r.framed);
        EXPECT_EQ(seen[i].foreground, r.focused);
    }
}

// What the desktop tells a window becomes window events; a close is reported, then the window is
// destroyed; with the last window gone the app asks to exit without a code.
TEST(App, WindowEventsCloseAndLastWindow) {
    webview::Builder b;
    std::vector<std::string> seen;
    b.on_window_event([&](webview::Window const& w, webview::WindowEvent const& e) {
        switch (e.kind) {
        case webview::WindowEventKind::Resized:
            seen.push_back(w.label() + " resized " + std::to_string(e.width) + "x" + std::to_string(e.height));
            break;
        case webview::WindowEventKind::Moved:
            seen.push_back(w.label() + " moved " + std::to_string(e.x) + "," + std::to_string(e.y));
            break;
        case webview::WindowEventKind::CloseRequested: seen.push_back(w.label() + " close-requested"); break;
        case webview::WindowEventKind::Destroyed: seen.push_back(w.label() + " destroyed"); break;
        default: break;
        }
    });
    Harness h(b);
    int code = h.run([&](webview::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        // Both events must be in the list before the "-- closing" marker, so they are delivered
        // while these calls run, not from a later turn of the loop.
        ASSERT_TRUE(main->set_position(-8, -8));
        ASSERT_TRUE(main->set_size(1936, 1096));
        auto size = main->outer_size();
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 1936u);
        EXPECT_EQ(size->height, 1096u);
        seen.push_back("-- closing");
        // `main` goes last to fix the order of events. Nothing calls exit(): the loop ends by
        // itself once the third window is destroyed.
        for (char const* label : {"settings", "other", "main"}) EXPECT_TRUE(app.get_window(label)->close());
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"main moved -8,-8", "main resized 1936x1096", "-- closing",
                                              "settings close-requested", "settings destroyed",
                                              "other close-requested", "other destroyed", "main close-requested",
                                              "main destroyed"}));
    EXPECT_EQ(h.events, (std::vector<std::string>{"ready", "exit-requested none", "exit 0"}));
    EXPECT_FALSE(h.app->get_window("main"));
}

// The browser-less engine's pages: nothing before a page opens, its stand-in picture once it has,
// what the test says it draws (also said before it opens), and nothing once it has closed or the
// engine is gone.
TEST(HeadlessEngine, PageFramesFollowThePage) {
    auto engine = std::make_unique<webview::HeadlessEngine>();
    webview::PageFrames frames = engine->page_frames("main");
    EXPECT_FALSE(frames());
    ASSERT_TRUE(engine->create_window(window_config("main", true)));
    auto shown = frames();
    ASSERT_TRUE(shown);
    auto const stand_in = webview::HeadlessEngine::stand_in_frame();
    EXPECT_EQ(shown->rgba, stand_in.rgba);
    EXPECT_NE(stand_in.rgba[0 * 4 + 2], stand_in.rgba[(8 * 16) * 4 + 2]);  // the rows differ

    webview::Image red{1, 1, {255, 0, 0, 255}};
    engine->set_page_frame("main", red);
    EXPECT_EQ(frames()->rgba, red.rgba);
    engine->set_page_frame("main", std::nullopt);
    EXPECT_FALSE(frames());
    engine->set_page_frame("later", red);
    ASSERT_TRUE(engine->create_window(window_config("later", true)));
    EXPECT_EQ(engine->page_frames("later")()->rgba, red.rgba);

    ASSERT_TRUE(engine->close_window("later"));
    EXPECT_FALSE(engine->page_frames("later")());
    webview::PageFrames orphan = engine->page_frames("later");
    engine.reset();
    EXPECT_FALSE(orphan());
}

// The desktop's screen shows a framework window's page in its client area, scaled: the page's
// picture once it has one, the desktop below while it has drawn nothing.
TEST(App, ScreenShowsTheWindowsPage) {
    webview::Builder b;
    Harness h(b);
    webview::Image const halves{2, 1, {10, 120, 90, 255, 240, 160, 20, 255}};
    auto const stand_in = webview::HeadlessEngine::stand_in_frame();
    auto pixel = [](int x, int y) {
        win::HDC dc = win::GetDC(nullptr);
        win::COLORREF c = win::GetPixel(dc, x, y);
        win::ReleaseDC(nullptr, dc);
        return c;
    };
    std::vector<win::COLORREF> seen;
    std::thread builder;
    h.run([&](webview::App& app) {
        builder = std::thread([&] {
            auto config = window_config("pixels", true);
            config.center = true;  // client area (760, 390) to (1160, 690)
            config.decorations = false;
            h.engine->set_page_frame("pixels", halves);
            auto w = app.build_window(config);
            seen = {pixel(860, 540), pixel(1060, 540)};
            h.engine->set_page_frame("pixels", std::nullopt);
            seen.push_back(pixel(860, 540));
            h.engine->set_page_frame("pixels", stand_in);
            seen.push_back(pixel(960, 540));  // client (200, 150): the stand-in's (8, 4)
            if (w) (void)w->close();
            seen.push_back(pixel(960, 540));
            app.exit(0);
        });
    });
    builder.join();
    auto rgb = [](std::uint8_t const* px) { return win::RGB(px[0], px[1], px[2]); };
    win::COLORREF const wallpaper = win::RGB(20, 60, 110);
    EXPECT_EQ(seen, (std::vector<win::COLORREF>{rgb(&halves.rgba[0]), rgb(&halves.rgba[4]), wallpaper,
                                               rgb(&stand_in.rgba[(4 * 16 + 8) * 4]), wallpaper}));
}

// The set-up step's error ends the process as a fatal error.
TEST(AppDeathTest, SetupErrorIsFatal) {
    // This style runs the test binary anew for the child, rather than only forking, so the child
    // does not inherit a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole block, builder included, runs in the child alone. The check needs both exit status
    // 134 and the message on stderr; if the set-up error were let through, the block would simply
    // return and the check would fail.
    EXPECT_EXIT(
        {
            webview::Builder b;
            b.setup([](webview::App&) -> base::Status { return base::make_error("no tray"); });
            Harness h(b);
            h.run([](webview::App& app) { app.exit(0); });
        },
        ::testing::ExitedWithCode(134), "Failed to setup app: no tray");
}

// A second process's hand-over reaches the callback on the loop thread.
TEST(App, SecondInstanceOnTheLoop) {
    webview::Builder b;
    win::DWORD loop_tid = win::GetCurrentThreadId();
    std::vector<std::string> got_args;
    std::string got_cwd;
    win::DWORD got_tid = 0;
    b.plugin_single_instance([&](webview::App& app, std::vector<std::string> const& args, std::string const& cwd) {
        got_args = args;
        got_cwd = cwd;
        got_tid = win::GetCurrentThreadId();
        app.exit(0);
    });
    Harness h(b);
    std::thread second;
    h.run([&](webview::App& app) {
        // A claim under the same identifier takes the role of the second process. The running app
        // already holds it, so the arguments and directory are handed over, and the claim's own
        // callback can stay empty. Making the claim on a separate thread leaves the loop free to
        // run the first instance's callback.
        second = std::thread([&app] {
            auto claim = webview::claim_single_instance(app.context().identifier, {{"again"}, "/tmp"},
                                                        [](webview::HandOver) {});
            EXPECT_TRUE(claim && claim->handed_over);
        });
    });
    second.join();
    EXPECT_EQ(got_args, std::vector<std::string>{"again"});
    EXPECT_EQ(got_cwd, "/tmp");
    EXPECT_EQ(got_tid, loop_tid);
}

}  // namespace
