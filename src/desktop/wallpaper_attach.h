#pragma once
// The one-shot sequence that turns the hidden "main" window into the desktop wallpaper: split the
// desktop layer, take the screen's picture before, re-parent and pave the window behind the
// icons, wait for the page's first frame, show it, prove it on screen, check the placement once
// more and show the desktop. Every step is written to the debug log, so a failed attach on a
// user's machine can be read from the log alone.

#include <string>

#include "platform/webview/app.h"

namespace desktop {

// Thread body, started once by the set-up step for the window `label`; nothing waits for it.
// The lease keeps the application while the thread runs; once the application is going away
// the thread ends at its next step.
void wallpaper_attach_thread(webview::AppLease lease, std::string label);

}  // namespace desktop
