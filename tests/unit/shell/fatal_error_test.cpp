#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/base/thread.h"
#include "src/common/debug_log.h"
#include "src/common/fatal_error.h"
#include "tests/support/log_reader.h"

namespace {
namespace fs = std::filesystem;

TEST(PanicDescription, LocationThenMessage) {
    struct Row {
        webview::PanicInfo info;
        char const* expected;
    } const rows[] = {
        {{"src/a.cpp", 12, 7, "boom"}, "src/a.cpp:12:7\nboom"},
        {{"src/a.cpp", 12, 7, ""}, "src/a.cpp:12:7"},
        {{"b.cpp", 1, 1, "two\nlines"}, "b.cpp:1:1\ntwo\nlines"},
    };
    for (auto const& r : rows) EXPECT_EQ(common::panic_description(r.info), r.expected);
}

// A fatal error ends the process at once with status 134 after the log line and the previous
// hook's report on standard error; each case runs in a child process.
class FatalError : public ::testing::Test {
protected:
    void SetUp() override {
        // A forked child shares this process's log directory (a re-run program would pick its own).
        GTEST_FLAG_SET(death_test_style, "fast");
        std::error_code ec;
        fs::remove(common::log_file_path(), ec);
    }
    std::vector<fwtest::LogEntry> panics() {
        std::vector<fwtest::LogEntry> out;
        for (auto& e : fwtest::read_log(common::log_file_path())) {
            if (e.text.rfind("PANIC: ", 0) == 0) out.push_back(e);
        }
        return out;
    }
};

// The line of the fatal() call below, known to the parent without running it.
constexpr int fatal_call_line = __LINE__ + 2;
void fatal_here(char const* message) {
    common::fatal(message);
}

TEST_F(FatalError, OnMainThreadLogsLocationAndMessage) {
    EXPECT_EXIT(
        {
            common::install_fatal_error_hook();
            fatal_here("boom");
        },
        ::testing::ExitedWithCode(134), "fatal error in thread [0-9]+ at .*fatal_error_test.cpp:[0-9]+:[0-9]+:\nboom");
    auto p = panics();
    ASSERT_EQ(p.size(), 1u);
    std::regex const expected(R"(PANIC: .*fatal_error_test\.cpp:(\d+):\d+\nboom)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(p[0].text, m, expected)) << p[0].text;
    EXPECT_EQ(std::stoi(m[1]), fatal_call_line);
}

TEST_F(FatalError, WithoutMessageEndsAfterTheLocation) {
    EXPECT_EXIT(
        {
            common::install_fatal_error_hook();
            common::fatal("");
        },
        ::testing::ExitedWithCode(134), "");
    auto p = panics();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(std::regex_match(p[0].text, std::regex(R"(PANIC: .*fatal_error_test\.cpp:\d+:\d+)"))) << p[0].text;
}

// Every route into the hook: a worker thread, an uncaught exception, the fatal signals.
TEST_F(FatalError, EveryRouteIsLogged) {
    struct Row {
        char const* name;
        void (*trigger)();
        char const* message;
    } const rows[] = {
        {"worker thread",
         [] {
             (void)base::start_thread("worker", 0, [] { common::fatal("worker failed"); });
             for (;;) pause();
         },
         "worker failed"},
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("escaped"); }).join(); },
         "uncaught exception: escaped"},
        {"SIGSEGV", [] { ::raise(SIGSEGV); }, "fatal signal SIGSEGV"},
        {"SIGFPE", [] { ::raise(SIGFPE); }, "fatal signal SIGFPE"},
        {"abort", [] { std::abort(); }, "fatal signal SIGABRT"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::error_code ec;
        fs::remove(common::log_file_path(), ec);
        EXPECT_EXIT(
            {
                common::install_fatal_error_hook();
                r.trigger();
            },
            ::testing::ExitedWithCode(134), r.message);
        auto p = panics();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_THAT(p[0].text, ::testing::EndsWith(std::string("\n") + r.message));
    }
}

}  // namespace
