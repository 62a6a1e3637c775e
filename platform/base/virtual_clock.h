#pragma once
// Virtual time for tests. Time moves only when the test calls advance(), or, with auto-advance on,
// by itself when every registered thread has been waiting in the clock for a short real moment:
// it then jumps to the earliest deadline among them. Threads that never register (the test's own
// thread, a browser pipe reader) do not hold time back.
//
// Thread-safe.

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

#include "platform/base/clock.h"

namespace base {

class VirtualClock final : public Clock {
public:
    struct Options {
        std::uint64_t start_ms = 1'000'000;
        std::int64_t start_unix_ns = 1'767'225'600'000'000'000;  // 2026-01-01T00:00:00Z
        bool auto_advance = true;
    };
    VirtualClock();
    explicit VirtualClock(Options options);
    ~VirtualClock() override;

    std::uint64_t now_ms() override;
    std::int64_t unix_ns() override;
    void sleep_ms(std::uint64_t ms) override;
    bool wait_for(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t ms,
                  std::function<bool()> const& pred) override;
    void thread_started() override;
    void thread_ended() override;
    bool counts_waiters() const override { return true; }

    // Moves time forward by `ms`, waking every wait whose deadline passes.
    void advance(std::uint64_t ms);
    // Number of waits in the clock now (sleeps and timed waits not yet expired or left). Test
    // drivers use it to know that a thread has reached its wait before they advance time.
    std::size_t waiting();
    // Blocks the caller (in real time, up to `real_limit_ms`) until at least `n` waits are in the
    // clock. Returns false when the limit passed first.
    bool await_waiting(std::size_t n, int real_limit_ms = 10'000);
    // Sets the wall clock (unix time) without touching the tick count.
    void set_unix_ns(std::int64_t ns);

private:
    struct Waiter {
        std::uint64_t deadline;
        bool registered;  // made by a registered thread: only those can hold time back
    };
    static bool calling_thread_registered();
    std::uint64_t enter_wait(std::uint64_t deadline);
    void leave_wait(std::uint64_t id);
    bool expired(std::uint64_t id);
    void add_waiter(std::uint64_t id, std::uint64_t deadline);  // m_mutex held
    std::map<std::uint64_t, Waiter>::iterator remove_waiter(std::map<std::uint64_t, Waiter>::iterator it);
    void expire_due();  // m_mutex held
    void ticker(std::stop_token st);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_now;
    std::int64_t m_unix_base;
    std::uint64_t m_start;
    std::uint64_t m_next_id = 1;
    std::map<std::uint64_t, Waiter> m_waiters;  // waits not yet expired, by id
    int m_registered_waiting = 0;  // entries of m_waiters made by registered threads
    int m_registered = 0;
    std::uint64_t m_changes = 0;  // bumped on every wait entry and exit
    bool m_auto;
    std::jthread m_ticker;  // Last: joins before the state it reads is destroyed.
};

}  // namespace base
