/*
 * Routes time reads, sleeps and waits to whichever clock one atomic pointer names, or, while it is
 * null, to a single real clock built on the system clock.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <chrono>

#include "platform/base/system_clock.h"

namespace base {
namespace {

class RealClock final : public Clock {
public:
    std::uint64_t now_ms() override { return system_clock::monotonic_ms(); }
    std::int64_t unix_ns() override { return system_clock::unix_ns(); }
    void sleep_ms(std::uint64_t ms) override { system_clock::sleep_ms(ms); }
    bool wait_for(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t ms,
                  std::function<bool()> const& pred) override {
        // As a signed millisecond count forever_ms would turn into -1 and the timed wait would end
        // at once.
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

// Null stands for the real clock. The pointer is not owned, so an installed clock must outlive its
// use.
std::atomic<Clock*> s_clock{nullptr};

}  // namespace

Clock& clock() {
    Clock* c = s_clock.load(std::memory_order_acquire);
    return c ? *c : real_clock();
}
void set_clock(Clock* c) { s_clock.store(c, std::memory_order_release); }

}  // namespace base
