#pragma once
// A framework on a simulated desktop for tests of page commands: one hidden window "main", the
// opener plug-in and a headless engine.

#include <functional>
#include <string>

#include "platform/webview/app.h"

namespace fwtest {

// Runs `body` on the event loop of a framework named `identifier` once it is ready, then ends the loop.
void on_loop(std::string const& identifier, std::function<void(webview::Window const&)> const& body);

}  // namespace fwtest
