// The Windows build has no HTTPS client yet (weather_fetch.cpp is left out of it, see
// cmake/windows-build.cmake): "live_fetch" fails with a plain text, as a failed fetch does.

#include "src/services/weather_fetch.h"

namespace services {

void cmd_live_fetch(webview::CommandCall& call) { call.responder.reject("HTTPS is not available in this build yet"); }

}  // namespace services
