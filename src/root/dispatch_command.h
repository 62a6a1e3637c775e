#pragma once
// The page-command dispatcher: recognises the program's 33 command names, byte for byte, and
// carries each call out itself or hands it to the command's worker.

#include <string>
#include <string_view>

#include "platform/webview/app.h"

namespace services {

// True when `call.name` is a command (the call is then answered, now or later); false gives the
// call back unanswered, and the framework rejects it as not found. Event-loop thread only.
bool dispatch_command(webview::CommandCall& call);

// Page text made safe for one debug-log line: line breaks, tabs and every other control
// character become escapes (\n, \r, \t, \xNN, \u0085, \u2028, \u2029), so a page cannot start a
// line of its own that looks like the host's.
std::string escape_page_text(std::string_view text);

}  // namespace services
