#pragma once
// Two independent watchdogs of the event-loop thread that write its stalls into the debug log:
// the heartbeat measures from inside (a tiny task every 250 ms, gaps logged), the window
// watchdog from outside (a no-op message to the window "main" every 250 ms, start and end of
// each stall logged). Neither changes anything.

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/webview/app.h"
#include "platform/win32/types.h"

namespace shell {

// GetTickCount64 at the last heartbeat tick; 0 = no tick yet. Written on the event loop only.
extern std::atomic<std::uint64_t> MAIN_TICK;
// The native handle of the window "main", stored once by the set-up step; 0 = not known.
extern std::atomic<win::HWND> MAIN_HWND;

inline constexpr std::uint64_t HEARTBEAT_PERIOD_MS = 250;
inline constexpr std::uint64_t HEARTBEAT_GAP_MS = 301;
inline constexpr std::uint64_t WATCHDOG_PERIOD_MS = 250;
inline constexpr win::UINT WATCHDOG_TIMEOUT_MS = 400;

// On the event loop: logs the gap since the previous tick when it is 301 ms or more.
void main_heartbeat_tick();
// Sleeps one period, then posts a tick to the loop (a loop that has ended is not an error).
void main_heartbeat_pass(webview::App& app);
// Runs passes for as long as the application lives (in the program: until the process ends).
void main_heartbeat_thread(webview::AppLease lease);

// The window watchdog's state: when the current stall began (monotonic ms), none while the
// window answers.
struct WatchdogState {
    std::optional<std::uint64_t> stall_start;
};
// Sleeps one period, then probes the window `main_hwnd` holds at that moment (when known and still
// a window) and logs a stall's start or end. The thread passes MAIN_HWND.
void main_window_watchdog_pass(WatchdogState& state, std::atomic<win::HWND> const& main_hwnd);
// Runs passes for as long as the application lives (in the program: until the process ends).
// The lease only bounds the thread's life; the probe itself uses nothing of the application.
void main_window_watchdog_thread(webview::AppLease lease);

// Starts the heartbeat, then the window watchdog. A thread the system refuses is fatal.
void start_main_watchdogs(webview::App& app);

}  // namespace shell
