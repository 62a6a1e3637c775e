#pragma once
// The system's own clock under the real process clock (clock.cpp); one implementation per system
// (posix/, windows/).

#include <cstdint>

namespace base::system_clock {

// Milliseconds since an arbitrary start; never goes back.
std::uint64_t monotonic_ms();
// Wall-clock time since 1970 in nanoseconds (UTC).
std::int64_t unix_ns();
void sleep_ms(std::uint64_t ms);

}  // namespace base::system_clock
