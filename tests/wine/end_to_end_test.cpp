// finwhirl.exe itself under Wine, on the scripted shell in both layouts: what its debug log says
// from the boot to the self-check, a second start handing over to the first, and the end through
// WM_CLOSE to its window.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/kernel32.h"
#include "wine/support/program_process.h"
#include "wine/support/shell_process.h"
#include "wine/support/wine_limits.h"

namespace {

using wine_test::Layout;

// Generous: the program's self-check alone waits about 8.4 s when nothing reaches the screen,
// and a loaded machine runs Wine slowly.
unsigned const log_timeout_ms = 120000;
unsigned const exit_timeout_ms = 30000;
char const* const final_line = "selfcheck: 最终 painted_on_screen=";

std::size_t count_of(std::string const& text, std::string const& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// The log once it holds `needle` (or what it holds when the program ended or the time ran out).
std::string wait_for_log(wine_test::Program const& program, std::string const& log, std::string const& needle) {
    std::string text;
    for (unsigned waited = 0; waited < log_timeout_ms; waited += 200) {
        text = wine_test::read_text_file(log);
        if (text.find(needle) != std::string::npos || wine_test::wait_for_exit(program, 0) >= 0) break;
        wine_test::pump_messages(200);
    }
    return text;
}

std::string line_with(std::string const& text, std::string const& start) {
    auto at = text.find(start);
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

class EndToEnd : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        ASSERT_TRUE(wine_test::start_shell(GetParam()));
        log = wine_test::default_log_path();
        wine_test::delete_file(log);
        userdata = wine_test::make_test_folder("finwhirl-e2e") + "\\userdata";
    }
    void TearDown() override {
        wine_test::end_program(second);
        wine_test::end_program(first);
        wine_test::kill_shell();
    }

    std::string log;
    std::string userdata;
    wine_test::Program first;
    wine_test::Program second;
};

TEST_P(EndToEnd, BootsAttachesChecksHandsOverAndCloses) {
    first = wine_test::start_program({}, userdata);
    ASSERT_NE(first.process, nullptr);
    std::string text = wait_for_log(first, log, final_line);
    ASSERT_NE(text.find(final_line), std::string::npos) << text;

    // The boot: the first line of the process, then the report.
    EXPECT_EQ(text.find("[HOST] [INFO] ---- process start ----"), text.find("[HOST]"));
    EXPECT_LT(text.find("---- process start ----"), text.find("---- boot v"));
    win::RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_EQ(win::RtlGetVersion(&version), 0);
    std::string const os = line_with(text, "env: os=");
    EXPECT_NE(os.find("Windows " + std::to_string(version.dwMajorVersion)), std::string::npos) << os;
    EXPECT_NE(os.find("(build " + std::to_string(version.dwBuildNumber) + "."), std::string::npos) << os;
    EXPECT_EQ(line_with(text, "env: userdata="), "env: userdata=" + userdata);
    EXPECT_EQ(line_with(text, "env: logfile="), "env: logfile=" + log);
    EXPECT_NE(line_with(text, "env: desktop progman=0x").find(" vis=true rect=Some((0, 0, "), std::string::npos) << text;

    // The split and the attach: classic has no full-screen WorkerW inside Progman after the split
    // and hosts the pond in the top-level WorkerW; raised gets that WorkerW and hosts the pond in
    // Progman above it.
    bool const classic = GetParam() == Layout::Classic;
    std::string const split = line_with(text, "wp: split: ");
    EXPECT_NE(split.find(classic ? "wp: split: ⚠ 发过 0x052C 但仍未见全屏 WorkerW 子级"
                                 : "wp: split: 🔧 已发 0x052C → Progman 下新生全屏 WorkerW 0x"),
              std::string::npos)
        << split;
    std::string const host = classic ? "WorkerW" : "Progman";
    EXPECT_NE(line_with(text, "find_host: best=").find(" class=" + host + " "), std::string::npos) << text;
    std::string const attach = line_with(text, "attach_valid: hwnd=0x");
    EXPECT_NE(attach.find(" class=" + host + " "), std::string::npos) << attach;
    EXPECT_NE(attach.find(" ok=true"), std::string::npos) << attach;
    EXPECT_NE(text.find("wp: attach_valid=true hwnd=0x"), std::string::npos) << text;
    EXPECT_NE(text.find("wp: mounted hwnd=0x"), std::string::npos) << text;

    // The self-check: its baseline is trusted (the shell's wallpaper is not one colour), so it
    // judges. Under Wine the pond inside the shell's window never reaches the screen: every stage
    // fails, the sequence gives up once and the program goes on.
    EXPECT_EQ(text.find("采样不可信"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, final_line), 1u);
    if (wine_test::under_wine()) {
        std::cout << "[ wine     ] " << wine_test::reason(wine_test::WineLimit::ForeignChildPaint) << "\n";
        EXPECT_NE(text.find("selfcheck[1-初挂]: 3 次采样与挂载前基准**逐点相同**"), std::string::npos) << text;
        EXPECT_NE(text.find("selfcheck[4-置顶诊断]: 🔴 置顶后依旧不上屏"), std::string::npos) << text;
        EXPECT_NE(text.find("selfcheck: ⛔ 结论=全部策略均未让画面出现"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(final_line) + "false rect="), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find(std::string(final_line) + "true rect="), std::string::npos) << text;
    }

    // A second start hands its arguments to the first and ends with 0 before any window.
    second = wine_test::start_program({"again"}, userdata);
    ASSERT_NE(second.process, nullptr);
    EXPECT_EQ(wine_test::wait_for_exit(second, exit_timeout_ms), 0);
    text = wait_for_log(first, log, "single-instance: 重复启动");
    EXPECT_NE(text.find("single-instance: 重复启动 → 请求旧实例显示鱼塘（Win+D）"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "---- process start ----"), 2u);
    EXPECT_EQ(count_of(text, "---- boot v"), 1u);

    // WM_CLOSE to the pond window: the close is reported, the last window goes and the program
    // exits cleanly with 0.
    ASSERT_TRUE(wine_test::close_program_window(first));
    EXPECT_EQ(wine_test::wait_for_exit(first, exit_timeout_ms), 0);
    text = wine_test::read_text_file(log);
    EXPECT_NE(text.find("win: close-requested label=main"), std::string::npos) << text;
    EXPECT_NE(text.find("ExitRequested code=None"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Layouts, EndToEnd, ::testing::Values(Layout::Classic, Layout::Raised),
                         [](auto const& info) { return std::string(wine_test::layout_name(info.param)); });

}  // namespace
