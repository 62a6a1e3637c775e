#pragma once
// Desktop mouse input to the pages: the hit test that tells the desktop (the pond window, the
// icons, the shell's windows, also through click-through and cloaked windows) from other
// programs' windows, and the single consumer of the input channel that emits what lies over the
// desktop as "wallpaper-input" and "wallpaper-scroll".

#include <cstdint>

#include "platform/webview/app.h"
#include "src/desktop/input_event.h"

namespace desktop {

// True when the screen point lies over the desktop. Stateless; callable from any thread.
bool point_over_desktop(std::int32_t x, std::int32_t y);

// True when the desktop's icon list has icons selected (an "up" then becomes "up-icon").
bool desktop_icons_selected();

// Thread body: forwards every event of `rx` that lies over the desktop to every window, stamping
// LAST_INPUT_TICK. Waits without a time limit; returns when the channel closes or the application
// goes (its end closes the channel for this thread, so it never holds a going application up).
void input_forward_thread(InputReceiver rx, webview::AppLease lease);

}  // namespace desktop
