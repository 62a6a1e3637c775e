#pragma once
// Routing of sent messages and window changes to the thread that owns a window. Internal to the
// simulated desktop.

#include <cstdint>
#include <functional>

#include "platform/win32/sim/desktop_state.h"

namespace win::sim::detail {

struct SendOutcome {
    bool delivered = false;
    LRESULT result = 0;
    DWORD error = 0;  // ERROR_INVALID_WINDOW_HANDLE or ERROR_TIMEOUT when not delivered
};

// Runs `body` on the thread that owns `hwnd` and waits up to `timeout_ms` (base::forever_ms: no
// limit) for it. Runs it in place on the caller's thread when that is the owner, when the owner is
// a foreign program's made-up thread, or when the owner never runs a message loop. A hung owner
// fails at once with `abort_if_hung`. A body that timed out still runs later, as on Windows.
SendOutcome send_to_window_thread(HWND hwnd, std::function<LRESULT()> body, std::uint64_t timeout_ms,
                                  bool abort_if_hung);
// Runs `body` on thread `target` through its queue (it must pump), waiting up to `timeout_ms`;
// the lock is held on entry and on return. Used for low-level hook calls.
SendOutcome send_to_thread(DesktopLock& d, DWORD target, std::function<LRESULT()> body, std::uint64_t timeout_ms,
                           bool abort_if_hung);
// The same without a time-out, for changes of another thread's window (SetWindowPos, ShowWindow,
// SetParent): runs `body` in place when the window is gone.
LRESULT run_on_window_thread(HWND hwnd, std::function<LRESULT()> body);
// Queues `body` for the window's thread without waiting (ShowWindowAsync); runs it in place where
// send_to_window_thread would. Does nothing while the owner is hung.
void post_to_window_thread(HWND hwnd, std::function<LRESULT()> body);
// Queues a posted message for thread `tid`. When that thread is idle in a GetMessageW that will
// take it, waits (in real time) until it has, so no clock jump happens while it is on its way.
void post_message(DesktopLock& d, DWORD tid, MSG const& msg);
// Delivers the sent items queued for thread `tid`; the lock is dropped around each one.
void deliver_sent(DesktopLock& d, DWORD tid);
// Calls the window's procedure (or the desktop's default answers) on the calling thread.
LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// What a window without a procedure answers: LVM_GETSELECTEDCOUNT for a list view, WM_GETTEXT.
LRESULT default_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win::sim::detail
