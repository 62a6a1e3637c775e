#pragma once
// The page commands that expose the debug log: "log_path" answers its full path, "log_open"
// shows it in the file manager. Event-loop thread.

#include "platform/webview/app.h"

namespace shell {

void cmd_log_path(webview::CommandCall& call);
void cmd_log_open(webview::CommandCall& call);

}  // namespace shell
