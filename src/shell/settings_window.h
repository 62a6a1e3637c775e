#pragma once
// The settings window "settings": opened on a named view, or, when it is already open, brought
// forward and switched to the view without reloading its page. Sized from the primary monitor.

#include <optional>
#include <string>

#include "platform/webview/app.h"

namespace shell {

// The primary monitor as the size rule reads it: its whole rectangle in physical pixels and its
// scale factor (effective DPI / 96).
struct MonitorSize {
    double width = 0;
    double height = 0;
    double scale = 1.0;
};

// The window's logical inner size for a monitor, with the values the size line reports.
struct SettingsSize {
    double logical_width = 0;  // the screen in logical pixels (0 with no monitor)
    double logical_height = 0;
    double scale = 1.0;
    double width = 680;  // the window
    double height = 720;
};

// None when no primary monitor can be read.
std::optional<MonitorSize> primary_monitor_size();
SettingsSize settings_window_size(MonitorSize const& monitor);

// "settings.html?view=" with the view name percent-encoded, so that no view name can add query
// parameters or a fragment to the page's address.
std::string settings_url(std::string const& view);

// On the event loop; never blocks it. Focuses and switches an open window, else creates one.
void open_settings(webview::App& app, std::string const& view);
// Thread bodies started by open_settings.
void switch_settings_view(webview::AppLease lease, std::string const& view);
void create_settings_window(webview::AppLease lease, std::string const& view);

// "open_settings" {view}: resolves null.
void cmd_open_settings(webview::CommandCall& call);

}  // namespace shell
