#pragma once
// Menus of the framework's tray icons: items with a fixed id and a label, and a context menu of
// such items in order.
//
// Thread-safe (the items and menus are plain values).

#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace webview {

class App;

struct MenuItem {
    std::string id;  // what the menu-event handler is told when the item is clicked
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;  // none: no keyboard shortcut
};

struct Menu {
    std::vector<MenuItem> items;  // top to bottom
};

// Fails for an empty id (or when the test knob of the application's tray says so).
base::Result<MenuItem> make_menu_item(App& app, std::string id, std::string label, bool enabled,
                                      std::optional<std::string> accelerator);
// Fails when two items share an id (or when the test knob says so).
base::Result<Menu> make_context_menu(App& app, std::vector<MenuItem> items);

}  // namespace webview
