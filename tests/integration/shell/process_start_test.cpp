// The real program, started in a temporary home with the browser-less engine.

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "tests/support/log_reader.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace {
namespace fs = std::filesystem;

std::string read_file(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using fwtest::Child;
using fwtest::wait_exit;
using fwtest::wait_until;

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        home.set("FINWHIRL_ENGINE", "headless");
        home.set("FINWHIRL_TEST_PANIC", std::nullopt);
        home.set("FINWHIRL_OPENER_EXEC", std::nullopt);
    }
    fs::path log() const { return home.product_dir() / "host_debug.log"; }
    std::vector<fwtest::LogEntry> entries() const { return fwtest::read_log(log()); }
    bool log_has(std::string const& text, std::size_t n = 1, bool prefix = false) const {
        return fwtest::count_entries(entries(), text, prefix) >= n;
    }

    fwtest::TempHome home;
};

// A start writes "---- process start ----" first, runs until SIGTERM and then exits with 0 after
// logging the exit request.
TEST_F(ProcessStart, RunsUntilTerminated) {
    Child c = fwtest::start_program(FW_BINARY, home.root() / "stderr.txt");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(wait_until(home.product_dir(), [&] { return log_has("---- process start ----"); }));
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(wait_exit(c), 0) << read_file(c.stderr_file);
    auto e = entries();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front().text, "---- process start ----");
    EXPECT_EQ(e.front().source, "HOST");
    EXPECT_EQ(fwtest::count_entries(e, "ExitRequested code=Some(0)"), 1u);
    EXPECT_FALSE(fs::exists(home.product_dir() / ".log_probe"));
    EXPECT_TRUE(fs::is_directory(home.userdata()));
}

// A second start hands over to the first and ends with 0; the first keeps running and hears of it.
TEST_F(ProcessStart, SecondStartHandsOver) {
    Child first = fwtest::start_program(FW_BINARY, home.root() / "first.txt");
    ASSERT_GT(first.pid, 0);
    fs::path sock = home.runtime() / "org.finwhirl.pond.sock";
    ASSERT_TRUE(wait_until(home.runtime(), [&] { return fs::exists(sock); }));

    Child second = fwtest::start_program(FW_BINARY, home.root() / "second.txt");
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(wait_exit(second), 0) << read_file(second.stderr_file);
    ASSERT_TRUE(wait_until(home.product_dir(), [&] { return log_has("single-instance:", 1, true); }))
        << "the running process did not report the second start";
    EXPECT_EQ(::kill(first.pid, 0), 0) << "the first process must still run";
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(wait_exit(first), 0) << read_file(first.stderr_file);
    EXPECT_EQ(fwtest::count_entries(entries(), "---- process start ----"), 2u);
    EXPECT_EQ(fwtest::count_entries(entries(), "---- boot v", true), 1u);
}

// A fatal error on a worker thread, raised or a fault (its stack overflowed): the PANIC entry with
// its location and message, then the default report on standard error, and the process is gone
// with the fast-fail status.
TEST_F(ProcessStart, FatalErrorOnAWorker) {
    struct Row {
        char const* mode;
        char const* entry;  // the PANIC entry, as a pattern
        char const* message;
    } const rows[] = {
        {"worker", R"(PANIC: \S*src/root/run\.cpp:\d+:\d+\ndiagnostic fatal error requested by FINWHIRL_TEST_PANIC)",
         "diagnostic fatal error requested by FINWHIRL_TEST_PANIC"},
        {"overflow", R"(PANIC: \S*src/common/fatal_error\.cpp:\d+:\d+\nfatal signal SIGSEGV)", "fatal signal SIGSEGV"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.mode);
        fs::remove(log());
        home.set("FINWHIRL_TEST_PANIC", r.mode);
        Child c = fwtest::start_program(FW_BINARY, home.root() / "stderr.txt");
        ASSERT_GT(c.pid, 0);
        EXPECT_EQ(wait_exit(c), 134);
        std::vector<fwtest::LogEntry> panics;
        for (auto const& e : entries()) {
            if (e.text.rfind("PANIC: ", 0) == 0) panics.push_back(e);
        }
        ASSERT_EQ(panics.size(), 1u);
        EXPECT_TRUE(std::regex_match(panics[0].text, std::regex(r.entry))) << panics[0].text;
        std::string err = read_file(c.stderr_file);
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
}

// A portable copy: with Documents\Finwhirl unwritable, the log goes to the "userdata" folder
// beside the executable, which wins over Documents\Finwhirl\userdata; a file of that name does not.
TEST_F(ProcessStart, PortableUserDataTakesTheLog) {
    struct Row {
        char const* name;
        bool userdata_is_dir;
        fs::path expected_log_dir;  // relative to the root
    } const rows[] = {
        {"portable folder", true, "bin/userdata"},
        {"a file named userdata", false, "tmp/Finwhirl"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        fwtest::TempHome inner;
        inner.set("FINWHIRL_ENGINE", "headless");
        inner.set("FINWHIRL_USERDATA_DIR", std::nullopt);
        fs::create_directories(inner.root() / "bin");
        fs::copy_file(FW_BINARY, inner.root() / "bin" / "finwhirl");
        if (r.userdata_is_dir) fs::create_directories(inner.root() / "bin" / "userdata");
        else std::ofstream(inner.root() / "bin" / "userdata") << "x";
        // Documents\Finwhirl cannot be a directory: a file holds its name.
        std::ofstream(inner.product_dir()) << "x";
        fs::path log_dir = inner.root() / r.expected_log_dir;
        Child c = fwtest::start_program(inner.root() / "bin" / "finwhirl", inner.root() / "stderr.txt");
        ASSERT_GT(c.pid, 0);
        ASSERT_TRUE(wait_until(log_dir, [&] {
            return fwtest::count_entries(fwtest::read_log(log_dir / "host_debug.log"), "---- process start ----") == 1;
        }));
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(wait_exit(c), 0) << read_file(c.stderr_file);
    }
}

}  // namespace
