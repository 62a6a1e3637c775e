/*
 * Keeps a simulated tick count and a table of pending waits, each with a deadline. Moving time
 * forward removes the waits that are due, and a waiting thread learns of its timeout by finding
 * its id gone. Time moves through advance() or through a ticker thread that jumps once all
 * registered threads wait and nothing has changed for a while. One mutex guards the table, the
 * counters and the time.
 */
#include "platform/base/virtual_clock.h"

#include <chrono>

namespace base {
namespace {
// How long every registered thread must have been waiting, in real time, before time jumps. Long
// enough for a thread that was just notified to leave its wait, short enough to keep tests fast.
constexpr auto quiet_period = std::chrono::microseconds(1500);
constexpr auto poll_slice = std::chrono::microseconds(250);
// Set while the calling thread is registered with a virtual clock.
thread_local int t_registrations = 0;
}  // namespace

bool VirtualClock::calling_thread_registered() { return t_registrations > 0; }

VirtualClock::VirtualClock() : VirtualClock(Options{}) {}

VirtualClock::VirtualClock(Options options)
    : m_now(options.start_ms), m_unix_base(options.start_unix_ns), m_start(options.start_ms),
      m_auto(options.auto_advance) {
    // Started in the constructor body, when the members the ticker reads are already initialised.
    if (m_auto) m_ticker = std::jthread([this](std::stop_token st) { ticker(st); });
}

VirtualClock::~VirtualClock() = default;

std::uint64_t VirtualClock::now_ms() {
    std::lock_guard g(m_mutex);
    return m_now;
}

std::int64_t VirtualClock::unix_ns() {
    std::lock_guard g(m_mutex);
    // Wall time follows the ticks: 1,500 ms after the start adds 1,500,000,000 ns to the base.
    return m_unix_base + static_cast<std::int64_t>(m_now - m_start) * 1'000'000;
}

void VirtualClock::set_unix_ns(std::int64_t ns) {
    std::lock_guard g(m_mutex);
    // Moves the base back by the time already elapsed, so that unix_ns() returns exactly `ns` at
    // the current tick.
    m_unix_base = ns - static_cast<std::int64_t>(m_now - m_start) * 1'000'000;
}

std::uint64_t VirtualClock::enter_wait(std::uint64_t deadline) {
    std::lock_guard g(m_mutex);
    auto id = m_next_id++;
    add_waiter(id, deadline);
    return id;
}

void VirtualClock::leave_wait(std::uint64_t id) {
    std::lock_guard g(m_mutex);
    remove_waiter(m_waiters.find(id));
}

void VirtualClock::add_waiter(std::uint64_t id, std::uint64_t deadline) {
    bool registered = calling_thread_registered();
    // The flag is stored with the wait, so removal by another thread, such as the ticker, lowers
    // the right counter.
    m_waiters.emplace(id, Waiter{deadline, registered});
    if (registered) ++m_registered_waiting;
    ++m_changes;
}

std::map<std::uint64_t, VirtualClock::Waiter>::iterator VirtualClock::remove_waiter(
    std::map<std::uint64_t, Waiter>::iterator it) {
    // A wait may have expired before its owner leaves it; the missing id is then no error and the
    // counters stay as they are.
    if (it == m_waiters.end()) return it;
    if (it->second.registered) --m_registered_waiting;
    ++m_changes;
    return m_waiters.erase(it);
}

void VirtualClock::expire_due() {
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->second.deadline <= m_now) it = remove_waiter(it);
        else ++it;
    }
    // Wakes the sleepers in sleep_ms. Callers of wait_for sleep on their own condition variable
    // and notice the expiry at their next poll.
    m_cv.notify_all();
}

bool VirtualClock::expired(std::uint64_t id) {
    std::lock_guard g(m_mutex);
    return m_waiters.find(id) == m_waiters.end();
}

void VirtualClock::sleep_ms(std::uint64_t ms) {
    if (ms == 0) return;
    std::unique_lock lk(m_mutex);
    // The endless sleep keeps its special value, since adding it to the current time would wrap
    // around to an early deadline.
    auto deadline = ms == forever_ms ? forever_ms : m_now + ms;
    auto id = m_next_id++;
    add_waiter(id, deadline);
    m_cv.wait(lk, [&] { return m_waiters.find(id) == m_waiters.end(); });
    // Counts the wake-up as activity and so restarts the quiet period, giving this thread time to
    // act before the next jump.
    ++m_changes;
}

bool VirtualClock::wait_for(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint64_t ms,
                            std::function<bool()> const& pred) {
    // A condition that already holds returns at once and leaves no trace in the wait table.
    if (pred()) return true;
    std::uint64_t deadline = forever_ms;
    if (ms != forever_ms) deadline = now_ms() + ms;
    auto id = enter_wait(deadline);
    // The caller's condition variable is notified by the caller's peers, not by us, so a wait
    // polls in short real slices for the virtual deadline.
    while (!pred()) {
        // The condition is tested once more after the timeout, so a change that came together with
        // the deadline still counts as success.
        if (expired(id)) return pred();
        cv.wait_for(lk, poll_slice);
    }
    leave_wait(id);
    return true;
}

void VirtualClock::thread_started() {
    // The registration count is per thread, while m_registered below counts over all threads.
    ++t_registrations;
    std::lock_guard g(m_mutex);
    ++m_registered;
    ++m_changes;
}

void VirtualClock::thread_ended() {
    --t_registrations;
    std::lock_guard g(m_mutex);
    --m_registered;
    ++m_changes;
}

std::size_t VirtualClock::waiting() {
    std::lock_guard g(m_mutex);
    return m_waiters.size();
}

bool VirtualClock::await_waiting(std::size_t n, int real_limit_ms) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_limit_ms);
    while (waiting() < n) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(poll_slice);
    }
    return true;
}

void VirtualClock::advance(std::uint64_t ms) {
    std::lock_guard g(m_mutex);
    m_now += ms;
    ++m_changes;
    expire_due();
}

void VirtualClock::ticker(std::stop_token st) {
    std::uint64_t seen = 0;
    auto quiet_since = std::chrono::steady_clock::now();
    while (!st.stop_requested()) {
        std::this_thread::sleep_for(poll_slice);
        std::lock_guard g(m_mutex);
        if (m_changes != seen) {
            seen = m_changes;
            quiet_since = std::chrono::steady_clock::now();
            continue;
        }
        // With three registered threads and two waiting, time stands still. With none registered
        // the ticker does not jump at all.
        if (m_registered <= 0 || m_registered_waiting < m_registered) continue;
        // 1,500 microseconds at 250 per poll means about six polls without a change.
        if (std::chrono::steady_clock::now() - quiet_since < quiet_period) continue;
        // Jump to the earliest deadline of any wait, a registered thread's or not.
        std::uint64_t next = forever_ms;
        for (auto const& [id, w] : m_waiters) next = std::min(next, w.deadline);
        // If no wait has a finite deadline there is no moment to jump to; only a notification or
        // advance() can move things on.
        if (next == forever_ms) continue;
        if (next > m_now) m_now = next;
        ++m_changes;
        expire_due();
    }
}

}  // namespace base
