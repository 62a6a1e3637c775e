// The set-up step's environment report over the simulated machine (registry, monitors, shell)
// and the start of the attach thread.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "platform/webview/tray.h"
#include "platform/win32/registry.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/registry_sim.h"
#include "platform/win32/user32.h"
#include "src/common/directories.h"
#include "src/desktop/desktop_queries.h"
#include "src/root/setup_app.h"
#include "src/services/pod_file.h"
#include "src/services/settings_store.h"
#include "src/shell/tray.h"
#include "src/shell/watchdogs.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::first_with_prefix;
using desktest::log_mark;
using desktest::log_since;

constexpr std::string_view version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view display_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// A cap on the wait for the attach sequence to end (it takes about 10 s of virtual time).
constexpr std::uint64_t attach_settles_ms = 30'000;

// Runs `child` in a forked copy of this single-threaded test process and answers its exit
// code. The set-up step starts host threads that live as long as the process (the input
// threads), so every application that runs it gets a process of its own, which ends without
// tearing the application down. The child's log lines land in the same log file.
int in_child_process(std::function<int()> const& child) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = child();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An application on `scenario` whose set-up step is the program's, in a child process: `before`
// runs before the loop starts, `body` once it is ready. Answers the child's exit code, 0 when
// the run ended normally.
int run_app_in_child(win::sim::Scenario const& scenario, webview::Context ctx, bool with_setup,
                     std::function<void(AppHarness&)> const& before, std::function<int(AppHarness&)> const& body) {
    return in_child_process([&] {
        // Never destroyed: the process ends with the application still there.
        auto* h = new AppHarness(scenario, std::move(ctx), [with_setup](webview::Builder& b) {
            if (with_setup) b.setup(root::setup_app);
        });
        if (before) before(*h);
        int code = 0;
        h->run([&](webview::App&) { code = body(*h); });
        return code;
    });
}

struct SetupRun {
    std::vector<std::string> lines;
    win::HWND progman = nullptr;  // the shell window while the program ran
};

// Runs the set-up step on a fresh application and answers the lines it wrote (and, with the
// window "main", the attach thread's lines until it settled).
SetupRun run_setup(win::sim::Scenario const& scenario, bool with_main = false,
                   std::function<void(AppHarness&)> const& before = {}) {
    SetupRun run;
    auto mark = log_mark();
    constexpr std::string_view progman_line = "test: progman=0x";
    int code = run_app_in_child(
        scenario,
        desktest::context_with(with_main ? std::vector{desktest::pond_window_config()}
                                         : std::vector<webview::WindowConfig>{}),
        true, before, [&](AppHarness&) {
            common::log_host(std::string(progman_line) + desktop::hwnd_hex(win::sim::shell().progman));
            if (!with_main) return 0;
            // The attach thread's last lines come from the desktop show.
            desktest::wait_virtual(
                [&] { return desktest::count_prefix(log_since(mark), "show_desktop[idle]: ") > 0; }, 100,
                attach_settles_ms);
            desktest::settle_virtual(1000);
            return 0;
        });
    EXPECT_EQ(code, 0);
    for (auto& l : log_since(mark)) {
        if (l.rfind(progman_line, 0) == 0) {
            run.progman = reinterpret_cast<win::HWND>(std::stoull(l.substr(progman_line.size()), nullptr, 16));
        } else {
            run.lines.push_back(std::move(l));
        }
    }
    return run;
}

class SetupReport : public ::testing::Test {
protected:
    void SetUp() override { win::sim::registry_reset(); }
    void TearDown() override { win::sim::registry_reset(); }
};

// The whole report in its order, on the default machine and desktop.
TEST_F(SetupReport, WritesEveryLineInOrder) {
    auto run = run_setup(win::sim::Scenario::win11());
    auto const& lines = run.lines;
    std::error_code ec;
    std::vector<std::string> const expected_starts = {
        "---- boot v0.2.26 ----",
        "env: exe=" + std::filesystem::read_symlink("/proc/self/exe", ec).string(),
        "env: args=[\"",
        "env: os=Windows 10 Pro 23H2 (build 22631.4602) arch=x86_64",
        "env: gpu=Simulated Display Adapter(8192MB) maxDedicated=8192MB → 提示:疑似有独显",
        "env: primary monitor \\\\.\\DISPLAY1 phys=1920x1080 scale=1 logical=1920x1080",
        "env: monitor#0 \\\\.\\DISPLAY1 phys=1920x1080 scale=1 pos=0,0",
        "env: desktop progman=0x" + desktop::hwnd_hex(run.progman) +
            " vis=true rect=Some((0, 0, 1920, 1080)) workerw=0(vis=0)",
        "env: docs=" + common::documents_dir().string(),
        "env: userdata=" + common::user_data_dir().string(),
        "env: logfile=" + common::log_file_path().string(),
        "wp: ⚠ setup 阶段拿不到 label=main 的主窗 —— 壁纸根本不会挂载！",
    };
    ASSERT_GE(lines.size(), expected_starts.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < expected_starts.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected_starts[i], 0), 0u) << lines[i];
    }
    // Then only the input threads' start lines, in whichever order those threads get to them.
    for (std::size_t i = expected_starts.size(); i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("input: ", 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines[1], expected_starts[1]);
    EXPECT_EQ(lines[3], expected_starts[3]);
    EXPECT_EQ(common::user_data_dir(), desktest::home().userdata());
}

// The Windows version text from the four registry values.
TEST_F(SetupReport, WindowsVersionFromTheRegistry) {
    struct Row {
        char const* name;
        std::function<void()> registry;
        char const* line;
    } const rows[] = {
        {"no DisplayVersion",
         [] {
             win::sim::registry_delete_key(win::HKEY_LOCAL_MACHINE, version_key);
             win::sim::registry_set_text(win::HKEY_LOCAL_MACHINE, version_key, "ProductName", "Windows 10 Home");
             win::sim::registry_set_text(win::HKEY_LOCAL_MACHINE, version_key, "CurrentBuild", "19041");
             win::sim::registry_set_dword(win::HKEY_LOCAL_MACHINE, version_key, "UBR", 1);
         },
         "env: os=Windows 10 Home  (build 19041.1) arch=x86_64"},
        {"UBR as REG_QWORD", [] { win::sim::registry_set_qword(win::HKEY_LOCAL_MACHINE, version_key, "UBR", 4602); },
         "env: os=Windows 10 Pro 23H2 (build 22631.0) arch=x86_64"},
        {"UBR big-endian",
         [] {
             win::sim::registry_set_value(win::HKEY_LOCAL_MACHINE, version_key, "UBR", win::REG_DWORD_BIG_ENDIAN,
                                          {0x00, 0x00, 0x11, 0xFA});
         },
         "env: os=Windows 10 Pro 23H2 (build 22631.4602) arch=x86_64"},
        {"UBR of 3 bytes",
         [] {
             win::sim::registry_set_value(win::HKEY_LOCAL_MACHINE, version_key, "UBR", win::REG_DWORD, {1, 2, 3});
         },
         "env: os=Windows 10 Pro 23H2 (build 22631.0) arch=x86_64"},
        {"CurrentBuild not text",
         [] { win::sim::registry_set_dword(win::HKEY_LOCAL_MACHINE, version_key, "CurrentBuild", 22631); },
         "env: os=Windows 10 Pro 23H2 (build .4602) arch=x86_64"},
        {"ProductName not text",
         [] { win::sim::registry_set_dword(win::HKEY_LOCAL_MACHINE, version_key, "ProductName", 10); },
         "env: os=? arch=x86_64"},
        {"key unreadable",
         [] { win::sim::registry_fail_open(win::HKEY_LOCAL_MACHINE, version_key, win::ERROR_ACCESS_DENIED); },
         "env: os=? arch=x86_64"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        win::sim::registry_reset();
        r.registry();
        EXPECT_EQ(first_with_prefix(run_setup(win::sim::Scenario::win11()).lines, "env: os="), r.line);
        EXPECT_EQ(win::sim::registry_open_handles(), 0u);
    }
}

// The dedicated-memory hint turns at 512 MiB.
TEST_F(SetupReport, GraphicsHintAt512MiB) {
    struct Row {
        std::uint64_t mib;
        char const* line;
    } const rows[] = {
        {512, "env: gpu=Card(512MB) maxDedicated=512MB → 提示:疑似有独显"},
        {511, "env: gpu=Card(511MB) maxDedicated=511MB → 提示:疑似无独显(集显/未判定)"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.mib);
        win::sim::registry_reset();
        std::string const adapter = std::string(display_key) + "\\0000";
        win::sim::registry_set_text(win::HKEY_LOCAL_MACHINE, adapter, "DriverDesc", "Card");
        win::sim::registry_set_qword(win::HKEY_LOCAL_MACHINE, adapter, "HardwareInformation.qwMemorySize", r.mib << 20);
        EXPECT_EQ(first_with_prefix(run_setup(win::sim::Scenario::win11()).lines, "env: gpu="), r.line);
    }
}

// Monitor lines: scale in its shortest form, logical size rounded half away from zero.
TEST_F(SetupReport, MonitorLines) {
    struct Row {
        char const* name;
        win::sim::Scenario scenario;
        bool info_fails;
        bool dpi_fails;
        std::vector<std::string> lines;
    } const rows[] = {
        {"150 %",
         win::sim::Scenario::win11().with_screen(2560, 1440, 144),
         false,
         false,
         {"env: primary monitor \\\\.\\DISPLAY1 phys=2560x1440 scale=1.5 logical=1707x960",
          "env: monitor#0 \\\\.\\DISPLAY1 phys=2560x1440 scale=1.5 pos=0,0"}},
        {"125 %",
         win::sim::Scenario::win11().with_screen(1366, 768, 120),
         false,
         false,
         {"env: primary monitor \\\\.\\DISPLAY1 phys=1366x768 scale=1.25 logical=1093x614",
          "env: monitor#0 \\\\.\\DISPLAY1 phys=1366x768 scale=1.25 pos=0,0"}},
        {"two monitors",
         win::sim::Scenario::win11().with_monitor_left(1280, 1024, 192),
         false,
         false,
         {"env: primary monitor \\\\.\\DISPLAY1 phys=1920x1080 scale=1 logical=1920x1080",
          "env: monitor#0 \\\\.\\DISPLAY1 phys=1920x1080 scale=1 pos=0,0",
          "env: monitor#1 \\\\.\\DISPLAY2 phys=1280x1024 scale=2 pos=-1280,0"}},
        {"no DPI",
         win::sim::Scenario::win11().with_screen(2560, 1440, 144),
         false,
         true,
         {"env: primary monitor \\\\.\\DISPLAY1 phys=2560x1440 scale=1 logical=2560x1440",
          "env: monitor#0 \\\\.\\DISPLAY1 phys=2560x1440 scale=1 pos=0,0"}},
        {"no monitor info",
         win::sim::Scenario::win11(),
         true,
         false,
         {"env: primary monitor - phys=0x0 scale=1 logical=0x0", "env: monitor#0 - phys=0x0 scale=1 pos=0,0"}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto lines = run_setup(r.scenario, false, [&](AppHarness&) {
                         win::sim::set_monitor_failures(r.info_fails, r.dpi_fails);
                     }).lines;
        std::vector<std::string> monitor_lines;
        for (auto const& l : lines)
            if (l.rfind("env: primary monitor", 0) == 0 || l.rfind("env: monitor#", 0) == 0) monitor_lines.push_back(l);
        EXPECT_EQ(monitor_lines, r.lines);
    }
}

// The desktop line per shell state.
TEST_F(SetupReport, DesktopLine) {
    EXPECT_EQ(first_with_prefix(run_setup(win::sim::Scenario::noshell()).lines, "env: desktop "),
              "env: desktop progman=0x0 vis=false rect=None workerw=0(vis=0)");
    auto run = run_setup(win::sim::Scenario::win10().already_split());
    EXPECT_EQ(first_with_prefix(run.lines, "env: desktop "),
              "env: desktop progman=0x" + desktop::hwnd_hex(run.progman) +
                  " vis=true rect=Some((0, 0, 1920, 1080)) workerw=2(vis=2)");
}

// The working directory is quoted with backslashes, quotes and control characters escaped.
TEST_F(SetupReport, WorkingDirectoryIsEscaped) {
    auto odd = desktest::home().root() / "dir \"q\" back\\slash\ttab";
    std::filesystem::create_directories(odd);
    auto before = std::filesystem::current_path();
    std::filesystem::current_path(odd);
    auto run = run_setup(win::sim::Scenario::win11());
    std::filesystem::current_path(before);
    std::string args = first_with_prefix(run.lines, "env: args=");
    std::string want = "cwd=Some(\"" + desktest::home().root().string() + "/dir \\\"q\\\" back\\\\slash\\ttab\")";
    EXPECT_TRUE(args.ends_with(want)) << args;
}

// With the window "main" the attach thread starts after the report and runs its sequence.
TEST_F(SetupReport, StartsTheAttachThreadForTheMainWindow) {
    auto lines = run_setup(win::sim::Scenario::win11(), true).lines;
    auto logfile =
        std::find_if(lines.begin(), lines.end(), [](auto const& l) { return l.rfind("env: logfile=", 0) == 0; });
    ASSERT_NE(logfile, lines.end());
    // The attach thread's first line is the first "wp:" line after the report (the input threads
    // write their own start lines meanwhile).
    auto first_wp = std::find_if(logfile, lines.end(), [](auto const& l) { return l.rfind("wp: ", 0) == 0; });
    ASSERT_NE(first_wp, lines.end());
    EXPECT_EQ(*first_wp, "wp: 挂载线程启动（600ms 后开始）");
    EXPECT_EQ(desktest::count_prefix(lines, "wp: ⚠ setup"), 0u);
    EXPECT_EQ(desktest::count_prefix(lines, "selfcheck: 最终 painted_on_screen=true"), 1u);
}

// The set-up sweeps stale temporary files from every folder the pages' files are written to,
// and leaves fresh ones, which another process of ours may be writing.
TEST_F(SetupReport, SweepsStaleTemporaryFiles) {
    namespace fs = std::filesystem;
    std::vector<fs::path> const folders = {services::settings_path().parent_path(), services::backup_dir(),
                                           services::asset_cache_dir()};
    auto const now = fs::file_time_type::clock::now();
    for (auto const& folder : folders) {
        fs::create_directories(folder);
        std::ofstream(folder / ".tmp-stale1") << "killed write";
        std::ofstream(folder / ".tmp-fresh1") << "write in progress";
        fs::last_write_time(folder / ".tmp-stale1", now - std::chrono::hours(3));
    }
    run_setup(win::sim::Scenario::win11());
    for (auto const& folder : folders) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(fs::exists(folder / ".tmp-stale1"));
        EXPECT_TRUE(fs::exists(folder / ".tmp-fresh1"));
        fs::remove(folder / ".tmp-fresh1");
    }
}

// The tray comes before every host thread: when it cannot be built, set-up fails after the
// whole report and starts nothing; otherwise the window handle is published for the watchdog.
TEST_F(SetupReport, TrayBeforeThreads) {
    struct Row {
        char const* name;
        webview::TrayFaults faults;
        bool ok;
    } const rows[] = {
        {"tray fails", {.tray = true}, false},
        {"menu fails", {.menu = true}, false},
        {"tray built", {}, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto mark = log_mark();
        // The child's findings, as bits of its exit code.
        constexpr int set_up = 1, tray_found = 2, handle_published = 4;
        int code = run_app_in_child(
            win::sim::Scenario::win11(), desktest::context_with({desktest::pond_window_config()}), false,
            [&](AppHarness& h) { webview::set_tray_faults(*h.app, r.faults); },
            [&](AppHarness& h) {
                win::HWND pond = h.pond();
                int found = 0;
                desktest::on_loop(*h.app, [&] {
                    if (root::setup_app(*h.app)) found |= set_up;
                    if (shell::find_pond_tray(*h.app)) found |= tray_found;
                });
                if (shell::MAIN_HWND.load() == pond) found |= handle_published;
                if (found & set_up) {
                    desktest::wait_virtual(
                        [&] { return desktest::count_prefix(log_since(mark), "show_desktop[idle]: ") > 0; }, 100,
                        attach_settles_ms);
                    desktest::settle_virtual(1000);
                }
                return found;
            });
        auto lines = log_since(mark);
        int const expected = r.ok ? set_up | tray_found | handle_published : 0;
        EXPECT_EQ(code, expected);
        ASSERT_FALSE(lines.empty());
        if (r.ok) {
            EXPECT_EQ(desktest::count_prefix(lines, "wp: 挂载线程启动"), 1u);
        } else {
            EXPECT_EQ(lines.back().rfind("env: logfile=", 0), 0u) << lines.back();
        }
    }
}

}  // namespace
