/*
 * Makes the Chromium engine the system engine on this platform.
 */
#include "platform/webview/engine.h"
#include "platform/webview/posix/chromium_engine.h"

namespace webview {

std::unique_ptr<Engine> make_system_engine() { return make_chromium_engine(); }

}  // namespace webview
