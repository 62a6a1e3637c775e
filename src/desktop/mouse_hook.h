#pragma once
// The system-wide low-level mouse hook, on a thread of its own: it turns mouse messages into
// input events for the forwarder and leaves time stamps by which the polling fallback judges
// whether the hook still receives input.
//
// The hook state values are each written by one thread and read by others without a lock
// (relaxed atomics: readers need only eventual visibility).

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

namespace desktop {

// Posted (wParam and lParam 0) to HOOK.thread_id: install a fresh hook at the head of the chain.
inline constexpr win::UINT REHOOK_MSG = 0x8001;  // WM_APP + 1

// The hook's state, one record for every thread that reads or writes it.
struct HookState {
    std::atomic<win::DWORD> thread_id{0};         // the hook thread; 0 until it starts
    std::atomic<win::HHOOK> handle{nullptr};      // the hook now installed
    std::atomic<bool> alive{false};               // the hook has been called (code >= 0)
    std::atomic<std::uint64_t> any_tick{0};       // last hook call with code >= 0
    std::atomic<std::uint64_t> button_tick{0};    // last left down / left up / right up; 0 = never
    std::atomic<std::uint64_t> last_sent{0};      // last pointer event sent (the move throttle); 0 = never
};
extern HookState HOOK;

// Moves closer together than this are thinned by the hook (and by the poller).
inline constexpr std::uint64_t move_interval_ms = 16;

// Thread body: installs the hook and pumps its thread's messages, re-installing on REHOOK_MSG.
// Returns when the first install fails or the message loop ends.
void mouse_hook_thread();

// The WH_MOUSE_LL procedure. Never swallows a message.
win::LRESULT mouse_hook_proc(int code, win::WPARAM wParam, win::LPARAM lParam);

// Puts every hook state value back to its start. For tests, while no hook thread runs.
void reset_hook_state();

}  // namespace desktop
