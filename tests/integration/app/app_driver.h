#pragma once
// Runs the real program with the Chromium engine in a temporary home and drives its pages from
// outside: the browser is started with a DevTools port (through the extra browser arguments), and
// a node script attaches to it with playwright-core and runs a scenario in the program's pages.

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/base/clock.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace apptest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// How long a step may take before the test fails instead of hanging.
inline constexpr std::uint64_t guard_ms = 40'000;

inline bool chromium_installed() { return ::system("command -v chromium >/dev/null 2>&1") == 0; }
inline fs::path playwright_dir() { return fs::path(FW_SOURCE_DIR) / "tests/pages/node_modules/playwright-core"; }

// The first file called `name` below `root`, once it exists (polling, up to the guard).
inline std::optional<fs::path> wait_for_file(fs::path const& root, std::string const& name) {
    std::uint64_t const end = base::now_ms() + guard_ms;
    while (base::now_ms() < end) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == name && fs::file_size(it->path(), ec) > 0 && !ec) return it->path();
        }
        base::sleep_ms(100);
    }
    return std::nullopt;
}

class RunningApp {
public:
    // Starts the program; the temporary home must already be in place.
    explicit RunningApp(fwtest::TempHome& home) : m_home(home) {
        home.set("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=0");
        home.set("FINWHIRL_ENGINE", std::nullopt);
        char const* argv[] = {FW_BINARY, nullptr};
        if (::posix_spawn(&m_pid, FW_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
    }
    ~RunningApp() {
        if (m_pid > 0) stop();
    }

    pid_t pid() const { return m_pid; }

    // The browser's DevTools port, read from the file the browser writes into its data folder.
    std::optional<int> devtools_port() {
        auto file = wait_for_file(m_home.root(), "DevToolsActivePort");
        if (!file) return std::nullopt;
        m_data_dir = file->parent_path();
        std::ifstream in(*file);
        int port = 0;
        if (!(in >> port) || port <= 0) return std::nullopt;
        return port;
    }
    fs::path const& browser_data_dir() const { return m_data_dir; }

    // Runs `body` (the inside of an async function) in node, attached to the browser. The body
    // can use `browser`, `pageAt(pathPrefix)` and `ORIGIN`; what it returns comes back.
    Json drive(int port, std::string const& body) {
        std::string script = R"JS(
const { chromium } = require(@@PW@@);
const ORIGIN = 'http://finwhirl.localhost';
(async () => {
  const browser = await chromium.connectOverCDP('http://127.0.0.1:' + @@PORT@@);
  async function pageAt(path, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      for (const c of browser.contexts())
        for (const p of c.pages()) if (p.url().startsWith(ORIGIN + path)) return p;
      if (Date.now() > end) throw new Error('no page at ' + path);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const out = await (async () => { @@BODY@@ })();
  process.stdout.write(JSON.stringify({ ok: true, out }));
  process.exit(0);
})().catch((e) => {
  process.stdout.write(JSON.stringify({ ok: false, error: String((e && e.stack) || e) }));
  process.exit(0);
});
)JS";
        auto put = [&](std::string const& marker, std::string const& value) {
            script.replace(script.find(marker), marker.size(), value);
        };
        put("@@BODY@@", body);
        put("@@PW@@", Json(playwright_dir().string()).dump());
        put("@@PORT@@", std::to_string(port));
        fs::path file = m_home.root() / "drive.cjs";
        std::ofstream(file) << script;
        std::string output;
        if (FILE* p = ::popen(("timeout 60 node " + file.string()).c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
            ::pclose(p);
        }
        Json result = Json::parse(output, nullptr, false);
        if (result.is_discarded() || !result.value("ok", false)) {
            ADD_FAILURE() << "the page scenario failed: " << output;
            return Json();
        }
        return result["out"];
    }

    // Asks the program to end (SIGTERM: the exit a stop signal requests) and returns its exit
    // status, or -1 when it had to be killed.
    int stop() {
        pid_t pid = m_pid;
        m_pid = -1;
        ::kill(pid, SIGTERM);
        std::uint64_t const end = base::now_ms() + guard_ms;
        int status = 0;
        while (base::now_ms() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            base::sleep_ms(50);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end after SIGTERM";
        return -1;
    }

private:
    fwtest::TempHome& m_home;
    pid_t m_pid = -1;
    fs::path m_data_dir;
};

// Processes whose command line names `needle` (the browser and its helpers name its data folder).
inline int processes_naming(std::string const& needle) {
    int n = 0;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(needle) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace apptest
