/*
 * Gives callers one place to read time, sleep and wait, backed by the standard library unless
 * another clock is installed. Lookup loads an atomic pointer and falls back to the real clock on
 * null, so no set-up call is needed. An installed clock stays owned by its installer and must
 * outlive its use.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace base {
namespace {

class RealClock final : public Clock {
public:
    std::uint64_t now_ms() override {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    std::int64_t unix_ns() override {
        auto d = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    void sleep_ms(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool wait_for(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t ms,
                  std::function<bool()> const& pred) override {
        // forever_ms is the largest 64-bit value, which would overflow as a duration added to the
        // current time, so it takes the untimed wait.
        if (ms == forever_ms) {
            cv.wait(lk, pred);
            return true;
        }
        return cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }
};

// Never destroyed: detached host threads still read the clock while the process exits.
RealClock& real_clock() {
    static auto* c = new RealClock;
    return *c;
}

std::atomic<Clock*> s_clock{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = s_clock.load(std::memory_order_acquire);
    return c ? *c : real_clock();
}
void set_clock(Clock* c) { s_clock.store(c, std::memory_order_release); }

}  // namespace base
