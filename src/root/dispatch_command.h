#pragma once
// The page-command dispatcher: recognises the program's 33 command names, byte for byte, and
// carries each call out itself or hands it to the command's worker.

#include <string>
#include <string_view>

#include "platform/webview/app.h"

namespace root {

// True when `call.name` is a command (the call is then answered, now or later); false gives the
// call back unanswered, and the framework rejects it as not found. Event-loop thread only.
bool dispatch_command(webview::CommandCall& call);

}  // namespace root
