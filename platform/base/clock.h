#pragma once
// The process clock. Every sleep, timed wait and tick of the host goes through it, so tests can
// replace real time with virtual time and never wait real seconds.
//
// Thread-safe. The real clock is installed by default; tests install a VirtualClock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace base {

inline constexpr std::uint64_t forever_ms = std::numeric_limits<std::uint64_t>::max();

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t now_ms() = 0;
    // Wall-clock time since 1970 in nanoseconds (UTC).
    virtual std::int64_t unix_ns() = 0;
    virtual void sleep_ms(std::uint64_t ms) = 0;
    // Waits on `cv` until `pred()` holds or `ms` pass (forever_ms: no limit). `lk` is held on entry
    // and on return, as with std::condition_variable::wait_for. Returns the last value of `pred()`.
    virtual bool wait_for(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t ms,
                          std::function<bool()> const& pred) = 0;
    // Called by every host thread when it starts and ends, so a virtual clock knows when all of
    // them wait (and time may jump). The real clock ignores it.
    virtual void thread_started() {}
    virtual void thread_ended() {}
    // Whether time moves by the count of threads waiting in the clock (a virtual clock), so a
    // hand-over between threads must not look like everyone waiting. The real clock: false.
    virtual bool counts_waiters() const { return false; }
};

Clock& clock();
// Installs `c` as the process clock (nullptr restores the real clock). For tests; call it before
// any host thread runs.
void set_clock(Clock* c);

inline std::uint64_t now_ms() { return clock().now_ms(); }
inline void sleep_ms(std::uint64_t ms) { clock().sleep_ms(ms); }

// Registers the calling thread with the process clock for its lifetime.
class ClockThreadScope {
public:
    ClockThreadScope() { clock().thread_started(); }
    ~ClockThreadScope() { clock().thread_ended(); }
    ClockThreadScope(ClockThreadScope const&) = delete;
    ClockThreadScope& operator=(ClockThreadScope const&) = delete;
};

}  // namespace base
