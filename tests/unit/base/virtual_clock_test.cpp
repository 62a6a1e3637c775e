#include "platform/base/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/thread.h"

namespace {

// advance() wakes exactly the sleepers whose deadline has passed.
TEST(VirtualClock, ManualAdvanceWakesDueSleepers) {
    base::VirtualClock clock({.auto_advance = false});
    std::atomic<int> woke{0};
    std::thread a([&] { clock.sleep_ms(100); woke |= 1; });
    std::thread b([&] { clock.sleep_ms(300); woke |= 2; });
    ASSERT_TRUE(clock.await_waiting(2));
    clock.advance(150);
    a.join();
    EXPECT_EQ(woke.load(), 1);
    clock.advance(150);
    b.join();
    EXPECT_EQ(woke.load(), 3);
    EXPECT_EQ(clock.now_ms(), 1'000'300u);
}

// With every registered thread asleep, time jumps to the earliest deadline by itself, so a
// thread sleeping 30 virtual seconds in 1-second steps finishes at once and at the right time.
TEST(VirtualClock, AutoAdvanceWhenAllRegisteredThreadsWait) {
    base::VirtualClock clock;
    base::set_clock(&clock);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::uint64_t finished_at = 0;
    ASSERT_TRUE(base::start_thread("sleeper", 0, [&] {
        auto start = base::now_ms();
        for (int i = 0; i < 30; ++i) base::sleep_ms(1000);
        std::lock_guard g(m);
        finished_at = base::now_ms() - start;
        done = true;
        cv.notify_all();
    }));
    {
        std::unique_lock lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return done; }));
    }
    base::set_clock(nullptr);
    EXPECT_EQ(finished_at, 30'000u);
}

// A timed wait returns false at its virtual deadline and true as soon as its predicate holds.
TEST(VirtualClock, TimedWaitHonoursPredicateAndDeadline) {
    base::VirtualClock clock({.auto_advance = false});
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    bool result = true;
    std::thread waiter([&] {
        std::unique_lock lk(m);
        result = clock.wait_for(lk, cv, 500, [&] { return flag; });
    });
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(499);
    EXPECT_EQ(clock.waiting(), 1u);
    clock.advance(1);
    waiter.join();
    EXPECT_FALSE(result);

    std::thread waiter2([&] {
        std::unique_lock lk(m);
        result = clock.wait_for(lk, cv, base::forever_ms, [&] { return flag; });
    });
    ASSERT_TRUE(clock.await_waiting(1));
    {
        std::lock_guard g(m);
        flag = true;
    }
    cv.notify_all();
    waiter2.join();
    EXPECT_TRUE(result);
}

}  // namespace

namespace {

// A thread that never registered (a test's own thread) may wait as long as it likes: time stays
// put while a registered thread is still running.
TEST(VirtualClock, UnregisteredWaitsDoNotHoldOrPushTime) {
    base::VirtualClock clock;
    base::set_clock(&clock);
    std::atomic<bool> release{false};
    std::atomic<bool> worker_done{false};
    ASSERT_TRUE(base::start_thread("busy", 0, [&] {
        while (!release.load()) std::this_thread::yield();  // running, not waiting in the clock
        worker_done = true;
    }));
    auto start = clock.now_ms();
    std::thread outsider([&] { clock.sleep_ms(5'000); });
    ASSERT_TRUE(clock.await_waiting(1));
    // Give the ticker many quiet periods in which a wrong count would have jumped.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock.now_ms(), start);
    release = true;
    while (!worker_done.load()) std::this_thread::yield();
    clock.advance(5'000);
    outsider.join();
    base::set_clock(nullptr);
}

}  // namespace
