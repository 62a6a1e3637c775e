#pragma once
// Process start: installs the fatal-error hook, writes the first log line, builds the application
// (context on its own 8 MiB thread) and runs the event loop on the main thread.

#include "platform/webview/app.h"

namespace root {

// Never returns: the process ends with the event loop's exit code. Main thread only.
[[noreturn]] void run();

// The run-event callback: logs exit requests; never cancels an exit.
void on_run_event(webview::App& app, webview::RunEvent const& event);

// "ExitRequested code=Some(<code>)" or "ExitRequested code=None".
std::string exit_requested_text(std::optional<int> code);

}  // namespace root
