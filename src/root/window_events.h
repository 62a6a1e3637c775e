#pragma once
// The framework callbacks for window events and for a second start of the program. Both run on
// the event-loop thread.

#include <string>
#include <vector>

#include "platform/webview/app.h"

namespace root {

// Logs what happens to every window; never prevents a close.
void on_window_event(webview::Window const& window, webview::WindowEvent const& event);
// The single-instance guard's callback: the running process shows the pond again. The second
// process's arguments and working directory are not used.
void on_second_instance(webview::App& app, std::vector<std::string> const& args, std::string const& cwd);

}  // namespace root
