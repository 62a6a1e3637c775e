// The browser's command line as the Chromium engine composes it, checked without starting one.

#include "platform/webview/posix/cdp_launch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using webview::cdp::browser_command;
using webview::cdp::LaunchInputs;

bool has(std::vector<std::string> const& args, std::string const& a) {
    return std::find(args.begin(), args.end(), a) != args.end();
}

// A directory holding an executable "chromium", found through PATH.
class BrowserCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("browser_command_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "chromium") << "#!/bin/sh\n";
        std::filesystem::permissions(m_dir / "chromium", std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    LaunchInputs inputs() const {
        LaunchInputs in;
        in.search_path = "/nonexistent:" + m_dir.string();
        in.data_dir = "/home/u/data/EBWebView";
        return in;
    }
    std::filesystem::path m_dir;
};

// browser_command with the same inputs but for one field: which switches the engine adds.
TEST_F(BrowserCommandTest, AddsItsSwitchesByEnvironment) {
    struct Row {
        char const* name;
        bool display, root;
        std::vector<std::string> present, absent;
    } const rows[] = {
        {"headless user", false, false, {"--headless=new"}, {"--no-sandbox", "--no-startup-window"}},
        {"headless root", false, true, {"--headless=new", "--no-sandbox"}, {"--no-startup-window"}},
        {"display user", true, false, {"--no-startup-window"}, {"--headless=new", "--no-sandbox"}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto in = inputs();
        in.has_display = r.display;
        in.root = r.root;
        auto cmd = browser_command(in);
        ASSERT_TRUE(cmd) << cmd.error().message;
        EXPECT_EQ(cmd->program, (m_dir / "chromium").string());
        for (auto const& a : {"--remote-debugging-pipe", "--user-data-dir=/home/u/data/EBWebView", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync",
                              "--disable-quic", "--disable-gpu", "--enable-unsafe-swiftshader"})
            EXPECT_TRUE(has(cmd->args, a)) << a;
        for (auto const& a : r.present) EXPECT_TRUE(has(cmd->args, a)) << a;
        for (auto const& a : r.absent) EXPECT_FALSE(has(cmd->args, a)) << a;
    }
}

// The windows' arguments come last but for the extra ones, each switch as given and in order.
TEST_F(BrowserCommandTest, PassesWindowAndExtraArgumentsInOrder) {
    auto in = inputs();
    in.window_args = "--autoplay-policy=no-user-gesture-required --disable-features=A,B";
    in.extra_args = "  --remote-debugging-port=0\t--lang=ja ";
    auto cmd = browser_command(in);
    ASSERT_TRUE(cmd);
    std::vector<std::string> const tail(cmd->args.end() - 4, cmd->args.end());
    std::vector<std::string> const expected = {"--autoplay-policy=no-user-gesture-required", "--disable-features=A,B",
                                               "--remote-debugging-port=0", "--lang=ja"};
    EXPECT_EQ(tail, expected);
}

// Where the browser is looked for: a name goes through the absolute PATH entries only.
TEST_F(BrowserCommandTest, FindsTheBrowserOnlyWhereItMayLive) {
    struct Row {
        char const* name;
        std::string browser, path;
        bool found;
    } const rows[] = {
        {"on PATH", "", "/nonexistent:" + m_dir.string(), true},
        {"named on PATH", "chromium", m_dir.string(), true},
        {"by full path", (m_dir / "chromium").string(), "", true},
        {"missing", "", "/nonexistent", false},
        {"missing path", "/nonexistent/chromium", m_dir.string(), false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto in = inputs();
        in.browser = r.browser;
        in.search_path = r.path;
        EXPECT_EQ(browser_command(in).has_value(), r.found);
    }
}

// Empty and relative PATH entries name the working directory: a browser is never taken from it,
// even when one lies there.
TEST_F(BrowserCommandTest, IgnoresRelativePathEntries) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    auto in = inputs();
    in.search_path = ":.:bin";
    auto cmd = browser_command(in);
    std::filesystem::current_path(old);
    EXPECT_FALSE(cmd);
}

}  // namespace
