// Thread message queues of the simulated desktop: posting, getting, sending with time-outs and
// hung-thread detection, and running window changes on the window's own thread.
//
// Every clock wait goes through base::clock(), so virtual time moves while threads wait here. Each
// waiting thread sleeps on its own wake-up (own_wake) and is woken by whoever changes what it waits
// for; only rare desktop-wide changes wake every waiting thread (wake_all).

#include <algorithm>
#include <set>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// A thread that has not looked at its queue for this long, in clock time, is hung (the rule
// behind IsHungAppWindow and SMTO_ABORTIFHUNG).
constexpr std::uint64_t hung_after_ms = 5000;

bool is_hung(ThreadRecord const& t, std::uint64_t now) {
    if (t.forced_hung) return true;
    return t.waiting == 0 && now >= t.last_pump_ms + hung_after_ms;
}

bool has_sent(DesktopLock& d, DWORD tid) {
    auto* t = d.thread(tid);
    return t && !t->forced_hung && !t->sent.empty();
}

Result<LRESULT> delivered(SendOutcome const& out) {
    if (!out.delivered) return win32_error(out.error);
    return out.result;
}

bool matches(MSG const& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd != nullptr && m.hwnd != hwnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// The wake-ups of the threads waiting in the desktop now, for wake_all. Under the desktop lock;
// never destroyed, as threads may still wait while the process exits.
std::multiset<std::condition_variable*>& waiting_wakes() {
    static auto* w = new std::multiset<std::condition_variable*>;
    return *w;
}

// Keeps the calling thread's wake-up in waiting_wakes while it waits.
class WaitingHere {
public:
    WaitingHere() : m_it(waiting_wakes().insert(own_wake().get())) {}
    ~WaitingHere() { waiting_wakes().erase(m_it); }
    WaitingHere(WaitingHere const&) = delete;
    WaitingHere& operator=(WaitingHere const&) = delete;

private:
    std::multiset<std::condition_variable*>::iterator m_it;
};

// A real-time wait on the calling thread's own wake-up.
template <class Pred>
void wait_here(DesktopLock& d, Pred pred) {
    WaitingHere here;
    own_wake()->wait(d.lock(), pred);
}

// A clock wait on the calling thread's own wake-up.
bool clock_wait_here(DesktopLock& d, std::uint64_t ms, std::function<bool()> const& pred) {
    WaitingHere here;
    return base::clock().wait_for(d.lock(), *own_wake(), ms, pred);
}

void wake(std::shared_ptr<std::condition_variable> const& w) {
    if (w) w->notify_all();
}

// Under virtual time a hand-over is held open in real time until the other side has it (a post
// until it is taken, a send until its reply is taken), so time cannot jump while a message is on
// its way. Under the real clock nothing needs that: a poster goes on at once and a sender waits
// only for its reply, as on Windows, and no thread is woken for a step nobody waits for.
bool hand_offs_wait() { return base::clock().counts_waiters(); }

// A thread left its idle wait: whoever waits for it to be idle no longer does.
void wake_waiters_on(ThreadRecord const& t) {
    if (!hand_offs_wait()) return;  // nobody does
    for (auto const& item : t.sent) wake(item->sender_wake);
    for (auto const& p : t.posted) wake(p.poster_wake);
}

}  // namespace

std::shared_ptr<std::condition_variable> const& own_wake() {
    thread_local auto const w = std::make_shared<std::condition_variable>();
    return w;
}

void wake_thread(DesktopLock& d, DWORD tid) {
    if (auto* t = d.thread(tid)) wake(t->wake);
}

void wake_all(DesktopLock&) {
    for (auto* w : waiting_wakes()) w->notify_all();
    desktop_cv().notify_all();
}

void deliver_sent(DesktopLock& d, DWORD tid) {
    for (;;) {
        auto* t = d.thread(tid);
        if (!t || t->forced_hung || t->sent.empty()) return;
        auto item = t->sent.front();
        t->sent.pop_front();
        t->last_pump_ms = base::now_ms();
        item->taken = true;
        item->receiver_wake = own_wake();
        if (hand_offs_wait()) wake(item->sender_wake);
        d.unlock();
        LRESULT r = item->body();
        d.relock();
        item->result = r;
        item->done = true;
        wake(item->sender_wake);
        // Real-time wait: the sender is already woken and needs no clock time to take the reply.
        // Work sent to this thread meanwhile is still answered, so a sender that is itself busy
        // answering a message that needs this thread cannot dead-lock with it.
        while (item->needs_ack && !item->acked && !item->abandoned) {
            if (has_sent(d, tid)) {
                deliver_sent(d, tid);
                continue;
            }
            wait_here(d, [&] { return item->acked || item->abandoned || has_sent(d, tid); });
        }
    }
}

SendOutcome send_to_window_thread(HWND hwnd, std::function<LRESULT()> body, std::uint64_t timeout_ms, bool abort_if_hung) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w) return SendOutcome{false, 0, ERROR_INVALID_WINDOW_HANDLE};
    DWORD target = w->tid;
    auto* t = d.thread(target);
    bool answers_itself = t == nullptr || t->gone || (t->kind == ThreadKind::Real && !t->pumped);
    bool in_place = target == current_tid() || (t && t->kind == ThreadKind::Phantom && !t->forced_hung) ||
                    (answers_itself && !(t && t->forced_hung));
    if (in_place) {
        // The caller's own window, a foreign program's made-up thread, or a thread that never
        // runs a message loop: handled on the caller's thread.
        d.unlock();
        return SendOutcome{true, body(), 0};
    }
    return send_to_thread(d, target, std::move(body), timeout_ms, abort_if_hung);
}

SendOutcome send_to_thread(DesktopLock& d, DWORD target, std::function<LRESULT()> body, std::uint64_t timeout_ms,
                           bool abort_if_hung) {
    DWORD me = current_tid();
    auto* t = d.thread(target);
    if (!t || t->gone) return SendOutcome{false, 0, ERROR_INVALID_THREAD_ID};
    if (target == me) {
        d.unlock();
        LRESULT r = body();
        d.relock();
        return SendOutcome{true, r, 0};
    }
    std::uint64_t now = base::now_ms();
    if (abort_if_hung && is_hung(*t, now)) return SendOutcome{false, 0, ERROR_TIMEOUT};
    bool const held = hand_offs_wait();
    auto item = std::make_shared<SentItem>();
    item->body = std::move(body);
    item->needs_ack = held;
    item->sender_wake = own_wake();
    t->sent.push_back(item);
    wake_thread(d, target);
    // An idle receiver takes the item at once: wait for that in real time, so no clock jump
    // happens while it is on its way.
    if (held)
        wait_here(d, [&] {
            auto* r = d.thread(target);
            return item->taken || !r || !r->parked || r->forced_hung || has_sent(d, me);
        });
    std::uint64_t deadline = timeout_ms == base::forever_ms ? base::forever_ms : now + timeout_ms;
    if (auto* self = d.thread(me)) ++self->waiting;
    bool ok = false;
    for (;;) {
        if (item->done) {
            ok = true;
            break;
        }
        if (has_sent(d, me)) {
            // A thread waiting for a reply still answers messages sent to it, as on Windows;
            // this is what keeps two threads that send to each other from dead-locking.
            deliver_sent(d, me);
            continue;
        }
        std::uint64_t left = base::forever_ms;
        if (deadline != base::forever_ms) {
            std::uint64_t n = base::now_ms();
            if (n >= deadline) break;
            left = deadline - n;
        }
        clock_wait_here(d, left, [&] { return item->done || has_sent(d, me); });
    }
    if (auto* self = d.thread(me)) --self->waiting;
    if (ok) item->acked = true;
    else item->abandoned = true;
    if (held) wake(item->receiver_wake);
    if (!ok) return SendOutcome{false, 0, ERROR_TIMEOUT};
    return SendOutcome{true, item->result, 0};
}

LRESULT run_on_window_thread(HWND hwnd, std::function<LRESULT()> body) {
    auto out = send_to_window_thread(hwnd, body, base::forever_ms, false);
    if (out.delivered) return out.result;
    return body();
}

void post_message(DesktopLock& d, DWORD tid, MSG const& msg) {
    auto* t = d.thread(tid);
    if (!t) return;
    std::uint64_t id = t->next_post_id++;
    bool const held = tid != current_tid() && hand_offs_wait();
    t->posted.push_back(PostedMessage{msg, id, held ? own_wake() : nullptr});
    if (tid != current_tid()) wake_thread(d, tid);
    if (!held) return;
    wait_here(d, [&] {
        auto* r = d.thread(tid);
        if (!r || !r->parked || r->forced_hung || !matches(msg, r->park_hwnd, r->park_min, r->park_max)) return true;
        return std::none_of(r->posted.begin(), r->posted.end(), [&](PostedMessage const& p) { return p.id == id; });
    });
}

void post_to_window_thread(HWND hwnd, std::function<LRESULT()> body) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w) return;
    auto* t = d.thread(w->tid);
    if (t && t->forced_hung) {
        // A hung thread drops the request when it comes back; the window is left as it was.
        return;
    }
    bool in_place = w->tid == current_tid() || !t || t->gone || t->kind == ThreadKind::Phantom || !t->pumped;
    if (in_place) {
        d.unlock();
        body();
        return;
    }
    bool const held = hand_offs_wait();
    auto item = std::make_shared<SentItem>();
    item->body = std::move(body);
    if (held) item->sender_wake = own_wake();
    t->sent.push_back(item);
    DWORD target = w->tid;
    wake_thread(d, target);
    if (!held) return;
    wait_here(d, [&] {
        auto* r = d.thread(target);
        return item->taken || !r || !r->parked || r->forced_hung;
    });
}

LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        DesktopLock d;
        auto* w = d.find(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    if (proc) return proc(hwnd, msg, wParam, lParam);
    return default_window_proc(hwnd, msg, wParam, lParam);
}

LRESULT default_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case LVM_GETSELECTEDCOUNT:
        return w->class_name == u"SysListView32" ? w->selected_count : 0;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        if (!out || wParam == 0) return 0;
        auto n = std::min<std::size_t>(w->title.size(), wParam - 1);
        std::copy_n(w->title.data(), n, out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    default:
        return 0;
    }
}

}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return default_window_proc(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win32_bool([&]() -> Status {
        DesktopLock d;
        auto* t = d.thread(thread_id);
        if (!t || t->gone || !t->has_queue) return win32_error(ERROR_INVALID_THREAD_ID);
        if (t->kind == ThreadKind::Real)
            post_message(d, thread_id, MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(base::now_ms()), {}});
        return {};
    }());
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win32_bool([&]() -> Status {
        DesktopLock d;
        DWORD tid = current_tid();
        if (hwnd != nullptr) {
            auto w = d.window(hwnd);
            if (!w) return w.error();
            tid = (*w)->tid;
        } else {
            ensure_current_thread(d);
        }
        auto* t = d.thread(tid);
        // A foreign program's made-up thread takes the message and does nothing with it.
        if (t && t->kind == ThreadKind::Real && !t->gone)
            post_message(d, tid, MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(base::now_ms()), {}});
        return {};
    }());
}

void PostQuitMessage(int exit_code) {
    DesktopLock d;
    ensure_current_thread(d);
    auto* t = d.thread(current_tid());
    t->quit = true;
    t->quit_code = exit_code;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    if (!msg) return win32_fail(ERROR_INVALID_PARAMETER, BOOL{-1});
    if (hwnd != nullptr && !IsWindow(hwnd)) return win32_fail(ERROR_INVALID_WINDOW_HANDLE, BOOL{-1});
    DesktopLock d;
    ensure_current_thread(d);
    DWORD me = current_tid();
    d.thread(me)->pumped = true;
    for (;;) {
        auto* t = d.thread(me);
        if (t->forced_hung) {
            // A thread made hung by a test neither pumps nor counts as waiting until released.
            t->parked = true;
            t->park_hwnd = hwnd;
            t->park_min = filter_min;
            t->park_max = filter_max;
            desktop_cv().notify_all();
            clock_wait_here(d, base::forever_ms, [&] { return !d.thread(me)->forced_hung; });
            d.thread(me)->parked = false;
            wake_waiters_on(*d.thread(me));
            continue;
        }
        t->last_pump_ms = base::now_ms();
        if (!t->sent.empty()) {
            deliver_sent(d, me);
            continue;
        }
        auto it = std::find_if(t->posted.begin(), t->posted.end(),
                               [&](PostedMessage const& m) { return matches(m.msg, hwnd, filter_min, filter_max); });
        if (it != t->posted.end()) {
            *msg = it->msg;
            wake(it->poster_wake);
            t->posted.erase(it);
            return msg->message == WM_QUIT ? 0 : 1;
        }
        if (t->quit) {
            // WM_QUIT comes only once nothing else waits in the queue.
            t->quit = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(t->quit_code), 0, static_cast<DWORD>(base::now_ms()), {}};
            return 0;
        }
        ++t->waiting;
        t->parked = true;
        t->park_hwnd = hwnd;
        t->park_min = filter_min;
        t->park_max = filter_max;
        // The shell's start waits for its thread to idle here.
        desktop_cv().notify_all();
        clock_wait_here(d, base::forever_ms, [&] {
            auto* q = d.thread(me);
            if (q->forced_hung || !q->sent.empty() || q->quit) return true;
            return std::any_of(q->posted.begin(), q->posted.end(),
                               [&](PostedMessage const& m) { return matches(m.msg, hwnd, filter_min, filter_max); });
        });
        --d.thread(me)->waiting;
        d.thread(me)->parked = false;
        wake_waiters_on(*d.thread(me));
    }
}

BOOL TranslateMessage(MSG const*) { return FALSE; }

LRESULT DispatchMessageW(MSG const* msg) {
    if (!msg || msg->hwnd == nullptr) return 0;
    return call_window_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto out = send_to_window_thread(
        hwnd, [=] { return call_window_proc(hwnd, msg, wParam, lParam); }, base::forever_ms, false);
    return win32_value(delivered(out));
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result) {
    auto out = send_to_window_thread(
        hwnd, [=] { return call_window_proc(hwnd, msg, wParam, lParam); }, timeout_ms,
        (flags & SMTO_ABORTIFHUNG) != 0);
    auto r = delivered(out);
    if (r && result) *result = static_cast<DWORD_PTR>(*r);
    return win32_bool(status_of(r));
}

}  // namespace win
