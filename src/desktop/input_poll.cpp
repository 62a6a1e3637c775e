#include "src/desktop/input_poll.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/input_event.h"
#include "src/desktop/input_forward.h"
#include "src/desktop/mouse_hook.h"
#include "src/desktop/wallpaper_state.h"

namespace desktop {
namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint64_t poll_interval_ms = 8;
constexpr std::uint64_t hook_fresh_ms = 350;
constexpr std::uint64_t hook_healthy_ms = 351;
constexpr std::uint64_t start_grace_ms = 4999;
constexpr std::uint64_t periodic_rehook_ms = 9999;
constexpr std::uint64_t yield_after_ms = 2500;
constexpr std::uint64_t short_gap_ms = 10'000;
constexpr std::uint64_t long_gap_ms = 40'000;
constexpr std::uint32_t max_counted_rehooks = 3;

// Clamped at zero because the hook thread may stamp a tick after `now` was read: with now 1000 and
// then 1016, plain unsigned subtraction would give a huge age.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// How long ago the hook was last called; nullopt when it never was.
std::optional<std::uint64_t> hook_age(std::uint64_t now) {
    if (!HOOK.alive.load(relaxed)) return std::nullopt;
    return since(now, HOOK.any_tick.load(relaxed));
}

bool covers_moves(std::uint64_t now) {
    auto age = hook_age(now);
    return age && *age < hook_fresh_ms;
}

bool covers_buttons(std::uint64_t now) {
    std::uint64_t tick = HOOK.button_tick.load(relaxed);
    return HOOK.alive.load(relaxed) && tick != 0 && since(now, tick) < hook_fresh_ms;
}

bool post_rehook() {
    win::DWORD tid = HOOK.thread_id.load(relaxed);
    return tid != 0 && win::PostThreadMessageW(tid, REHOOK_MSG, 0, 0);
}

// One counted re-install request; true when it was posted.
bool request_rehook(PollState& s, std::uint64_t now) {
    if (s.rehook_disabled) return false;
    std::uint64_t gap = s.rehook_count < 2 ? short_gap_ms : long_gap_ms;
    if (s.rehook_last != 0 && since(now, s.rehook_last) < gap) return false;
    if (!post_rehook()) return false;
    s.rehook_last = now;
    ++s.rehook_count;
    if (s.rehook_count >= max_counted_rehooks) {
        s.rehook_disabled = true;
        common::log_host("input: ⚠ 重挂钩连续 3 次未见钩子恢复 → 停用重挂（改用轮询冗余通道兜底）");
    }
    return true;
}

void check_system_input(PollState& s, std::uint64_t now) {
    auto age = hook_age(now);
    if (age && *age < hook_healthy_ms) {
        s.rehook_count = 0;
        return;
    }
    if (since(now, s.start_tick) > start_grace_ms && request_rehook(s, now)) {
        std::string state = age ? "已 " + std::to_string(*age) + "ms 未回调" : std::string("从未被回调");
        common::log_host("input: 🔧 系统有输入但钩子" + state + "（疑被第三方消费）→ 已请求重挂 WH_MOUSE_LL 夺回链头（第 " +
                        std::to_string(s.rehook_count) + " 次）");
    }
}

void periodic_rehook(PollState& s, std::uint64_t now) {
    if (since(now, s.periodic_tick) <= periodic_rehook_ms) return;
    s.periodic_tick = now;
    if (post_rehook()) common::log_host("input: 🔧 周期性重挂 WH_MOUSE_LL（保证始终位于钩子链头，防第三方后装抢占）");
}

struct Derived {
    std::array<char const*, 2> kinds{};
    int count = 0;
};

Derived derive(PollState const& s, bool left, bool right, short left_state, win::POINT pt) {
    Derived d;
    auto add = [&d](char const* k) { d.kinds[static_cast<std::size_t>(d.count++)] = k; };
    // The chain yields one transition per poll, with the left button before the right and both
    // before movement. A press while moving gives only "down", at the new position. The
    // two-element array is filled only by the quick click at the end.
    if (left && !s.prev_left) {
        add("down");
    } else if (!left && s.prev_left) {
        add("up");
    } else if (right && !s.prev_right) {
        add("rdown");
    } else if (pt.x != s.prev_x || pt.y != s.prev_y) {
        add("move");
    } else if (!s.prev_left && (static_cast<std::uint16_t>(left_state) & 0x8001) == 0x0001) {
        // Pressed and released between two polls at a still cursor.
        add("down");
        // The high bit tells that the button is down now, the low bit that it was pressed since
        // the last query. A state of 0x0001 therefore means a finished click, while 0x8001 is a
        // button still held.
        add("up");
    }
    return d;
}

void handle_uncovered(PollState& s, char const* kind, win::POINT pt, bool over, std::uint64_t now) {
    auto age = hook_age(now);
    if (!s.takeover) {
        std::string state = age ? "心跳陈旧 " + std::to_string(*age) + "ms" : std::string("从未回调（被彻底屏蔽）");
        common::log_host("input: ⚠ 钩子" + state + " 但检测到输入 → 轮询冗余通道接管（WH_MOUSE_LL 疑被第三方抢占）");
        s.takeover_since = now;
    }
    if (request_rehook(s, now)) {
        std::string shown = age ? std::to_string(*age) : std::string("never");
        common::log_host("input: 🔧 钩子心跳陈旧（age_any=" + shown + "）→ 已请求重挂 WH_MOUSE_LL 夺回链头（第 " +
                        std::to_string(s.rehook_count) + " 次）");
    }
    if (over) {
        LAST_INPUT_TICK.store(now, relaxed);
        std::string_view k = kind;
        bool send = true;
        if (k == "down") {
            s.last_sent = now;
        } else if (k == "move") {
            send = since(now, s.last_sent) >= move_interval_ms;
            if (send) s.last_sent = now;
        }
        if (send) send_input_event(InputEvent{kind, 0, pt.x, pt.y});
    }
    s.takeover = true;
}

// A high-resolution waitable timer, closed with the last copy of the poll state; null where the
// system has none. The default timer grain (15.625 ms) would stretch every 8 ms pause to 16 ms.
std::shared_ptr<void> make_pause_timer() {
    win::HANDLE timer = win::CreateWaitableTimerExW(nullptr, nullptr, win::CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                                    win::TIMER_ALL_ACCESS);
    if (timer == nullptr) return nullptr;
    return std::shared_ptr<void>(timer, [](void* h) { win::CloseHandle(h); });
}

// The 8 ms pause: the high-resolution timer with a relative due time, waited for without limit;
// without one, the system's Sleep, topped up by 1 ms when it came back early.
void pause_poll(PollState const& s) {
    if (s.pause_timer) {
        win::LARGE_INTEGER due{-static_cast<win::LONGLONG>(poll_interval_ms) * 10'000};  // 100 ns units
        if (win::SetWaitableTimer(s.pause_timer.get(), &due, 0, nullptr, nullptr, win::FALSE) &&
            win::WaitForSingleObject(s.pause_timer.get(), win::INFINITE) == win::WAIT_OBJECT_0)
            return;
    }
    std::uint64_t before = win::GetTickCount64();
    win::Sleep(static_cast<win::DWORD>(poll_interval_ms));
    if (since(win::GetTickCount64(), before) < poll_interval_ms) win::Sleep(1);
}

std::uint32_t last_input_time() {
    // A failed query gives 0, which the caller compares like any other time.
    win::LASTINPUTINFO info;
    return win::GetLastInputInfo(&info) ? info.dwTime : 0;
}

}  // namespace

PollState input_poll_start() {
    common::log_host("input: 冗余轮询通道已启动（8ms，GetAsyncKeyState + GetCursorPos）");
    PollState s;
    s.last_input_time = last_input_time();
    s.start_tick = s.periodic_tick = win::GetTickCount64();
    s.pause_timer = make_pause_timer();
    return s;
}

void input_poll_step(PollState& s) {
    pause_poll(s);
    win::POINT pt{};
    if (!win::GetCursorPos(&pt)) return;
    short l_state = win::GetAsyncKeyState(win::VK_LBUTTON);
    short r_state = win::GetAsyncKeyState(win::VK_RBUTTON);
    bool left = (static_cast<std::uint16_t>(l_state) & 0x8000) != 0;
    bool right = (static_cast<std::uint16_t>(r_state) & 0x8000) != 0;
    if (s.first_poll) {
        s.prev_left = left;
        s.prev_right = right;
        s.prev_x = pt.x;
        s.prev_y = pt.y;
        s.first_poll = false;
        return;
    }
    std::uint64_t now = win::GetTickCount64();
    std::uint32_t t = last_input_time();
    if (t != s.last_input_time) {
        check_system_input(s, now);
        s.last_input_time = t;
    }
    periodic_rehook(s, now);

    Derived d = derive(s, left, right, l_state, pt);
    if (d.count > 0) {
        bool over = point_over_desktop(pt.x, pt.y);
        for (int i = 0; i < d.count; ++i) {
            std::string_view kind = d.kinds[static_cast<std::size_t>(i)];
            bool covered = kind == "move" ? covers_moves(now) : covers_buttons(now);
            if (!covered) {
                handle_uncovered(s, d.kinds[static_cast<std::size_t>(i)], pt, over, now);
                continue;
            }
            if (s.takeover && since(now, s.takeover_since) >= yield_after_ms) {
                common::log_host("input: 钩子持续健康，轮询冗余通道让位");
                s.rehook_count = 0;
                s.takeover = false;
            }
        }
        s.prev_x = pt.x;
        s.prev_y = pt.y;
    }
    s.prev_left = left;
    s.prev_right = right;
}

void input_poll_thread(webview::AppLease lease) {
    PollState s = input_poll_start();
    while (lease.alive()) input_poll_step(s);
    if (win::DWORD tid = HOOK.thread_id.load(relaxed)) (void)win::PostThreadMessageW(tid, win::WM_QUIT, 0, 0);
}

}  // namespace desktop
