// The set-up step's environment report over the simulated machine (registry, monitors, shell)
// and the start of the attach thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/registry.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/registry_sim.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/shell/directories.h"
#include "src/shell/setup_app.h"
#include "src/shell/tray.h"
#include "src/shell/watchdogs.h"
#include "platform/webview/tray.h"
#include "unit/attach/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::first_with_prefix;
using desktest::log_mark;
using desktest::log_since;

constexpr std::string_view version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view display_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// A cap on the wait for the attach sequence to end (it takes about 10 s of virtual time), so no
// host thread outlives the application.
constexpr std::uint64_t attach_settles_ms = 30'000;

struct SetupRun {
    std::vector<std::string> lines;
    win::HWND progman = nullptr;  // the shell window while the program ran
};

// Runs the set-up step on a fresh application and answers the lines it wrote (and, with the
// window "main", the attach thread's lines until it settled).
SetupRun run_setup(win::sim::Scenario const& scenario, bool with_main = false) {
    AppHarness h(scenario,
                 desktest::context_with(with_main ? std::vector{desktest::pond_window_config()}
                                                  : std::vector<webview::WindowConfig>{}),
                 [](webview::Builder& b) { b.setup(shell::setup_app); });
    SetupRun run;
    auto mark = log_mark();
    h.run([&](webview::App&) {
        run.progman = win::sim::shell().progman;
        if (!with_main) return;
        // The attach thread's last lines come from the desktop show; it ends after one more look
        // at the window.
        desktest::wait_virtual([&] { return desktest::count_prefix(log_since(mark), "show_desktop[idle]: ") > 0; }, 100,
                               attach_settles_ms);
        desktest::settle_virtual(1000);
    });
    run.lines = log_since(mark);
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
        "env: docs=" + shell::documents_dir().string(),
        "env: userdata=" + shell::user_data_dir().string(),
        "env: logfile=" + shell::log_file_path().string(),
        "wp: ⚠ setup 阶段拿不到 label=main 的主窗 —— 壁纸根本不会挂载！",
    };
    ASSERT_EQ(lines.size(), expected_starts.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected_starts[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines[1], expected_starts[1]);
    EXPECT_EQ(lines[3], expected_starts[3]);
    EXPECT_EQ(shell::user_data_dir(), desktest::home().userdata());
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
        std::vector<std::string> lines;
        {
            AppHarness h(r.scenario, desktest::context_with({}),
                         [](webview::Builder& b) { b.setup(shell::setup_app); });
            win::sim::set_monitor_failures(r.info_fails, r.dpi_fails);
            auto mark = log_mark();
            h.run([](webview::App&) {});
            lines = log_since(mark);
        }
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
    ASSERT_NE(logfile + 1, lines.end());
    EXPECT_EQ(*(logfile + 1), "wp: 挂载线程启动（600ms 后开始）");
    EXPECT_EQ(desktest::count_prefix(lines, "wp: ⚠ setup"), 0u);
    EXPECT_EQ(desktest::count_prefix(lines, "selfcheck: 最终 painted_on_screen=true"), 1u);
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
        shell::MAIN_HWND = nullptr;
        AppHarness h(win::sim::Scenario::win11());
        webview::set_tray_faults(*h.app, r.faults);
        auto mark = log_mark();
        bool ok = false;
        bool tray_found = false;
        win::HWND pond = nullptr;
        h.run([&](webview::App& app) {
            pond = h.pond();
            desktest::on_loop(app, [&] {
                ok = static_cast<bool>(shell::setup_app(app));
                tray_found = shell::find_pond_tray(app).has_value();
            });
            if (ok) {
                desktest::wait_virtual(
                    [&] { return desktest::count_prefix(log_since(mark), "show_desktop[idle]: ") > 0; }, 100,
                    attach_settles_ms);
                desktest::settle_virtual(1000);
            }
        });
        auto lines = log_since(mark);
        EXPECT_EQ(ok, r.ok);
        EXPECT_EQ(tray_found, r.ok);
        ASSERT_FALSE(lines.empty());
        if (r.ok) {
            EXPECT_EQ(shell::MAIN_HWND.load(), pond);
            EXPECT_EQ(desktest::count_prefix(lines, "wp: 挂载线程启动"), 1u);
        } else {
            EXPECT_EQ(lines.back().rfind("env: logfile=", 0), 0u) << lines.back();
            EXPECT_EQ(shell::MAIN_HWND.load(), nullptr);
        }
    }
}

}  // namespace
