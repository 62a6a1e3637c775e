// Waitable timers of the simulated kernel32 on the virtual clock: when a wait ends for each kind
// of timer and due time, resets, periods, and handles that are not timers.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/virtual_clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/system_knobs.h"

namespace {

using namespace win;

// The virtual clock for one test, starting on a tick of the default timer grain (1000 ms is
// 64 ticks of 15.625 ms) and with the test thread registered, so time moves while it waits.
struct TimerClock : ::testing::Test {
    base::VirtualClock clock{base::VirtualClock::Options{1'000'000, 1'767'225'600'000'000'000, true}};
    void SetUp() override {
        base::set_clock(&clock);
        clock.thread_started();
        sim::set_high_resolution_timers(true);
    }
    void TearDown() override {
        clock.thread_ended();
        base::set_clock(nullptr);
        sim::set_high_resolution_timers(true);
    }
};

LARGE_INTEGER relative_ms(LONGLONG ms) { return LARGE_INTEGER{-ms * 10'000}; }

// SetWaitableTimer with a relative due time, then WaitForSingleObject(INFINITE): the time the wait
// took per kind of timer. A default timer ends on the 15.625 ms grain (16 ms, then 31 ms after the
// start); a high-resolution one on its due time.
TEST_F(TimerClock, WaitEndsOnTheDueTimeOnlyForHighResolutionTimers) {
    struct Row {
        char const* name;
        DWORD flags;
        LONGLONG due_ms;
        std::uint64_t waited_ms;
    } const rows[] = {
        {"high resolution 8 ms", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 8, 8},
        {"high resolution 1 ms", CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, 1, 1},
        {"default 8 ms", 0, 8, 16},
        {"default 20 ms", 0, 20, 32},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        clock.advance(1000 - clock.now_ms() % 1000);  // back onto a whole second, a tick of the grain
        HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, r.flags, TIMER_ALL_ACCESS);
        ASSERT_NE(timer, nullptr);
        auto due = relative_ms(r.due_ms);
        ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
        std::uint64_t const start = clock.now_ms();
        EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(clock.now_ms() - start, r.waited_ms);
        EXPECT_TRUE(CloseHandle(timer));
    }
}

// A satisfied wait resets a synchronisation timer, so a second wait times out; a manual-reset
// timer stays signalled. A timer never set only times out.
TEST_F(TimerClock, AutoResetManualResetAndUnsetTimers) {
    HANDLE automatic = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    HANDLE manual = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION | CREATE_WAITABLE_TIMER_MANUAL_RESET, TIMER_ALL_ACCESS);
    HANDLE unset = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    auto due = relative_ms(5);
    ASSERT_TRUE(SetWaitableTimer(automatic, &due, 0, nullptr, nullptr, FALSE));
    ASSERT_TRUE(SetWaitableTimerEx(manual, &due, 0, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 10), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    std::uint64_t const start = clock.now_ms();
    EXPECT_EQ(WaitForSingleObject(unset, 40), WAIT_TIMEOUT);
    EXPECT_EQ(clock.now_ms() - start, 40u);
    for (HANDLE h : {automatic, manual, unset}) EXPECT_TRUE(CloseHandle(h));
}

// A period re-arms the timer: each wait ends one period after the one before.
TEST_F(TimerClock, PeriodicTimerFiresEveryPeriod) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    auto due = relative_ms(3);
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE));
    std::uint64_t const start = clock.now_ms();
    for (std::uint64_t n = 0; n < 3; ++n) {
        EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(clock.now_ms() - start, 3 + 10 * n);
    }
    EXPECT_TRUE(CloseHandle(timer));
}

// Failures: an unknown flag, a name, the high-resolution flag where the system lacks it, a closed
// or foreign handle. The last error is primed so a stale one cannot pass.
TEST_F(TimerClock, FailuresAnswerAsWin32Does) {
    SetLastError(0xDEAD);
    EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, 0x80, TIMER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0xDEAD);
    EXPECT_EQ(CreateWaitableTimerExW(nullptr, u"Global\\Pace", 0, TIMER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    sim::set_high_resolution_timers(false);
    SetLastError(0xDEAD);
    EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE plain = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(CloseHandle(plain));
    SetLastError(0xDEAD);
    EXPECT_FALSE(CloseHandle(plain));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0xDEAD);
    EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    auto due = relative_ms(1);
    SetLastError(0xDEAD);
    EXPECT_FALSE(SetWaitableTimer(plain, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
