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

// Posted (wParam and lParam 0) to HOOK_THREAD_ID: install a fresh hook at the head of the chain.
inline constexpr win::UINT REHOOK_MSG = 0x8001;  // WM_APP + 1

extern std::atomic<win::DWORD> HOOK_THREAD_ID;      // the hook thread; 0 until it starts
extern std::atomic<win::HHOOK> HOOK_HANDLE;         // the hook now installed
extern std::atomic<bool> HOOK_ALIVE;                // the hook has been called (code >= 0)
extern std::atomic<std::uint64_t> HOOK_ANY_TICK;    // last hook call with code >= 0
extern std::atomic<std::uint64_t> HOOK_BUTTON_TICK; // last left down / left up / right up; 0 = never
extern std::atomic<std::uint64_t> HOOK_LAST_SENT;   // last pointer event sent (the move throttle); 0 = never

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
