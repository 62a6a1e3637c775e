// The Chromium engine against a real headless browser and a fake framework side: pages served
// with no server, the page object, the page protocol both ways, origins, browser arguments, the
// opener's link clicks and a crashing browser.

#include "platform/webview/posix/chromium_engine.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/webview/page_api.h"
#include "tests/integration/webview/engine_host_fake.h"

namespace {

using webview::Json;
using webview_test::FakeHost;
using webview_test::PageMessage;

// The argument string the program's windows start their browser with.
constexpr char window_args[] =
    "--autoplay-policy=no-user-gesture-required --disable-backgrounding-occluded-windows "
    "--disable-renderer-backgrounding --disable-background-timer-throttling "
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion";

// Any local origin the application names; the engine serves and trusts the one it is given.
constexpr char test_origin[] = "http://webview-test.localhost";

std::string init_script() { return webview::page_object_script() + webview::opener_click_script(); }

webview::Context context_with_args(std::string const& args) {
    webview::Context ctx;
    ctx.name = "test";
    ctx.origin = test_origin;
    webview::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.browser_args = args;
    ctx.windows.push_back(main);
    return ctx;
}

webview::WindowConfig window(std::string const& label, std::string const& url) {
    webview::WindowConfig w;
    w.label = label;
    w.url = url;
    w.width = 640;
    w.height = 480;
    return w;
}

// Answers a page command as the framework would.
void reply(webview::Engine& engine, PageMessage const& m, bool ok, Json value) {
    Json r = {{"kind", "reply"}, {"id", m.message.at("id")}, {"ok", ok}};
    if (ok)
        r["value"] = std::move(value);
    else
        r["error"] = std::move(value);
    ASSERT_TRUE(engine.deliver(m.label, r));
}

std::vector<std::string> process_args(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> out;
    for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
    return out;
}

class ChromiumEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!webview_test::chromium_available()) GTEST_SKIP() << "chromium is not installed";
    }
    void TearDown() override { engine.stop(); }

    void start(std::string const& args = window_args) {
        auto st = engine.start(context_with_args(args), init_script(), host);
        ASSERT_TRUE(st) << st.error().message;
    }

    FakeHost host;
    webview::ChromiumEngine engine;
};

// A page of the local origin is answered by serve() (no server runs), runs its inline script with
// the page object already present, and an invoke makes the round trip in both outcomes.
TEST_F(ChromiumEngineTest, ServesPageAndCarriesInvokeBothWays) {
    host.pages["/index.html"] = R"(<!doctype html><html><head><script>
      const had = typeof window.__FINWHIRL__ === 'object' && typeof window.__FINWHIRL__.invoke === 'function';
      const api = window.__FINWHIRL__;
      api.invoke('first', { had, search: location.search, label: api.window.getCurrent().label })
        .then((v) => api.invoke('resolved', { v, keys: Object.keys(v) }));
      api.invoke('failing', {}).catch((e) => api.invoke('rejected', { e }));
    </script></head><body></body></html>)";
    host.on_message = [&](PageMessage const& m) {
        std::string name = m.message.value("name", "");
        if (name == "first") reply(engine, m, true, {{"n", 42}, {"a", 1}});
        if (name == "failing") reply(engine, m, false, "Command failing not found");
    };
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html?x=1")));

    auto first = host.wait_command("first");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label, "main");
    EXPECT_EQ(first->origin, std::string(test_origin));
    EXPECT_EQ(first->message["args"]["had"], true);
    EXPECT_EQ(first->message["args"]["search"], "?x=1");
    EXPECT_EQ(first->message["args"]["label"], "main");
    // The new document was announced before its first script spoke.
    EXPECT_EQ(first->documents_before, 1u);
    ASSERT_FALSE(host.loads().empty());
    EXPECT_EQ(host.loads()[0], std::make_pair(std::string("main"), std::string(test_origin) + "/index.html?x=1"));

    auto resolved = host.wait_command("resolved");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->message["args"]["v"], (Json{{"n", 42}, {"a", 1}}));
    EXPECT_EQ(resolved->message["args"]["keys"], Json::array({"n", "a"})) << "the host's key order reaches the page";
    auto rejected = host.wait_command("rejected");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->message["args"]["e"], "Command failing not found");

    bool asked = false;
    for (auto const& r : host.requests())
        if (r.path == "/index.html?x=1" && r.url == std::string(test_origin) + "/index.html?x=1" && r.method == "GET") asked = true;
    EXPECT_TRUE(asked) << "the page request did not reach serve()";
}

// A frame of another origin inside a local page reaches the host with that frame's origin, so
// the framework can refuse it; the top page's calls carry the local origin. Both page objects
// number their requests alike, and each reply still goes back to the frame that asked.
TEST_F(ChromiumEngineTest, OtherOriginFrameIsReportedWithItsOwnOrigin) {
    host.pages["/index.html"] = R"(<!doctype html><html><body>
      <script>
        const api = window.__FINWHIRL__;
        api.invoke('ask', {}).then((v) => api.invoke('top_answer', { v }));
      </script>
      <iframe src="data:text/html,<script>const api = window.__FINWHIRL__;
        api.invoke('ask', {}).catch((e) => api.invoke('frame_answer', { e }))</script>"></iframe>
    </body></html>)";
    host.on_message = [&](PageMessage const& m) {
        if (m.message.value("name", "") != "ask") return;
        if (m.origin == std::string(test_origin))
            reply(engine, m, true, "for the page");
        else
            reply(engine, m, false, "refused for the frame");
    };
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    auto top = host.wait_command("top_answer");
    auto frame = host.wait_command("frame_answer");
    ASSERT_TRUE(top && frame);
    EXPECT_EQ(top->origin, std::string(test_origin));
    EXPECT_EQ(top->message["args"]["v"], "for the page");
    EXPECT_EQ(frame->label, "main");
    EXPECT_NE(frame->origin, std::string(test_origin));
    EXPECT_EQ(frame->message["args"]["e"], "refused for the frame");
    // A reply nobody asked for goes nowhere.
    EXPECT_FALSE(engine.deliver("main", {{"kind", "reply"}, {"id", 999999}, {"ok", true}, {"value", 1}}));
}

// A host event reaches the listener of the window it is delivered to, with event name and
// payload; after unlisten the page stops listening.
TEST_F(ChromiumEngineTest, HostEventReachesPageListener) {
    host.pages["/index.html"] = R"(<!doctype html><html><body><script>
      const api = window.__FINWHIRL__;
      api.event.listen('ping', (e) => api.invoke('pong', e)).then((unlisten) => {
        window.stopPing = unlisten;
        api.invoke('ready', {});
      });
      api.event.listen('stop', () => { window.stopPing(); api.invoke('stopped', {}); });
    </script></body></html>)";
    host.on_message = [&](PageMessage const& m) {
        if (m.message.value("name", "") == "ready") {
            EXPECT_TRUE(engine.deliver("main", {{"kind", "event"}, {"event", "ping"}, {"payload", {{"a", 1}}}}));
        }
        if (m.message.value("name", "") == "pong") {
            EXPECT_TRUE(engine.deliver("main", {{"kind", "event"}, {"event", "stop"}}));
        }
    };
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    auto pong = host.wait_command("pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->message["args"]["event"], "ping");
    EXPECT_EQ(pong->message["args"]["payload"], (Json{{"a", 1}}));
    ASSERT_TRUE(host.wait_command("stopped"));

    auto listens = [&](std::string const& kind, std::string const& event) {
        int n = 0;
        for (auto const& m : host.messages())
            if (m.message.value("kind", "") == kind && m.message.value("event", "") == event) ++n;
        return n;
    };
    EXPECT_EQ(listens("listen", "ping"), 1);
    host.wait_message([](PageMessage const& m) { return m.message.value("kind", "") == "unlisten"; });
    EXPECT_EQ(listens("unlisten", "ping"), 1);
    EXPECT_EQ(listens("unlisten", "stop"), 0);
}

// Page emits travel as emit messages, with a target label only for emitTo.
TEST_F(ChromiumEngineTest, PageEmitsReachHost) {
    host.pages["/naming.html"] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
      const api = window.__FINWHIRL__;
      api.event.emit('naming-result', { name: '锦鲤' });
      api.event.emitTo('main', 'private', 7);
    </script></body></html>)";
    start();
    ASSERT_TRUE(engine.create_window(window("naming", "naming.html")));
    auto to_all = host.wait_message([](PageMessage const& m) { return m.message.value("event", "") == "naming-result"; });
    auto to_one = host.wait_message([](PageMessage const& m) { return m.message.value("event", "") == "private"; });
    ASSERT_TRUE(to_all && to_one);
    EXPECT_EQ(to_all->label, "naming");
    EXPECT_EQ(to_all->message["kind"], "emit");
    EXPECT_EQ(to_all->message["payload"], (Json{{"name", "锦鲤"}}));
    EXPECT_TRUE(to_all->message["target"].is_null());
    EXPECT_EQ(to_one->message["target"], "main");
    EXPECT_EQ(to_one->message["payload"], 7);
}

// The windows' browser arguments arrive verbatim, after the engine's own switches, and the extra
// arguments of the environment are added: a DevTools port then opens for outside tools.
TEST_F(ChromiumEngineTest, BrowserArgumentsArriveVerbatim) {
    ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", " --remote-debugging-port=0  --lang=ja ", 1);
    start();
    ::unsetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    auto args = process_args(engine.browser_pid());
    ASSERT_FALSE(args.empty());
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? " " : "") + args[i];
    EXPECT_NE(joined.find(window_args), std::string::npos) << joined;
    EXPECT_NE(joined.find(std::string(window_args) + " --remote-debugging-port=0 --lang=ja"), std::string::npos);
    EXPECT_NE(joined.find("--user-data-dir=" + engine.data_dir()), std::string::npos);
    EXPECT_NE(joined.find("--remote-debugging-pipe"), std::string::npos);
    if (std::getenv("DISPLAY") == nullptr) {
        EXPECT_NE(joined.find("--headless=new"), std::string::npos);
    }

    host.pages["/index.html"] = "<!doctype html><script>window.__FINWHIRL__.invoke('up', {})</script>";
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    ASSERT_TRUE(host.wait_command("up"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(engine.data_dir()) / "DevToolsActivePort"));
}

// A window that asks for another browser environment is refused; one that names none shares
// the running browser.
TEST_F(ChromiumEngineTest, WindowWithOtherBrowserArgumentsIsRefused) {
    start();
    auto other = window("settings", "index.html");
    other.browser_args = "--disable-features=Other";
    EXPECT_FALSE(engine.create_window(other));
    auto same = window("settings", "index.html");
    same.browser_args = window_args;
    EXPECT_TRUE(engine.create_window(same));
    EXPECT_FALSE(engine.create_window(window("settings", "index.html"))) << "a second window with a label in use";
}

// A window the host closes is gone at once: its label is free and it takes no messages.
TEST_F(ChromiumEngineTest, ClosedWindowIsGoneAtOnce) {
    host.pages["/index.html"] = "<!doctype html><script>window.__FINWHIRL__.invoke('up', {})</script>";
    start();
    ASSERT_TRUE(engine.create_window(window("owmkey", "index.html")));
    ASSERT_TRUE(host.wait_command("up"));
    ASSERT_TRUE(engine.close_window("owmkey"));
    EXPECT_FALSE(engine.deliver("owmkey", {{"kind", "event"}, {"event", "x"}}));
    EXPECT_FALSE(engine.close_window("owmkey"));
    EXPECT_TRUE(engine.create_window(window("owmkey", "index.html"))) << "the label is free again";
}

// A page that closes itself asks the framework to close its window; a frame cannot.
TEST_F(ChromiumEngineTest, PageCloseAsksForWindowClose) {
    host.pages["/index.html"] = R"(<!doctype html><body>
      <iframe src="data:text/html,<script>window.close()</script>"></iframe>
      <script>setTimeout(() => window.close(), 200);</script></body>)";
    start();
    ASSERT_TRUE(engine.create_window(window("naming", "index.html")));
    auto close = host.wait_message([](PageMessage const& m) {
        return m.message.value("kind", "") == "fw" && m.message.value("op", "") == "close";
    });
    ASSERT_TRUE(close);
    EXPECT_EQ(close->label, "naming");
    EXPECT_EQ(close->origin, std::string(test_origin));
    EXPECT_EQ(close->message["area"], "window");
    int closes = 0;
    for (auto const& m : host.messages())
        if (m.message.value("op", "") == "close") ++closes;
    EXPECT_EQ(closes, 1) << "only the top page asks";
}

// Link clicks: new-window links of the opener's schemes open through the opener and are kept
// from the web view; everything else is left to the page.
TEST_F(ChromiumEngineTest, LinkClicksOpenThroughOpener) {
    host.pages["/index.html"] = R"(<!doctype html><html><body>
      <a id="blank_https" href="https://example.com/key" target="_blank">k</a>
      <a id="plain_https" href="https://example.com/plain">p</a>
      <a id="ctrl_http" href="http://example.com/ctrl">c</a>
      <a id="shift_mailto" href="mailto:koi@example.com">m</a>
      <a id="blank_tel" href="tel:+100" target="_blank">t</a>
      <a id="alt_blank" href="https://example.com/alt" target="_blank">a</a>
      <a id="meta_blank" href="https://example.com/meta" target="_blank">x</a>
      <a id="blank_ftp" href="ftp://example.com/f" target="_blank">f</a>
      <a id="claimed_blank" href="https://example.com/claimed" target="_blank"><span id="inner">i</span></a>
      <a id="middle_blank" href="https://example.com/middle" target="_blank">mid</a>
      <script>
        const api = window.__FINWHIRL__;
        document.getElementById('claimed_blank').addEventListener('click', (e) => e.preventDefault());
        const seen = {};
        // Runs after the opener's listener: records its decision, then keeps the page in place.
        window.addEventListener('click', (e) => {
          const a = e.target.closest('a');
          seen[a.id] = e.defaultPrevented;
          e.preventDefault();
        });
        const click = (id, init) => document.getElementById(id).dispatchEvent(
            new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
        click('blank_https', {});
        click('plain_https', {});
        click('ctrl_http', { ctrlKey: true });
        click('shift_mailto', { shiftKey: true });
        click('blank_tel', {});
        click('alt_blank', { altKey: true });
        click('meta_blank', { metaKey: true });
        click('blank_ftp', {});
        document.getElementById('inner').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        click('middle_blank', { button: 1 });
        api.invoke('clicked', seen);
      </script></body></html>)";
    start();
    ASSERT_TRUE(engine.create_window(window("settings", "index.html")));
    auto clicked = host.wait_command("clicked");
    ASSERT_TRUE(clicked);

    // Which links the opener took (and so kept from the web view), and which it left to the page.
    struct Row {
        char const* id;
        char const* opened_url;  // nullptr: left to the page
    } const rows[] = {
        {"blank_https", "https://example.com/key"},
        {"plain_https", nullptr},
        {"ctrl_http", "http://example.com/ctrl"},
        {"shift_mailto", "mailto:koi@example.com"},
        {"blank_tel", "tel:+100"},
        {"alt_blank", nullptr},
        {"meta_blank", nullptr},
        {"blank_ftp", nullptr},
        {"middle_blank", nullptr},
    };
    std::vector<std::string> opened;
    for (auto const& m : host.messages())
        if (m.message.value("kind", "") == "fw" && m.message.value("area", "") == "opener" &&
            m.message.value("op", "") == "open_url")
            opened.push_back(m.message["args"].value("url", ""));
    std::vector<std::string> expected_opened;
    for (auto const& r : rows) {
        SCOPED_TRACE(r.id);
        if (r.opened_url) expected_opened.push_back(r.opened_url);
        EXPECT_EQ(clicked->message["args"].value(r.id, false), r.opened_url != nullptr);
    }
    EXPECT_EQ(opened, expected_opened) << "a click the page claimed itself must not open";
}

// Starting fails cleanly, and is reported, when the browser is missing or ends at once.
TEST(ChromiumEngineStart, FailsAndReportsWhenBrowserCannotRun) {
    struct Row {
        char const* browser;
        char const* text;  // part of the failure text
    } const rows[] = {
        {"/nonexistent/chromium", "browser not found"},
        {"/bin/false", "did not start"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.browser);
        ::setenv("FINWHIRL_BROWSER", r.browser, 1);
        FakeHost host;
        webview::ChromiumEngine engine;
        auto st = engine.start(context_with_args(""), init_script(), host);
        ::unsetenv("FINWHIRL_BROWSER");
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().message.find(r.text), std::string::npos) << st.error().message;
        ASSERT_EQ(host.failures().size(), 1u);
        EXPECT_EQ(host.failures()[0], st.error().message);
        EXPECT_FALSE(engine.create_window(window("main", "index.html")));
    }
}

// A browser that dies under a running program is reported once, with its windows destroyed.
TEST_F(ChromiumEngineTest, CrashedBrowserIsReported) {
    host.pages["/index.html"] = "<!doctype html><script>window.__FINWHIRL__.invoke('up', {})</script>";
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    ASSERT_TRUE(host.wait_command("up"));
    pid_t pid = engine.browser_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(host.wait_failure());
    EXPECT_TRUE(host.wait_window_event("main", webview::WindowEventKind::Destroyed));
    ASSERT_EQ(host.failures().size(), 1u);
    EXPECT_NE(host.failures()[0].find("ended unexpectedly (signal 9)"), std::string::npos) << host.failures()[0];
    EXPECT_FALSE(engine.create_window(window("main", "index.html")));
    EXPECT_EQ(engine.browser_pid(), -1);
}

// A page whose renderer dies is reloaded, a few times a minute, and each death is told; after
// that its window is given up and reported destroyed, while the browser and the other windows
// carry on.
TEST_F(ChromiumEngineTest, CrashedPageIsReloadedThenGivenUp) {
    host.pages["/index.html"] = "<!doctype html><script>window.__FINWHIRL__.invoke('up', {})</script>";
    host.pages["/other.html"] = R"(<!doctype html><script>
      window.__FINWHIRL__.event.listen('still', () => window.__FINWHIRL__.invoke('alive', {}))
        .then(() => window.__FINWHIRL__.invoke('other_up', {}));
    </script>)";
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    // A page of a new document: its call follows more loads than the last one seen.
    std::size_t documents = 0;
    auto new_page_up = [&] {
        auto up = host.wait_message([&](PageMessage const& m) {
            return m.message.value("name", "") == "up" && m.documents_before > documents;
        });
        if (up) documents = up->documents_before;
        return up.has_value();
    };
    // Renderers of this test's own browser only, found by its data folder; the browser reaps one
    // once it has taken note of its death, and until then could still hand a new page to it.
    auto kill_renderers = [&] {
        std::vector<pid_t> killed;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find("--type=renderer") != std::string::npos && cmdline.find(engine.data_dir()) != std::string::npos)
                killed.push_back(std::stoi(entry.path().filename().string()));
        }
        for (pid_t pid : killed) ::kill(pid, SIGKILL);
        std::uint64_t const end = base::now_ms() + webview_test::browser_guard_ms;
        auto reaped = [&] {
            return std::none_of(killed.begin(), killed.end(),
                                [](pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); });
        };
        while (!reaped() && base::now_ms() < end) base::sleep_ms(20);
        return !killed.empty() && reaped();
    };
    ASSERT_TRUE(new_page_up());
    for (std::size_t reload = 1; reload <= 3; ++reload) {
        SCOPED_TRACE(reload);
        ASSERT_TRUE(kill_renderers()) << "no renderer of this browser found, or not reaped";
        ASSERT_TRUE(new_page_up()) << "the page was not reloaded";
    }
    ASSERT_TRUE(kill_renderers());
    EXPECT_TRUE(host.wait_window_event("main", webview::WindowEventKind::Destroyed));
    EXPECT_TRUE(host.failures().empty());
    auto notices = host.notices();
    ASSERT_EQ(notices.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(notices[i].find("the renderer of window main died ("), std::string::npos) << notices[i];
        EXPECT_NE(notices[i].find("reloading its page"), std::string::npos) << notices[i];
    }
    EXPECT_NE(notices[3].find("giving the window up"), std::string::npos) << notices[3];

    ASSERT_TRUE(engine.create_window(window("settings", "other.html")));
    ASSERT_TRUE(host.wait_command("other_up"));
    EXPECT_TRUE(engine.deliver("settings", {{"kind", "event"}, {"event", "still"}}));
    EXPECT_TRUE(host.wait_command("alive"));
}

// The native window's size and scale reach the page as its viewport in logical pixels.
TEST_F(ChromiumEngineTest, BoundsSetThePagesViewport) {
    host.pages["/index.html"] = R"(<!doctype html><script>
      const api = window.__FINWHIRL__;
      const report = (name) => api.invoke(name, { w: innerWidth, h: innerHeight, dpr: devicePixelRatio });
      addEventListener('resize', () => report('resized'));
      // A loaded machine may hold back the resize event of a page nobody looks at: report anyway.
      setInterval(() => report('resized'), 250);
      report('up');
    </script>)";
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    auto up = host.wait_command("up");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->message["args"]["w"], 640) << "the window's inner size from its config";
    ASSERT_TRUE(engine.set_bounds("main", -8, -8, 1936, 1096, 1.25));
    // The browser may apply the scale and the size as two resizes; the page must end at the new
    // size in logical pixels (1936 / 1.25, 1096 / 1.25, rounded).
    auto resized = host.wait_message([](PageMessage const& m) {
        return m.message.value("name", "") == "resized" && m.message["args"].value("dpr", 0.0) == 1.25 &&
               m.message["args"].value("w", 0) == 1549;
    });
    ASSERT_TRUE(resized) << "the page never reached 1549 logical pixels wide at scale 1.25";
    EXPECT_EQ(resized->message["args"]["h"], 877);
    EXPECT_FALSE(engine.set_bounds("nowhere", 0, 0, 10, 10, 1.0));
}

}  // namespace

namespace {

// Sends, through the raw binding, messages that the host must never see, each under the id of a
// call the page object waits on, so the engine's answer settles that call; then reports the
// answers and what the page object made of a cut emoji.
constexpr char hostile_probe[] = R"JS(
function probe(tag) {
  const api = window.__FINWHIRL__;
  const post = window.__finwhirlPost;
  const raw = [
    (id) => '{"id":' + id + ',"kind":"cmd","name":"deep","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}',
    (id) => '{"id":' + id + ',"kind":"emit","event":"deep","payload":' + '{"a":'.repeat(100000) + '1' + '}'.repeat(100000) + '}',
    (id) => '{"id":' + id + ',"kind":"cmd","name":"unreadable","args":{"n":"\\ud83d"}}',
  ];
  const answers = raw.map((make, i) => {
    const held = api.invoke('held', {});  // the page object's ids count 1, 2, 3
    post(make(i + 1));
    return held.then(() => 'resolved', (e) => String(e));
  });
  Promise.all(answers).then((errors) => api.invoke('named', { tag, errors, name: 'cut \uD83D' }));
}
)JS";

}  // namespace

// The page's pixels: nothing before the page's document has painted, then a screenshot of it at
// each call, with the colours where the page put them; a page that never paints gives nothing.
TEST_F(ChromiumEngineTest, PageFramesAreScreenshotsOnceThePageHasPainted) {
    host.pages["/quarters.html"] = R"(<!doctype html><html><body style="margin:0">
      <div style="display:grid;grid-template:1fr 1fr/1fr 1fr;width:100vw;height:100vh">
        <div style="background:#0a785a"></div><div style="background:#f0a014"></div>
        <div style="background:#3040c0"></div><div style="background:#c03060"></div></div>
    </body></html>)";
    host.pages["/blank.html"] = R"(<!doctype html><html><body><script>
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => window.__FINWHIRL__.invoke('settled', {}), 500)));
    </script></body></html>)";
    start();
    webview::PageFrames blank = engine.page_frames("blank");
    webview::PageFrames quarters = engine.page_frames("quarters");
    EXPECT_FALSE(quarters());
    ASSERT_TRUE(engine.create_window(window("blank", "blank.html")));
    ASSERT_TRUE(engine.create_window(window("quarters", "quarters.html")));
    ASSERT_TRUE(host.wait_command("settled"));
    std::optional<webview::Image> image;
    std::uint64_t const end = base::now_ms() + webview_test::browser_guard_ms;
    while (!(image = quarters()) && base::now_ms() < end) base::sleep_ms(50);
    ASSERT_TRUE(image) << "the painted page never gave a frame";
    ASSERT_GT(image->width, 3u);
    ASSERT_GT(image->height, 3u);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        std::uint8_t const* px = &image->rgba[(std::size_t{y} * image->width + x) * 4];
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    std::uint32_t const l = image->width / 4, r = image->width * 3 / 4, t = image->height / 4, b = image->height * 3 / 4;
    EXPECT_EQ(at(l, t), (std::array<int, 3>{0x0a, 0x78, 0x5a}));
    EXPECT_EQ(at(r, t), (std::array<int, 3>{0xf0, 0xa0, 0x14}));
    EXPECT_EQ(at(l, b), (std::array<int, 3>{0x30, 0x40, 0xc0}));
    EXPECT_EQ(at(r, b), (std::array<int, 3>{0xc0, 0x30, 0x60}));
    EXPECT_FALSE(blank()) << "a page that painted nothing has no frame";
    ASSERT_TRUE(engine.close_window("quarters"));
    EXPECT_FALSE(quarters());
}

// Too deep or unreadable page messages, from the app's page or from a frame of another origin,
// are answered with an error by the engine and never reach the host; text with a lone surrogate
// arrives with U+FFFD in its place.
TEST_F(ChromiumEngineTest, HostileMessagesAreAnsweredAndNeverPassedOn) {
    host.pages["/index.html"] = std::string("<!doctype html><html><body><script>") + hostile_probe + R"JS(
      probe('top');
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,' + encodeURIComponent('<script>' + probe.toString() + 'probe("frame")</' + 'script>');
      document.body.appendChild(frame);
    </script></body></html>)JS";
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    Json const errors = {"the message is nested too deeply", "the message is nested too deeply",
                         "the message cannot be read"};
    for (char const* tag : {"top", "frame"}) {
        SCOPED_TRACE(tag);
        auto named = host.wait_message([&](PageMessage const& m) {
            return m.message.value("name", "") == "named" && m.message["args"].value("tag", "") == tag;
        });
        ASSERT_TRUE(named);
        EXPECT_EQ(named->message["args"]["errors"], errors);
        EXPECT_EQ(named->message["args"]["name"], "cut \xEF\xBF\xBD");
    }
    for (auto const& m : host.messages()) {
        EXPECT_NE(m.message.value("name", ""), "deep");
        EXPECT_NE(m.message.value("event", ""), "deep");
        EXPECT_NE(m.message.value("name", ""), "unreadable");
    }
}

// A page that keeps calling without waiting for answers is answered at once beyond a bound, so
// what the engine keeps for unanswered calls cannot grow without end.
TEST_F(ChromiumEngineTest, UnansweredCallsAreBounded) {
    host.pages["/index.html"] = R"JS(<!doctype html><html><body><script>
      const api = window.__FINWHIRL__;
      const calls = 1100;
      let refused = 0;
      for (let i = 0; i < calls; ++i) {
        api.invoke('held', {}).catch((e) => {
          if (String(e) === 'too many calls are waiting for an answer' && ++refused === calls - 1024)
            api.event.emit('flood_done', { refused });
        });
      }
    </script></body></html>)JS";
    start();
    ASSERT_TRUE(engine.create_window(window("main", "index.html")));
    auto done = host.wait_message([](PageMessage const& m) { return m.message.value("event", "") == "flood_done"; });
    ASSERT_TRUE(done);
    std::size_t held = 0;
    for (auto const& m : host.messages()) held += m.message.value("name", "") == "held";
    EXPECT_EQ(held, 1024u);
}

// Quitting with a frozen browser (stopped by a signal) does not wait on it window by window: the
// closing steps give up quickly and the browser's process group is ended. The guard is far below
// the protocol's ordinary thirty-second wait for one window.
TEST_F(ChromiumEngineTest, QuittingFinishesWithAFrozenBrowser) {
    host.pages["/index.html"] = "<!doctype html><script>window.__FINWHIRL__.invoke('up', {})</script>";
    start();
    std::vector<std::string> const labels = {"main", "settings", "naming", "owmkey"};
    for (auto const& label : labels) ASSERT_TRUE(engine.create_window(window(label, "index.html")));
    for (auto const& label : labels)
        ASSERT_TRUE(host.wait_message([&](PageMessage const& m) { return m.label == label; }));
    pid_t const pid = engine.browser_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto quit = std::async(std::launch::async, [&] {
        for (auto const& label : labels) (void)engine.close_window(label);
        engine.stop();
    });
    ASSERT_EQ(quit.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "quitting waits on the browser";
    EXPECT_EQ(engine.browser_pid(), -1);
    EXPECT_NE(::kill(pid, 0), 0);  // reaped, group and all
}
