#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/base/virtual_clock.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "tests/support/log_reader.h"

namespace {
namespace fs = std::filesystem;

// Each test starts with no log files in the (process-wide) log directory.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        log = common::log_file_path();
        rotated = log;
        rotated += ".1";
        clear();
    }
    void TearDown() override { clear(); }
    void clear() {
        std::error_code ec;
        fs::remove_all(log, ec);
        fs::remove_all(rotated, ec);
    }
    static void write_bytes(fs::path const& p, std::size_t n, char fill) {
        std::ofstream(p, std::ios::binary) << std::string(n, fill);
    }
    fs::path log, rotated;
};

TEST_F(DebugLog, PathIsInTheLogDirectoryAndStable) {
    EXPECT_EQ(log, common::log_dir() / "host_debug.log");
    EXPECT_EQ(common::log_file_path(), log);
}

// The line format, with the local time fixed by a virtual clock in UTC.
TEST_F(DebugLog, LineFormat) {
    char const* old_tz = std::getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    base::VirtualClock::Options opt;
    opt.start_unix_ns = 1'772'874'301'042'000'000;  // 2026-03-07 09:05:01.042 UTC
    opt.auto_advance = false;
    base::VirtualClock clock(opt);
    base::set_clock(&clock);
    common::debug_log("HOST", "INFO", "---- process start ----");
    common::debug_log("UI", "WARN", "two\nlines");
    base::set_clock(nullptr);
    if (old_tz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();

    std::ifstream in(log, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all,
              "[2026-03-07 09:05:01.042] [HOST] [INFO] ---- process start ----\n"
              "[2026-03-07 09:05:01.042] [UI] [WARN] two\nlines\n");
}

// Rotation happens before the new line when the file holds 1,000,000 bytes or more.
TEST_F(DebugLog, Rotation) {
    struct Row {
        std::size_t size;
        bool older_copy;  // a host_debug.log.1 exists beforehand
        bool rotates;
    } const rows[] = {
        {999'999, false, false},
        {999'999, true, false},
        {1'000'000, false, true},
        {1'000'000, true, true},
        {1'000'500, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size << (r.older_copy ? " with .1" : ""));
        clear();
        write_bytes(log, r.size, 'a');
        if (r.older_copy) write_bytes(rotated, 10, 'o');
        common::debug_log("HOST", "INFO", "next");
        auto lines = fwtest::read_log(log);
        if (r.rotates) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, "next");
            EXPECT_EQ(fs::file_size(rotated), r.size);  // the full file, replacing an older copy
        } else {
            EXPECT_GT(fs::file_size(log), r.size);
            EXPECT_EQ(fs::exists(rotated), r.older_copy);
            if (r.older_copy) {
                EXPECT_EQ(fs::file_size(rotated), 10u);
            }
        }
    }
}

// A rotated copy that can be neither deleted nor replaced (on Linux a non-empty directory of that
// name refuses both, as a read-only file does on Windows): the current file keeps growing, and
// each later line tries again.
TEST_F(DebugLog, RotationRefusedKeepsGrowingAndRetries) {
    write_bytes(log, 1'000'000, 'a');
    fs::create_directories(rotated / "stuck");
    common::debug_log("HOST", "INFO", "first");
    common::debug_log("HOST", "INFO", "second");
    EXPECT_GT(fs::file_size(log), 1'000'000u);
    EXPECT_TRUE(fs::is_directory(rotated));

    fs::remove_all(rotated);
    common::debug_log("HOST", "INFO", "third");
    auto lines = fwtest::read_log(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "third");
    EXPECT_GT(fs::file_size(rotated), 1'000'000u);
}

// log_if_changed writes a text only when it differs from the last one under the same tag.
TEST_F(DebugLog, LogIfChanged) {
    struct Step {
        char const* tag;
        char const* text;
    } const steps[] = {
        {"zslot_t", "A"}, {"zslot_t", "A"}, {"zslot_t", "B"}, {"zslot_t", "A"},
        {"tag_one", "same"}, {"tag_two", "same"}, {"tag_two", "same"},
    };
    for (auto const& s : steps) common::log_if_changed(s.tag, s.text);
    std::vector<std::string> texts;
    for (auto const& e : fwtest::read_log(log)) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "A", "same", "same"}));
    for (auto const& e : fwtest::read_log(log)) {
        EXPECT_EQ(e.source, "HOST");
        EXPECT_EQ(e.level, "INFO");
    }
}

// Lines of several threads never interleave.
TEST_F(DebugLog, ConcurrentLinesStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) common::debug_log("HOST", "INFO", "t" + std::to_string(t) + std::string(200, 'x'));
        });
    }
    for (auto& th : threads) th.join();
    auto entries = fwtest::read_log(log);
    ASSERT_EQ(entries.size(), 200u);
    for (auto const& e : entries) EXPECT_EQ(e.text.size(), 202u);
}

// Processes that log to one file rotate it once between them: the rotated copy is always a full
// file, never the few lines one process wrote after another had just rotated. Watched all along
// from here, as it changes under the writers.
TEST_F(DebugLog, ProcessesLoggingTogetherKeepTheFullRotatedFile) {
    constexpr int writers = 4;
    constexpr std::size_t bytes_each = 1'500'000;  // six rotations between them
    std::string const text(200, 'p');
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (std::size_t done = 0; done < bytes_each; done += text.size() + 40) common::debug_log("HOST", "INFO", text);
            std::_Exit(0);
        }
        pids.push_back(pid);
    }
    std::uintmax_t smallest_copy = UINTMAX_MAX;
    bool gone_again = false;  // missing after it was first made
    int running = writers;
    while (running > 0) {
        std::error_code ec;
        auto const size = fs::file_size(rotated, ec);
        if (!ec) smallest_copy = std::min(smallest_copy, size);
        else if (smallest_copy != UINTMAX_MAX) gone_again = true;
        for (auto& pid : pids) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
                --running;
            }
        }
    }
    ASSERT_NE(smallest_copy, UINTMAX_MAX) << "the writers never rotated";
    EXPECT_GE(smallest_copy, 1'000'000u);
    EXPECT_FALSE(gone_again) << "the rotated copy was deleted and not replaced";
    for (auto const& file : {log, rotated}) {
        for (auto const& e : fwtest::read_log(file)) EXPECT_EQ(e.text, text);
    }
}

// A failing log (the directory gone) loses the line and does not reach the caller.
TEST_F(DebugLog, FailuresAreSwallowed) {
    fs::create_directories(log / "not-a-file");
    common::debug_log("HOST", "INFO", "lost");
    EXPECT_TRUE(fs::is_directory(log));
}

// A fatal-error line does not wait forever for a log lock held by a thread that cannot finish
// (here: stuck opening a pipe nobody reads).
TEST_F(DebugLog, FatalLineDoesNotHangOnAHeldLock) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    std::atomic<long> tid{0};
    std::thread stuck([&tid] {
        tid = ::syscall(SYS_gettid);
        common::debug_log("HOST", "INFO", "stuck writer");
    });
    // Wait until the writer sits in openat() on the pipe, which it only reaches holding the lock.
    for (;;) {
        long t = tid.load();
        if (t != 0) {
            std::ifstream sc("/proc/self/task/" + std::to_string(t) + "/syscall");
            long nr = -1;
            if (sc >> nr && nr == SYS_openat) break;
        }
        std::this_thread::yield();
    }
    common::debug_log_fatal("HOST", "INFO", "PANIC: while stuck");  // must return
    // Release the stuck writer by reading the pipe.
    std::ifstream reader(log);
    std::string got;
    std::getline(reader, got);
    stuck.join();
    EXPECT_NE(got.find("stuck writer"), std::string::npos);
}

}  // namespace
