/*
 * Reads time from std::chrono: the steady clock for intervals and deadlines, the system clock for
 * wall-clock time, which can jump when the system's time is set.
 */
#include "platform/base/system_clock.h"

#include <chrono>
#include <thread>

namespace base::system_clock {

std::uint64_t monotonic_ms() {
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    // The cast drops the fraction: 1.9 ms reads as 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::int64_t unix_ns() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

void sleep_ms(std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace base::system_clock
