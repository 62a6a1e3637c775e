#include "platform/base/system_clock.h"

#include <windows.h>

namespace base::system_clock {
namespace {

// Windows 10 1803 and later; mingw-w64's headers do not name it yet.
::DWORD const high_resolution_timer = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

}  // namespace

std::uint64_t monotonic_ms() {
    static ::LONGLONG const frequency = [] {
        ::LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    ::LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Whole seconds and the remainder apart, so the product cannot overflow in 64 bits.
    auto const ticks = static_cast<std::uint64_t>(now.QuadPart);
    auto const f = static_cast<std::uint64_t>(frequency);
    return ticks / f * 1000 + ticks % f * 1000 / f;
}

std::int64_t unix_ns() {
    ::FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    auto const hundreds = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::int64_t since_1601 = 116444736000000000;  // 1601-01-01 to 1970-01-01 in 100 ns
    return (hundreds - since_1601) * 100;
}

// Sleep() rounds up to the system timer's tick (15.6 ms by default); a high-resolution waitable
// timer wakes on time. Each thread keeps its own timer.
void sleep_ms(std::uint64_t ms) {
    thread_local ::HANDLE timer = [] {
        ::HANDLE t = ::CreateWaitableTimerExW(nullptr, nullptr, high_resolution_timer,
                                              TIMER_ALL_ACCESS);
        return t ? t : ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    ::LARGE_INTEGER due;
    due.QuadPart = -static_cast<::LONGLONG>(ms * 10000);  // relative, in 100 ns
    if (timer && ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        ::WaitForSingleObject(timer, INFINITE);
        return;
    }
    ::Sleep(static_cast<::DWORD>(ms));
}

}  // namespace base::system_clock
