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
#include <vector>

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

// The processes now running, by what /proc tells of each; a process may end while it is read,
// and is then left out.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::string cmdline;  // arguments joined with NULs
};
inline std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string const name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses, the last ')' ends it.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        ProcessInfo p;
        p.pid = static_cast<pid_t>(std::stol(name));
        p.ppid = ppid;
        p.cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.push_back(std::move(p));
    }
    return out;
}

// Processes whose command line names `needle` (the browser and its helpers name its data folder).
inline std::vector<pid_t> pids_naming(std::string const& needle) {
    std::vector<pid_t> out;
    for (auto const& p : processes())
        if (p.cmdline.find(needle) != std::string::npos) out.push_back(p.pid);
    return out;
}
inline int processes_naming(std::string const& needle) { return static_cast<int>(pids_naming(needle).size()); }

// The browser started by `parent`: its child with the DevTools pipe that is none of the helpers.
inline pid_t browser_of(pid_t parent) {
    for (auto const& p : processes())
        if (p.ppid == parent && p.cmdline.find("--remote-debugging-pipe") != std::string::npos &&
            p.cmdline.find("--type=") == std::string::npos)
            return p.pid;
    return -1;
}

// A renderer's command line: its arguments end in NULs, or in blanks once it retitled itself.
inline bool is_renderer(std::string const& cmdline) {
    std::string const flag = "--type=renderer";
    auto at = cmdline.find(flag);
    if (at == std::string::npos) return false;
    at += flag.size();
    return at == cmdline.size() || cmdline[at] == '\0' || cmdline[at] == ' ';
}

// The renderers below `browser` (children of its zygote or of itself).
inline std::vector<pid_t> renderers_of(pid_t browser) {
    auto const all = processes();
    std::vector<pid_t> below = {browser}, out;
    for (std::size_t i = 0; i < below.size(); ++i)
        for (auto const& p : all)
            if (p.ppid == below[i]) {
                below.push_back(p.pid);
                if (is_renderer(p.cmdline)) out.push_back(p.pid);
            }
    return out;
}

// The resident size of a process in KiB (VmRSS), 0 when it cannot be read.
inline long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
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
        // Whatever happened, no browser of this run outlives the test: a stopped one included.
        if (!m_data_dir.empty())
            for (pid_t p : pids_naming(m_data_dir.string())) ::kill(p, SIGKILL);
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
    // can use `browser`, `pageAt(pathPrefix)` and `ORIGIN`; what it returns comes back. A hang
    // guard of `limit_s` seconds ends the script.
    Json drive(int port, std::string const& body, int limit_s = 60) {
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
        if (FILE* p = ::popen(("timeout " + std::to_string(limit_s) + " node " + file.string()).c_str(), "r")) {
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

    // Waits up to `limit_ms` for the program to end by itself: its exit status (128 + the signal
    // for one a signal ended), or nothing while it still runs.
    std::optional<int> wait_exit(std::uint64_t limit_ms) {
        std::uint64_t const end = base::now_ms() + limit_ms;
        for (;;) {
            int status = 0;
            if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (m_pid <= 0 || base::now_ms() >= end) return std::nullopt;
            base::sleep_ms(50);
        }
    }
    bool running() { return m_pid > 0 && !wait_exit(0); }

    // Asks the program to end (SIGTERM: the exit a stop signal requests) and returns its exit
    // status as wait_exit() does, or -1 when it had to be killed.
    int stop() {
        pid_t const pid = m_pid;
        ::kill(pid, SIGTERM);
        if (auto code = wait_exit(guard_ms)) return *code;
        m_pid = -1;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end after SIGTERM";
        return -1;
    }

private:
    fwtest::TempHome& m_home;
    pid_t m_pid = -1;
    fs::path m_data_dir;
};

}  // namespace apptest
