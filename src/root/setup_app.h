#pragma once
// The application's set-up step: runs once on the event loop after the configured windows exist
// and before the Ready run event. An error ends the process as a fatal error.

#include "platform/base/result.h"
#include "platform/webview/app.h"

namespace root {

base::Status setup_app(webview::App& app);

}  // namespace root
