#pragma once
// The environment report at the start of the set-up: the version, the program and its arguments,
// the system, the graphics adapter, the monitors, the desktop's windows and the program's folders,
// one debug-log line each, so that a log sent in says on what machine it was written.

#include "platform/webview/app.h"

namespace root {

// Writes the report's lines. On the event loop, once.
void write_environment_report(webview::App& app);

}  // namespace root
