// The real program on the default simulated desktop, with its pages in Chromium: the start-up
// report, the attach behind the icons, the page's first frame and the on-screen proof, as the
// debug log tells them.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/log_reader.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace {
namespace fs = std::filesystem;

// Runs the built program as a child process in a temporary home and judges it from outside, by its
// exit status and its debug log. The test waits for the last attach line, ends the program with
// SIGTERM, and then matches the finished log against an ordered list of prefixes. The log file is
// the only channel between the two, and it is read afresh for every check, so the wait sees lines
// as they are added.
bool chromium_installed() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

std::vector<std::string> texts(fs::path const& log) {
    std::vector<std::string> out;
    for (auto const& e : fwtest::read_log(log)) out.push_back(e.text);
    return out;
}

bool has_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    for (auto const& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(DesktopAttach, DefaultDesktopShowsThePondBehindTheIcons) {
    if (!chromium_installed()) GTEST_SKIP() << "chromium is not installed";
    fwtest::TempHome home;
    home.set("FINWHIRL_ENGINE", std::nullopt);
    home.set("FINWHIRL_SIM_SCENARIO", std::nullopt);
    home.set("POND_NO_WP_GUARD", std::nullopt);
    fs::path const log_dir = home.product_dir();
    fs::path const log = log_dir / "host_debug.log";

    fwtest::Child c = fwtest::start_program(FW_BINARY, home.root() / "stderr.txt");
    ASSERT_GT(c.pid, 0);
    // The result is kept and asserted only after the child was signalled and waited for. An ASSERT
    // here would return at once and leave the program running.
    bool settled = fwtest::wait_until(log_dir, [&] { return has_prefix(texts(log), "wp: final hwnd=0x"); });
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(fwtest::wait_exit(c), 0);
    ASSERT_TRUE(settled) << "the attach never finished; log:\n" << ::testing::PrintToString(texts(log));

    auto lines = texts(log);
    // These are prefixes, so handles, times and other values that differ between runs stay out of
    // the comparison.
    std::vector<std::string> const in_order = {
        "---- process start ----",
        "---- boot v0.2.26 ----",
        "env: exe=" + fs::canonical(FW_BINARY).string(),
        "env: args=[\"" FW_BINARY "\"] cwd=Some(\"",
        "env: os=Windows 10 Pro 23H2 (build 22631.4602) arch=x86_64",
        "env: gpu=",
        "env: primary monitor \\\\.\\DISPLAY1 phys=1920x1080 scale=1 logical=1920x1080",
        "env: monitor#0 \\\\.\\DISPLAY1 phys=1920x1080 scale=1 pos=0,0",
        "env: desktop progman=0x",
        "env: docs=" + home.documents().string(),
        "env: userdata=" + home.userdata().string(),
        "env: logfile=" + log.string(),
        "wp: 挂载线程启动（600ms 后开始）",
        "wp: split: 🔧 已发 0x052C → Progman 下新生全屏 WorkerW 0x",
        "wp: 挂载前屏幕基准 [screen: #",
        "attach_valid: hwnd=0x",
        "wp: attach_valid=true hwnd=0x",
        "wp: pave tries=0 size_bad=false rect=Some((-8, -8, 1928, 1088))",
        "wp: show gate waited=",
        "wp: show() → Ok(())",
        "wp: mounted hwnd=0x",
        "selfcheck: 最终 painted_on_screen=true rect=Some((-8, -8, 1928, 1088))",
        "wp: final hwnd=0x",
    };
    // `at` only moves forward, and unlisted lines may lie between. With lines A, X, B, wanting A
    // then B stops at 0 and 2; wanting B then A runs to 3 and fails.
    std::size_t at = 0;
    for (auto const& want : in_order) {
        while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "missing, or out of order: " << want << "\n" << ::testing::PrintToString(lines);
    }
    // The page drew its first frame within the gate's three seconds.
    for (auto const& l : lines) {
        // The list above already demands this line, so the loop cannot pass by finding none.
        if (l.rfind("wp: show gate waited=", 0) == 0) {
            EXPECT_TRUE(l.ends_with("ms ready=true")) << l;
        }
    }
}

}  // namespace
