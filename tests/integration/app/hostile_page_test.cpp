// The real program with the Chromium engine against hostile pages and a failing browser: huge,
// deep and malformed page messages, floods from a frame of another origin, and the browser's
// processes killed or frozen under it.

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/integration/app/app_driver.h"
#include "tests/support/log_reader.h"

namespace {

using apptest::Json;

class HostileFixture {
public:
    bool start() {
        if (!apptest::chromium_installed()) return false;
        m_app.emplace(m_home);
        auto port = m_app->pid() > 0 ? m_app->devtools_port() : std::nullopt;
        if (!port) return false;
        m_port = *port;
        return true;
    }

    Json drive(std::string const& body, int limit_s = 60) { return m_app->drive(m_port, body, limit_s); }

    std::vector<fwtest::LogEntry> log() {
        auto file = apptest::wait_for_file(m_home.root(), "host_debug.log");
        return file ? fwtest::read_log(*file) : std::vector<fwtest::LogEntry>{};
    }
    // Waits (up to the guard) for a log entry that starts with `prefix`.
    bool wait_for_entry(std::string const& prefix) {
        std::uint64_t const end = base::now_ms() + apptest::guard_ms;
        while (fwtest::count_entries(log(), prefix, true) == 0) {
            if (base::now_ms() >= end) return false;
            base::sleep_ms(100);
        }
        return true;
    }
    std::string panics() {
        std::string found;
        for (auto const& e : log())
            if (e.text.find("PANIC") != std::string::npos) found += e.text + "\n";
        return found;
    }

    // The main page, once loaded; a scenario body starts with it.
    static std::string main_page() {
        return "const main = await pageAt('/index.html'); await main.waitForLoadState('domcontentloaded');\n";
    }

    fwtest::TempHome m_home;
    std::optional<apptest::RunningApp> m_app;
    int m_port = 0;
};

// A later command from the main page answers: the host still serves its pages.
constexpr char const* still_serves = R"JS(
  return await main.evaluate(async () => {
    const api = window.__FINWHIRL__;
    return { version: await api.app.getVersion(), log: await api.invoke('diag_log', { lines: ['e2e still served'] }) };
  });
)JS";

// A frame of another origin inside the main page runs `script` (an async function's body with
// `api` and `post`, the page binding) and hands back what it returns.
std::string in_data_frame(std::string const& script) {
    return R"JS(
  return await main.evaluate((script) => new Promise((resolve) => {
    window.addEventListener('message', function once(e) {
      if (!e.data || e.data.e2e !== true) return;
      window.removeEventListener('message', once);
      resolve(e.data.out);
    });
    const frame = document.createElement('iframe');
    frame.src = 'data:text/html,<script>' + encodeURIComponent(`
      const api = window.__FINWHIRL__, post = window.__finwhirlPost;
      const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
      (async () => { ${script} })().then((out) => parent.postMessage({ e2e: true, out }, '*'),
                                         (e) => parent.postMessage({ e2e: true, out: 'threw ' + e }, '*'));
    `) + '</script>';
    document.body.appendChild(frame);
  }), )JS" + Json(script).dump() + ");\n";
}

// A page message nested this deep, as text: arrays inside arrays.
constexpr char const* deep_js = "'['.repeat(100000) + ']'.repeat(100000)";

struct HostileCase {
    char const* name;
    std::string body;  // run after the main page loaded; what it returns must equal `expected`
    Json expected;
    bool flood = false;  // the host's resident size is measured around it
    char const* log_entry = nullptr;  // an entry the log must show afterwards
    char const* open_fault = nullptr;  // why the case is skipped: a fault not mended yet
};

void PrintTo(HostileCase const& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> hostile_cases() {
    std::string const deep = deep_js;
    return {
        // Deep in the arguments of a command and in an event's payload, from the app's own page;
        // the ids are ones the page object never gave, so their answers are dropped by it.
        {"DeepMessageFromTheMainPage",
         "return await main.evaluate(() => { const deep = " + deep + R"JS(;
            window.__finwhirlPost('{"id":1099511627776,"kind":"cmd","name":"diag_log","args":{"lines":' + deep + '}}');
            window.__finwhirlPost('{"kind":"emit","event":"e2e","payload":' + deep + '}');
            window.__finwhirlPost('{"id":' + deep + ',"kind":"cmd","name":"diag_log","args":{}}');
            return 'sent'; });)JS",
         "sent"},
        // From a refused frame. Its page object numbers its calls from 1, so the deep message sent
        // as call 1 is answered first, to the call that follows it under the same id.
        {"DeepMessageFromADataFrame",
         in_data_frame("post('{\"id\":1,\"kind\":\"fw\",\"area\":\"app\",\"op\":\"version\",\"args\":' + " + deep +
                       " + '}'); return await settle(api.app.getVersion());"),
         {{"ok", false}, {"e", "the message is nested too deeply"}}},
        // Unknown kinds with ids, from a refused frame: each is answered at once and nothing stays.
        {"FloodOfUnknownKindsFromADataFrame",
         in_data_frame("for (let i = 0; i < 500000; ++i) post('{\"id\":' + (1e9 + i) + ',\"kind\":\"e2e-unknown\"}');"
                       " return await settle(api.app.getVersion());"),
         {{"ok", false}, {"e", "not allowed: app.version"}},
         true},
        // Half an emoji through real commands: the calls settle and the text arrives well-formed.
        {"LoneSurrogateThroughCommands", R"JS(
          return await main.evaluate(async () => {
            const api = window.__FINWHIRL__;
            const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
            window.__finwhirlPost('{"id":1099511627776,"kind":"cmd","name":"diag_log","args":{"lines":["e2e raw \uD83D"]}}');
            return {
              log: await settle(api.invoke('diag_log', { lines: ['e2e cut \uD83D here', 'e2e \uDE00 tail'] })),
              write: await settle(api.invoke('settings_write', { json: '{"e2e":"Koi\uD83D"}' })),
            };
          });)JS",
         {{"log", {{"ok", true}, {"v", nullptr}}}, {"write", {{"ok", true}, {"v", nullptr}}}},
         false,
         "e2e cut \xEF\xBF\xBD here"},
    };
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in its quarantine, so there the resident size tells nothing.
constexpr bool resident_size_tells = false;
#else
constexpr bool resident_size_tells = true;
#endif

class HostilePageTest : public ::testing::TestWithParam<HostileCase> {};

// Each case settles: the program is alive afterwards, a later command answers, the log has no
// fatal error and, for a flood, what the host keeps did not grow with it.
TEST_P(HostilePageTest, HostSurvives) {
    HostileFixture f;
    if (!f.start()) GTEST_SKIP() << "chromium is not installed or its DevTools port did not open";
    ASSERT_TRUE(std::filesystem::exists(apptest::playwright_dir())) << "tests/pages needs its node packages";
    HostileCase const& c = GetParam();
    if (c.open_fault) GTEST_SKIP() << c.open_fault;

    // The host has settled after start once the main page answers; its size is taken then.
    Json before = f.drive(HostileFixture::main_page() + still_serves);
    ASSERT_EQ(before["version"], "0.2.26") << before.dump();
    long const rss_before = apptest::rss_kib(f.m_app->pid());

    Json out = f.drive(HostileFixture::main_page() + c.body, 240);
    EXPECT_EQ(out, c.expected);

    Json after = f.drive(HostileFixture::main_page() + still_serves);
    EXPECT_EQ(after, (Json{{"version", "0.2.26"}, {"log", nullptr}}));
    ASSERT_TRUE(f.m_app->running()) << f.panics();
    if (c.flood && resident_size_tells) {
        long const rss_after = apptest::rss_kib(f.m_app->pid());
        EXPECT_LT(rss_after - rss_before, 60 * 1024) << "resident KiB before " << rss_before << ", after " << rss_after;
    }
    if (c.log_entry) {
        EXPECT_TRUE(f.wait_for_entry(c.log_entry)) << c.log_entry;
    }
    EXPECT_EQ(f.panics(), "");
    EXPECT_EQ(f.m_app->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePageTest, ::testing::ValuesIn(hostile_cases()),
                         [](auto const& info) { return std::string(info.param.name); });

class BrowserFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!f.start()) GTEST_SKIP() << "chromium is not installed or its DevTools port did not open";
        ASSERT_TRUE(std::filesystem::exists(apptest::playwright_dir())) << "tests/pages needs its node packages";
        Json ready = f.drive(HostileFixture::main_page() + still_serves);
        ASSERT_EQ(ready["version"], "0.2.26") << ready.dump();
        browser = apptest::browser_of(f.m_app->pid());
        ASSERT_GT(browser, 0) << "no browser below the program";
    }
    HostileFixture f;
    pid_t browser = -1;
};

// The browser's death ends the run with a non-zero status and a line that names it.
TEST_F(BrowserFaultTest, BrowserDeathEndsTheRunAndSaysWhy) {
    ASSERT_EQ(::kill(browser, SIGKILL), 0);
    auto code = f.m_app->wait_exit(apptest::guard_ms);
    ASSERT_TRUE(code) << "the program runs on without its browser";
    EXPECT_NE(*code, 0);
    EXPECT_TRUE(f.wait_for_entry("webview: the browser ended unexpectedly")) << f.panics();
    EXPECT_EQ(f.panics(), "");
}

// The main page's renderer dies: the page is reloaded, and the program serves it again.
TEST_F(BrowserFaultTest, RendererDeathReloadsThePage) {
    // The main page holds a large buffer, so its renderer is the largest: killing every renderer
    // would also take the browser's own blank page, which the test's DevTools client needs.
    Json held = f.drive(HostileFixture::main_page() + R"JS(
      return await main.evaluate(() => { window.__e2eHeld = new Uint8Array(256 << 20).fill(1); return 'held'; });)JS");
    ASSERT_EQ(held, "held");
    pid_t largest = -1;
    for (pid_t r : apptest::renderers_of(browser))
        if (largest < 0 || apptest::rss_kib(r) > apptest::rss_kib(largest)) largest = r;
    ASSERT_GT(largest, 0);
    ASSERT_EQ(::kill(largest, SIGKILL), 0);
    EXPECT_TRUE(f.wait_for_entry("webview: the renderer of window main died"));
    EXPECT_EQ(fwtest::count_entries(f.log(), "webview: the renderer of window main died", true),
              fwtest::count_entries(f.log(), "webview: the renderer of window main died (", true));
    bool reloading = false;
    for (auto const& e : f.log())
        if (e.text.rfind("webview: the renderer of window main died", 0) == 0)
            reloading = e.text.ends_with("; reloading its page");
    EXPECT_TRUE(reloading);
    Json after = f.drive(HostileFixture::main_page() + still_serves);
    EXPECT_EQ(after, (Json{{"version", "0.2.26"}, {"log", nullptr}}));
    EXPECT_TRUE(f.m_app->running());
    EXPECT_EQ(f.panics(), "");
}

// A frozen browser does not hold up quitting: the program ends soon after SIGTERM and takes the
// browser's processes with it. The bound is a hang guard for a loaded machine, far above the
// closing steps' own time-outs.
TEST_F(BrowserFaultTest, FrozenBrowserDoesNotStallQuitting) {
    std::string const data_dir = f.m_app->browser_data_dir().string();
    ASSERT_EQ(::kill(browser, SIGSTOP), 0);
    ASSERT_EQ(::kill(f.m_app->pid(), SIGTERM), 0);
    auto code = f.m_app->wait_exit(15'000);
    ASSERT_TRUE(code) << "the program did not end within 15 s of SIGTERM with its browser stopped";
    EXPECT_EQ(*code, 0);
    std::uint64_t const end = base::now_ms() + apptest::guard_ms;
    while (apptest::processes_naming(data_dir) > 0 && base::now_ms() < end) base::sleep_ms(50);
    EXPECT_EQ(apptest::processes_naming(data_dir), 0) << "a browser process outlived the program";
}

}  // namespace
