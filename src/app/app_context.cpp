#include "src/app/app_context.h"

#include <string>
#include <utility>

#include "src/app/app_icon.h"
#include "src/app/capability.h"
#include "src/common/app_windows.h"

namespace app {
namespace {

webview::WindowConfig main_window() {
    webview::WindowConfig window;
    window.label = std::string(common::MAIN_WINDOW_LABEL);
    window.url = "index.html";
    window.title = "Finwhirl";
    window.width = 1280.0;
    window.height = 720.0;
    window.visible = false;  // the attach thread shows it once it lies behind the desktop icons
    window.decorations = false;
    window.skip_taskbar = true;
    window.resizable = true;
    window.maximizable = true;
    window.center = false;
    window.focused = true;
    window.browser_args = std::string(common::WEBVIEW_BROWSER_ARGS);
    return window;
}

}  // namespace

AppContext build_app_context(AssetLookup pages) {
    AppContext context;
    context.name = std::string(APP_DISPLAY_NAME);
    context.version = std::string(APP_VERSION);
    context.identifier = std::string(APP_IDENTIFIER);
    context.origin = std::string(LOCAL_ORIGIN);
    // The program's commands are for the windows that hold the page capability.
    context.command_windows.assign(CAPABILITY_WINDOWS.begin(), CAPABILITY_WINDOWS.end());
    context.windows = {main_window()};
    context.dev_url = "http://localhost:" + std::to_string(DEV_SERVER_PORT);
    context.frontend_dist = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    // Checked when the program is built (see the static_assert beside parse_semver).
    context.semver = *parse_semver(APP_VERSION);
    context.permissions = framework_permissions();
    context.capability = build_capability();
    context.serve = make_asset_server(std::move(pages));
    context.default_icon_rgba = draw_app_icon();
    context.default_icon_width = APP_ICON_SIZE;
    context.default_icon_height = APP_ICON_SIZE;
    context.tray_icon = std::nullopt;
    context.package_name = std::string(PACKAGE_NAME);
    context.package_version = std::string(APP_VERSION);
    context.csp = std::nullopt;  // no policy: the pages' inline scripts and styles must run
    context.global_page_object = true;
    context.freeze_prototype = false;
    return context;
}

AppContext app_context_entry(AssetLookup pages) { return build_app_context(std::move(pages)); }

}  // namespace app
