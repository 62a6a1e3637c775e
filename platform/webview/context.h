#pragma once
// What an application hands the framework when it is built: names, configured windows, the page
// capability, page scripts and the page-file server. The framework only reads it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webview {

// A window as the configuration or a run-time builder describes it.
struct WindowConfig {
    std::string label;
    std::string url;  // page on the app's local origin ("index.html", "settings.html?view=about")
    std::string title;
    double width = 800.0;  // inner size, logical pixels
    double height = 600.0;
    bool visible = true;
    bool decorations = true;
    bool skip_taskbar = false;
    bool resizable = true;
    bool maximizable = true;
    bool center = false;
    bool focused = true;
    std::string browser_args;  // extra browser arguments, passed exactly as given
};

// One grant of the page capability: local pages only, in windows whose label matches a pattern.
struct Grant {
    bool local_only = true;
    std::vector<std::string> windows;  // glob patterns ("*" any run); plain labels here
};

// The resolved capability: (area, operation) -> grants. An operation with no entry is refused.
struct Capability {
    std::map<std::pair<std::string, std::string>, std::vector<Grant>> table;
    std::vector<std::string> opener_allow;  // glob patterns on the address ("https://*")
};

// Checks a page call into a framework facility. `local` says the calling page is of the app's
// local origin; `label` is the calling window's label.
bool capability_allows(Capability const& cap, std::string const& area, std::string const& op,
                       std::string const& label, bool local);
bool opener_allows(Capability const& cap, std::string const& url);
// "*" matches any run of characters, every other character itself.
bool glob_match(std::string_view pattern, std::string_view text);

// A page request of the local origin and its answer.
struct AssetRequest {
    std::string method;  // "GET", "HEAD", ...
    std::string url;     // full URL as the page asked for it
    std::string path;    // the part after the origin, query and fragment included ("/index.html?x=1")
};
struct AssetResponse {
    int status = 200;
    std::string mime;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A semantic version: major.minor.patch with an optional pre-release ("-rc.1") and build ("+abc").
struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build;
    bool operator==(SemVer const&) const = default;
};

// One of the framework's permission descriptions for its facilities and plugins.
struct PermissionDescription {
    std::string identifier;  // "core:default", "core:window:default", "opener:default", ...
    std::string description;
};

struct Context {
    std::string name;  // display name, returned by the page's app-name query
    std::string version;
    std::string identifier;  // reverse-domain; keys the single-instance guard
    std::string package_name;
    // The app's local origin ("http://app.localhost"): the engine answers its requests through
    // `serve`, and only its pages count as the app's own.
    std::string origin;
    // The labels whose local pages may call the program's commands.
    std::vector<std::string> command_windows;
    std::vector<WindowConfig> windows;  // created when the loop is ready, before the set-up step
    Capability capability;
    bool global_page_object = true;
    std::optional<std::string> csp;  // no policy header when empty
    std::vector<std::uint8_t> default_icon_rgba;  // 32 x 32
    std::uint32_t default_icon_width = 32;
    std::uint32_t default_icon_height = 32;
    std::vector<std::string> page_scripts;  // added to every page before its own scripts
    std::function<AssetResponse(AssetRequest const&)> serve;  // answers every local-origin request

    SemVer semver;  // `version` as numbers
    // Build and packaging information; the running program does not act on it.
    std::string package_version;
    std::string dev_url;        // development builds take their pages from here, released ones never
    std::string frontend_dist;  // folder the page table is made from, relative to the host package
    std::vector<std::string> bundle_icons;
    std::optional<std::string> tray_icon;  // none: the host makes its own tray icon
    bool freeze_prototype = false;
    std::vector<PermissionDescription> permissions;  // what the capability was resolved from
};

}  // namespace webview
