// Waitable timers over the process clock: CreateWaitableTimerExW, SetWaitableTimer(Ex) and
// WaitForSingleObject. A timer without CREATE_WAITABLE_TIMER_HIGH_RESOLUTION fires on the next
// tick of the system's default 15.625 ms timer grain after its due time, as Windows does, so code
// that needs a short, even pause must ask for the high-resolution kind.

#include "platform/win32/sim/waitable_timers.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/system_knobs.h"
#include "platform/win32/sim/win32_result.h"

namespace win::sim::detail {
namespace {

constexpr std::int64_t filetime_unix_offset = 116'444'736'000'000'000LL;  // 100 ns units, 1601 to 1970
constexpr std::uint64_t grain_per_second = 64;                           // 15.625 ms ticks

struct Timer {
    bool manual_reset = false;
    bool high_resolution = false;
    bool signaled = false;
    std::optional<std::uint64_t> due_ms;  // clock ms; none while not set or after a one-shot fired
    std::uint64_t period_ms = 0;
    std::uint64_t settings = 0;  // bumped by every SetWaitableTimer, so waiters look again
};

struct Timers {
    std::mutex lock;
    std::condition_variable changed;
    std::map<HANDLE, std::shared_ptr<Timer>> by_handle;
    std::uintptr_t next = 0x7100;
    bool high_resolution_available = true;
    std::uint64_t high_resolution_waits = 0;
};

Timers& timers() {
    static auto* t = new Timers;
    return *t;
}

// The first tick of the default timer grain at or after `ms`.
std::uint64_t on_grain(std::uint64_t ms) {
    std::uint64_t tick = (ms * grain_per_second + 999) / 1000;
    return (tick * 1000 + grain_per_second - 1) / grain_per_second;
}

std::shared_ptr<Timer> find(Timers& t, HANDLE h) {
    auto it = t.by_handle.find(h);
    return it == t.by_handle.end() ? nullptr : it->second;
}

// Under the lock: a due time that has passed signals the timer and re-arms a periodic one.
void fire_if_due(Timer& timer, std::uint64_t now) {
    if (!timer.due_ms || now < *timer.due_ms) return;
    timer.signaled = true;
    if (timer.period_ms == 0) {
        timer.due_ms.reset();
        return;
    }
    while (*timer.due_ms <= now) *timer.due_ms += timer.period_ms;
}

Result<HANDLE> create_timer(LPCWSTR name, DWORD flags) {
    // Named timers are shared between processes; nothing here needs one.
    if (name != nullptr) return win32_error(ERROR_INVALID_PARAMETER);
    if (flags & ~(CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION))
        return win32_error(ERROR_INVALID_PARAMETER);
    auto& t = timers();
    std::lock_guard g(t.lock);
    // Systems before the high-resolution kind reject its flag.
    if ((flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) && !t.high_resolution_available)
        return win32_error(ERROR_INVALID_PARAMETER);
    auto timer = std::make_shared<Timer>();
    timer->manual_reset = (flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0;
    timer->high_resolution = (flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0;
    auto h = reinterpret_cast<HANDLE>(t.next);
    t.next += 4;
    t.by_handle.emplace(h, std::move(timer));
    return h;
}

Status set_timer(HANDLE h, LARGE_INTEGER const* due, LONG period, void* completion) {
    if (!due || period < 0 || completion != nullptr) return win32_error(ERROR_INVALID_PARAMETER);
    auto& t = timers();
    std::lock_guard g(t.lock);
    auto timer = find(t, h);
    if (!timer) return win32_error(ERROR_INVALID_HANDLE);
    std::uint64_t now = base::now_ms();
    std::uint64_t wait_ms = 0;
    if (due->QuadPart < 0) {
        wait_ms = static_cast<std::uint64_t>((-due->QuadPart + 9'999) / 10'000);
    } else {
        std::int64_t due_unix_ns = (due->QuadPart - filetime_unix_offset) * 100;
        std::int64_t left_ns = due_unix_ns - base::clock().unix_ns();
        wait_ms = left_ns <= 0 ? 0 : static_cast<std::uint64_t>((left_ns + 999'999) / 1'000'000);
    }
    std::uint64_t at = now + wait_ms;
    timer->due_ms = timer->high_resolution ? at : on_grain(at);
    timer->period_ms = static_cast<std::uint64_t>(period);
    timer->signaled = false;
    ++timer->settings;
    t.changed.notify_all();
    return {};
}

Result<DWORD> wait_for_timer(HANDLE h, DWORD ms) {
    auto& t = timers();
    std::unique_lock lk(t.lock);
    auto timer = find(t, h);
    if (!timer) return win32_error(ERROR_INVALID_HANDLE);
    std::uint64_t const start = base::now_ms();
    std::uint64_t const deadline = ms == INFINITE ? base::forever_ms : start + ms;
    for (;;) {
        std::uint64_t now = base::now_ms();
        fire_if_due(*timer, now);
        if (timer->signaled) {
            if (!timer->manual_reset) timer->signaled = false;
            if (timer->high_resolution) ++t.high_resolution_waits;
            return WAIT_OBJECT_0;
        }
        if (now >= deadline) return DWORD{WAIT_TIMEOUT};
        std::uint64_t until = deadline;
        if (timer->due_ms && *timer->due_ms < until) until = *timer->due_ms;
        std::uint64_t settings = timer->settings;
        std::uint64_t left = until == base::forever_ms ? base::forever_ms : until - now;
        base::clock().wait_for(lk, t.changed, left, [&] {
            return timer->settings != settings || (until != base::forever_ms && base::now_ms() >= until);
        });
    }
}

}  // namespace

bool close_waitable_timer(HANDLE h) {
    auto& t = timers();
    std::lock_guard g(t.lock);
    return t.by_handle.erase(h) != 0;
}

}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HANDLE CreateWaitableTimerExW(void*, LPCWSTR name, DWORD flags, DWORD) {
    return win32_value(create_timer(name, flags));
}

BOOL SetWaitableTimer(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void*, BOOL) {
    return win32_bool(set_timer(timer, due, period, completion));
}

BOOL SetWaitableTimerEx(HANDLE timer, LARGE_INTEGER const* due, LONG period, void* completion, void*, void*, ULONG) {
    return win32_bool(set_timer(timer, due, period, completion));
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) { return win32_value(wait_for_timer(object, ms), WAIT_FAILED); }

namespace sim {

void set_high_resolution_timers(bool available) {
    auto& t = timers();
    std::lock_guard g(t.lock);
    t.high_resolution_available = available;
}

std::uint64_t high_resolution_timer_waits() {
    auto& t = timers();
    std::lock_guard g(t.lock);
    return t.high_resolution_waits;
}

}  // namespace sim
}  // namespace win
