// The async run-time: every task runs, and tasks run side by side up to the worker limit.

#include "platform/webview/async_runtime.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace {

// A hang guard for waits on the workers; never reached when the run-time works.
constexpr std::uint64_t guard_ms = 20'000;

// Waits until every worker is back waiting, so the test does not end under a running one.
bool settle() {
    std::uint64_t const end = base::now_ms() + guard_ms;
    while (!webview::async_runtime_idle()) {
        if (base::now_ms() > end) return false;
        base::sleep_ms(1);
    }
    return true;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t count = 0;

    void arrive() {
        std::lock_guard lk(mutex);
        ++count;
        cv.notify_all();
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lk(mutex);
        return base::clock().wait_for(lk, cv, guard_ms, [&] { return count >= n; });
    }
};

// Tasks as many as the worker limit, each waiting until all of them have started: they finish
// only when they really run at the same time.
TEST(AsyncRuntime, RunsTasksSideBySideUpToTheLimit) {
    Gate started, finished;
    std::atomic<int> all_met{0};
    for (std::size_t i = 0; i < webview::async_worker_limit; ++i) {
        ASSERT_TRUE(webview::spawn_async([&] {
            started.arrive();
            if (started.wait_for_count(webview::async_worker_limit)) ++all_met;
            finished.arrive();
        }));
    }
    ASSERT_TRUE(finished.wait_for_count(webview::async_worker_limit));
    EXPECT_EQ(all_met.load(), static_cast<int>(webview::async_worker_limit));
    EXPECT_TRUE(settle());
}

// More tasks than workers: the rest wait in line and every one of them runs once.
TEST(AsyncRuntime, RunsEveryQueuedTask) {
    constexpr std::size_t n = 5 * webview::async_worker_limit;
    Gate done;
    std::atomic<std::size_t> runs[n] = {};
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(webview::spawn_async([&, i] {
            ++runs[i];
            done.arrive();
        }));
    }
    ASSERT_TRUE(done.wait_for_count(n));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1u) << "task " << i;
    EXPECT_TRUE(settle());
}

}  // namespace
