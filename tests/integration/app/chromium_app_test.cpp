// The real program with the Chromium engine, in a temporary home: its pages, the page object,
// commands from the app's pages and from other origins, and page-created windows.

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/integration/app/app_driver.h"
#include "tests/support/log_reader.h"

namespace {

using apptest::Json;

class ChromiumAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!apptest::chromium_installed()) GTEST_SKIP() << "chromium is not installed";
        ASSERT_TRUE(std::filesystem::exists(apptest::playwright_dir())) << "tests/pages needs its node packages";
        m_app.emplace(m_home);
        ASSERT_GT(m_app->pid(), 0);
        auto port = m_app->devtools_port();
        ASSERT_TRUE(port) << "the browser did not open its DevTools port";
        m_port = *port;
    }

    Json drive(std::string const& body) { return m_app->drive(m_port, body); }

    std::vector<fwtest::LogEntry> log() {
        auto file = apptest::wait_for_file(m_home.root(), "host_debug.log");
        if (!file) return {};
        return fwtest::read_log(*file);
    }

    fwtest::TempHome m_home;
    std::optional<apptest::RunningApp> m_app;
    int m_port = 0;
};

// Window "main" shows index.html from the page table, with the page object present and the
// framework's application queries answering the app's name and version.
TEST_F(ChromiumAppTest, MainWindowShowsTheMainPage) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      await main.waitForLoadState('domcontentloaded');
      return await main.evaluate(async () => ({
        title: document.querySelector('title').textContent,
        pond: !!document.getElementById('pond'),
        label: window.__FINWHIRL__.window.getCurrent().label,
        name: await window.__FINWHIRL__.app.getName(),
        version: await window.__FINWHIRL__.app.getVersion(),
      }));
    )JS");
    std::ifstream in(std::filesystem::path(FW_SOURCE_DIR) / "dist/index.html");
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(out.is_object());
    EXPECT_NE(html.find(">" + out.value("title", std::string("?")) + "<"), std::string::npos) << out.dump();
    EXPECT_EQ(out["pond"], true);
    EXPECT_EQ(out["label"], "main");
    EXPECT_EQ(out["name"], "澜影相逢");
    EXPECT_EQ(out["version"], "0.2.26");

    std::string const data_dir = m_app->browser_data_dir().string();
    EXPECT_EQ(m_app->stop(), 0);
    // The browser ends with the program.
    std::uint64_t const end = base::now_ms() + apptest::guard_ms;
    while (apptest::processes_naming(data_dir) > 0 && base::now_ms() < end) base::sleep_ms(50);
    EXPECT_EQ(apptest::processes_naming(data_dir), 0) << "a browser process outlived the program";
}

// Commands from the main page: diag_log lines reach the debug log with source "UI", an unknown
// name and a missing argument reject with the framework's texts.
TEST_F(ChromiumAppTest, PageCommandsReachTheHost) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      return await main.evaluate(async () => {
        const api = window.__FINWHIRL__;
        const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
        return {
          log: await settle(api.invoke('diag_log', { lines: ['E|e2e a|b', '|e2e x', 'e2e x', 'w|e2e y'] })),
          unknown: await settle(api.invoke('x', {})),
          shouted: await settle(api.invoke('DIAG_LOG', { lines: [] })),
          missing: await settle(api.invoke('diag_log', {})),
        };
      });
    )JS");
    EXPECT_EQ(out["log"], (Json{{"ok", true}, {"v", nullptr}}));
    EXPECT_EQ(out["unknown"], (Json{{"ok", false}, {"e", "Command x not found"}}));
    EXPECT_EQ(out["shouted"], (Json{{"ok", false}, {"e", "Command DIAG_LOG not found"}}));
    EXPECT_EQ(out["missing"],
              (Json{{"ok", false},
                    {"e", "invalid args `lines` for command `diag_log`: command diag_log missing required key lines"}}));

    // The page logs lines of its own as well; these are the test's.
    std::vector<std::pair<std::string, std::string>> ui;
    for (auto const& e : log())
        if (e.source == "UI" && e.text.rfind("e2e ", 0) == 0) ui.emplace_back(e.level, e.text);
    std::vector<std::pair<std::string, std::string>> const expected = {
        {"ERROR", "e2e a|b"}, {"INFO", "e2e x"}, {"INFO", "e2e x"}, {"INFO", "e2e y"}};
    EXPECT_EQ(ui, expected);
}

// A frame of another origin inside the main page has the page object but no authority: its
// commands and framework calls are refused and nothing of it reaches the log.
TEST_F(ChromiumAppTest, PageOfAnotherOriginCannotInvoke) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      return await main.evaluate(() => new Promise((resolve) => {
        window.addEventListener('message', (e) => resolve(e.data));
        const frame = document.createElement('iframe');
        frame.src = 'data:text/html,<script>' + encodeURIComponent(`
          const api = window.__FINWHIRL__;
          const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
          Promise.all([settle(api.invoke('diag_log', { lines: ['from the frame'] })),
                       settle(api.app.getVersion())])
            .then(([cmd, fw]) => parent.postMessage({ origin: String(location.origin), cmd, fw }, '*'));
        `) + '</script>';
        document.body.appendChild(frame);
      }));
    )JS");
    EXPECT_EQ(out["origin"], "null");
    EXPECT_EQ(out["cmd"]["ok"], false) << out.dump();
    EXPECT_EQ(out["fw"], (Json{{"ok", false}, {"e", "not allowed: app.version"}}));
    for (auto const& e : log()) EXPECT_EQ(e.text.find("from the frame"), std::string::npos) << e.text;
}

// The main page opens window "naming"; its page names the fish, the result reaches the main
// page's listener, and the naming window closes itself. Windows showing other sites are refused.
TEST_F(ChromiumAppTest, PageCreatesNamingWindow) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      await main.evaluate(() => {
        window.__results = [];
        return window.__FINWHIRL__.event.listen('naming-result', (e) => window.__results.push(e.payload));
      });
      const created = await main.evaluate(async () => {
        const api = window.__FINWHIRL__;
        const settle = (p) => p.then((v) => ({ ok: true, label: v.label }), (e) => ({ ok: false, e }));
        return {
          naming: await settle(api.webviewWindow.create('naming', {
            url: 'naming.html?lang=en&cur=Koi', title: 'Finwhirl', width: 420, height: 260 })),
          elsewhere: await settle(api.webviewWindow.create('owmkey', { url: 'https://example.com/' })),
          twice: await settle(api.webviewWindow.create('naming', { url: 'naming.html' })),
        };
      });
      const naming = await pageAt('/naming.html');
      await naming.waitForLoadState('domcontentloaded');
      const label = await naming.evaluate(() => window.__FINWHIRL__.window.getCurrent().label);
      await naming.fill('#nm', 'Sunny');
      await naming.press('#nm', 'Enter');
      const end = Date.now() + 20000;
      let results = [];
      while (Date.now() < end && (results = await main.evaluate(() => window.__results)).length === 0)
        await new Promise((r) => setTimeout(r, 100));
      while (Date.now() < end && !naming.isClosed()) await new Promise((r) => setTimeout(r, 100));
      return { created, label, results, closed: naming.isClosed() };
    )JS");
    EXPECT_EQ(out["created"]["naming"], (Json{{"ok", true}, {"label", "naming"}}));
    EXPECT_EQ(out["created"]["elsewhere"],
              (Json{{"ok", false}, {"e", "not allowed: a web-view window shows pages of the app only"}}));
    EXPECT_EQ(out["created"]["twice"]["ok"], false);
    EXPECT_EQ(out["label"], "naming");
    EXPECT_EQ(out["results"], Json::parse(R"([{"text":"Sunny"}])"));
    EXPECT_EQ(out["closed"], true);

    std::uint64_t const end = base::now_ms() + apptest::guard_ms;
    auto destroyed = [&] { return fwtest::count_entries(log(), "win: DESTROYED label=naming") > 0; };
    while (!destroyed() && base::now_ms() < end) base::sleep_ms(50);
    EXPECT_TRUE(destroyed());
    EXPECT_EQ(fwtest::count_entries(log(), "win: close-requested label=naming"), 1u);
}

// Framework calls of the main page carried out on the event loop: window queries answer from the
// desktop's window, the opener keeps to its scope, and what is not granted is refused.
TEST_F(ChromiumAppTest, MainPageCallsTheFrameworksFacilities) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      return await main.evaluate(async () => {
        const api = window.__FINWHIRL__;
        const me = api.window.getCurrent();
        const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
        return {
          title: await settle(me.title()),
          inner: await settle(me.innerSize()),
          scale: await settle(me.scaleFactor()),
          visible: await settle(me.isVisible()),
          https: await settle(api.opener.openUrl('https://example.com/key')),
          file: await settle(api.opener.openUrl('file:///etc/passwd')),
          move: await settle(api.core.invoke('window', 'set_position', { x: 0, y: 0 })),
          wallpaper: await settle(api.core.invoke('desktop-background', 'attach', {})),
          ghost: await settle(api.window.getByLabel('ghost').title()),
        };
      });
    )JS");
    EXPECT_EQ(out["title"], (Json{{"ok", true}, {"v", "Finwhirl"}}));
    EXPECT_EQ(out["inner"]["ok"], true) << out.dump();
    EXPECT_GT(out["inner"]["v"].value("width", 0), 0);
    EXPECT_EQ(out["scale"]["ok"], true);
    EXPECT_GE(out["scale"].value("v", 0.0), 1.0);
    EXPECT_EQ(out["visible"]["ok"], true);
    EXPECT_EQ(out["https"], (Json{{"ok", true}, {"v", nullptr}}));
    EXPECT_EQ(out["file"], (Json{{"ok", false}, {"e", "not allowed: opener.open_url"}}));
    EXPECT_EQ(out["move"], (Json{{"ok", false}, {"e", "not allowed: window.set_position"}}));
    EXPECT_EQ(out["wallpaper"], (Json{{"ok", false}, {"e", "not allowed: desktop-background.attach"}}));
    EXPECT_EQ(out["ghost"], (Json{{"ok", false}, {"e", "window not found: ghost"}}));
}

// The settings window shares the main window's browser, started with the windows' argument
// string; a second request switches its view through a host event, without a reload.
TEST_F(ChromiumAppTest, SettingsWindowSharesTheBrowserAndTakesHostEvents) {
    Json out = drive(R"JS(
      const main = await pageAt('/index.html');
      const opened = await main.evaluate(() => window.__FINWHIRL__.invoke('open_settings', { view: 'about' }));
      const settings = await pageAt('/settings.html?view=about');
      await settings.waitForLoadState('domcontentloaded');
      await settings.evaluate(() => {
        window.__views = [];
        window.__sameDocument = true;
        return window.__FINWHIRL__.event.listen('settings-show-view', (e) => window.__views.push(e.payload));
      });
      await main.evaluate(() => window.__FINWHIRL__.invoke('open_settings', { view: 'settings' }));
      const end = Date.now() + 20000;
      let views = [];
      while (Date.now() < end && (views = await settings.evaluate(() => window.__views)).length === 0)
        await new Promise((r) => setTimeout(r, 100));
      return { opened, views, search: await settings.evaluate(() => location.search),
               sameDocument: await settings.evaluate(() => window.__sameDocument === true),
               label: await settings.evaluate(() => window.__FINWHIRL__.window.getCurrent().label) };
    )JS");
    EXPECT_TRUE(out["opened"].is_null()) << out.dump();
    EXPECT_EQ(out["views"], Json::array({"settings"})) << [&] {
        std::string lines;  // what the host did, for a failure's diagnosis
        for (auto const& e : log())
            if (e.text.find("settings") != std::string::npos) lines += e.text + "\n";
        return lines;
    }();
    EXPECT_EQ(out["search"], "?view=about");
    EXPECT_EQ(out["sameDocument"], true);
    EXPECT_EQ(out["label"], "settings");

    // One browser serves both windows, and its command line carries the argument string whole.
    std::string const args =
        "--autoplay-policy=no-user-gesture-required --disable-backgrounding-occluded-windows "
        "--disable-renderer-backgrounding --disable-background-timer-throttling "
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion";
    ASSERT_EQ(args.size(), 245u);
    int browsers = 0;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The browser itself: its helpers carry a --type and some of its switches.
        if (cmdline.find("--remote-debugging-pipe") == std::string::npos || cmdline.find("--type=") != std::string::npos ||
            cmdline.find(m_app->browser_data_dir().string()) == std::string::npos)
            continue;
        ++browsers;
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        EXPECT_NE(cmdline.find(" " + args + " "), std::string::npos) << cmdline;
    }
    EXPECT_EQ(browsers, 1);
}

}  // namespace
