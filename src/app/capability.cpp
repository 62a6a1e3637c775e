/*
 * Builds the table that says which page-facing operations are granted, and the permission
 * descriptions that go with it. The grants are kept as two constant lists; build_capability walks
 * both and stores a grant per listing under the key (area, operation), and every grant comes from
 * local_grant, so all share the same limits. framework_permissions returns text only and does not
 * feed the table, so a change to one has to be carried over to the other by hand.
 */
#include "src/app/capability.h"

#include <initializer_list>
#include <span>
#include <string>

namespace app {
namespace {

// Owns nothing: the names are string literals, and the arrays behind the operation lists last as
// long as the namespace-scope tables. An AreaGrants built from a temporary list inside a function
// could outlive its operations.
struct AreaGrants {
    std::string_view area;
    std::initializer_list<std::string_view> operations;
};

// The default grant of each page-facing area, then the single operations granted beyond them.
// Everything else (showing, moving, resizing or focusing a window, changing its title or frame,
// zooming or hiding a web view, the default icon, opening files, the desktop-background facility)
// has no entry and is refused.
AreaGrants const granted[] = {
    {"app",
     {"name", "version", "framework_version", "identifier", "bundle_type", "several_windows", "register_listener",
      "remove_listener"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "text",
      "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
      "theme", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
      "activity_name", "scene_identifier", "internal_toggle_maximize"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    // Beyond the defaults: the main page opens the naming and key windows, which close themselves.
    {"webview", {"create_webview_window", "webview_close"}},
    {"window", {"center", "close", "destroy", "set_always_on_top", "set_fullscreen"}},
};

// Operations that two descriptions grant; each keeps both grants as resolved.
AreaGrants const granted_twice[] = {
    {"event", {"emit", "listen"}},
    {"window", {"is_decorated", "is_fullscreen"}},
};

// Limits a grant to local pages in the windows named by CAPABILITY_WINDOWS. Adding a label there
// extends every operation in both tables to that window.
webview::Grant local_grant() {
    webview::Grant grant;
    grant.local_only = true;
    grant.windows.assign(CAPABILITY_WINDOWS.begin(), CAPABILITY_WINDOWS.end());
    return grant;
}

}  // namespace

webview::Capability build_capability() {
    webview::Capability cap;
    using Areas = std::span<AreaGrants const>;
    // The two arrays differ in length, so spans give them one common type to loop over. The order
    // matters only for the position of grants within a key.
    for (Areas list : {Areas(granted), Areas(granted_twice)}) {
        for (AreaGrants const& area : list) {
            // The first use of a key creates its list and later ones append to it. "event"/"emit"
            // stands in both tables and ends up with two grants, "window"/"close" with one. An
            // area may appear in several rows, as "webview" and "window" do, since rows merge by
            // key. Listing an operation again is therefore not harmless repetition but adds
            // another grant.
            for (std::string_view op : area.operations)
                cap.table[{std::string(area.area), std::string(op)}].push_back(local_grant());
        }
    }
    // Address patterns for the opener, held apart from the table: the table grants the operation
    // "open_url", and this list names the kinds of address. No file: pattern is among them.
    cap.opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
    return cap;
}

// Pairs of identifier and description. "core:default" names the nine core sets that follow it, so
// adding or removing one of those means editing its text as well.
std::vector<webview::PermissionDescription> framework_permissions() {
    return {
        {"core:default",
         "Default core plugins set: core:app:default, core:event:default, core:image:default, core:menu:default, "
         "core:path:default, core:resources:default, core:tray:default, core:webview:default, core:window:default"},
        {"core:app:default", "Default permissions for the app facility: read-only queries and app-event listeners"},
        {"core:event:default", "Default permissions for the event facility: listen, unlisten, emit, emit to a target"},
        {"core:image:default", "Default permissions for the image facility: make images and read their data"},
        {"core:menu:default", "Default permissions for the menu facility: make, change and pop up menus"},
        {"core:path:default", "Default permissions for the path facility: resolve and take apart paths"},
        {"core:resources:default", "Default permissions for the resources facility: release a handle"},
        {"core:tray:default", "Default permissions for the tray facility: make and change tray icons"},
        {"core:webview:default", "Default permissions for the web-view facility: read-only queries, devtools"},
        {"core:window:default", "Default permissions for the window facility: read-only queries"},
        {"opener:default",
         "Default permissions for the opener: open mailto:, tel:, http:// and https:// addresses and reveal items"},
        {"desktop-background:default", "Default permissions for the desktop-background facility: none"},
    };
}

}  // namespace app
