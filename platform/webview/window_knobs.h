#pragma once
// Test knobs of the framework's windows: the faults the host must cope with when it asks a window
// for its native handle or whether it is a plain web-view window. Production code never sets them.
//
// Thread-safe.

#include <string>

#include "platform/webview/app.h"

namespace webview {

// The window then holds a second web view (is_plain_webview_window() answers false).
void set_window_plain(App& app, std::string const& label, bool plain);
// The window's native handle cannot be read (hwnd() fails).
void set_window_hwnd_fails(App& app, std::string const& label, bool fails);
// App::exit cannot deliver its request to the event loop (it answers false).
void set_exit_undeliverable(App& app, bool undeliverable);

}  // namespace webview
