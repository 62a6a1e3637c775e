#pragma once
// The program's windows as every layer names them: the label of the pond window and the browser
// arguments of the web views that show the program's pages.

#include <string_view>

namespace common {

// The pond window behind the desktop icons.
inline constexpr char MAIN_WINDOW_LABEL[] = "main";

// The browser arguments of the web views of windows "main" and "settings", passed as they are:
// media plays without a user gesture, covered or background pages keep full-rate timers and
// frames, and the browser's own occlusion guess is off (the host reports coverage itself).
inline constexpr std::string_view WEBVIEW_BROWSER_ARGS =
    "--autoplay-policy=no-user-gesture-required --disable-backgrounding-occluded-windows "
    "--disable-renderer-backgrounding --disable-background-timer-throttling "
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion";

}  // namespace common
