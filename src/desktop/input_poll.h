#pragma once
// The polling fallback beside the low-level hook: every 8 ms it reads the cursor and the two
// mouse buttons, derives the events the hook would have produced, and forwards those the hook
// evidently missed (it has then taken over) until the hook delivers again. It also asks the hook
// thread to re-install its hook, on a back-off schedule, so the hook returns to the head of the
// system's hook chain.

#include <cstdint>
#include <memory>

#include "platform/webview/app.h"

namespace desktop {

// Private to the polling thread.
struct PollState {
    bool first_poll = true;
    bool prev_left = false;
    bool prev_right = false;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    std::uint32_t last_input_time = 0;
    std::uint64_t start_tick = 0;
    std::uint64_t periodic_tick = 0;
    std::uint64_t rehook_last = 0;
    std::uint32_t rehook_count = 0;
    bool rehook_disabled = false;
    bool takeover = false;
    std::uint64_t takeover_since = 0;
    std::uint64_t last_sent = 0;
    std::shared_ptr<void> pause_timer;  // the high-resolution timer of the pause; null without one
};

// The thread's start: its log line and the recorded times.
PollState input_poll_start();
// One poll: the 8 ms pause, then the reading and what follows from it.
void input_poll_step(PollState& s);

// Thread body: input_poll_start, then input_poll_step for as long as the application lives; when
// it goes, the hook thread is told to end too (WM_QUIT), so no input thread outlives it.
void input_poll_thread(webview::AppLease lease);

}  // namespace desktop
