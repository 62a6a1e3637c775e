/*
 * Builds menu items and context menus as plain values, refusing those that break the id rules;
 * items are made first and then moved into the menu.
 */
#include "platform/webview/menu.h"

#include <set>

#include "platform/webview/app_impl.h"

namespace webview {

base::Result<MenuItem> make_menu_item(App& app, std::string id, std::string label, bool enabled,
                                      std::optional<std::string> accelerator) {
    if (tray_faults(app).menu_item) return base::make_error("menu item `" + id + "` could not be created");
    if (id.empty()) return base::make_error("a menu item needs an id");
    return MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

base::Result<Menu> make_context_menu(App& app, std::vector<MenuItem> items) {
    if (tray_faults(app).menu) return base::make_error("the context menu could not be created");
    std::set<std::string> ids;
    for (auto const& item : items) {
        // insert reports false for an id already in the set, so open, quit, open fails at the
        // third item. An empty list passes.
        if (!ids.insert(item.id).second) return base::make_error("menu item id `" + item.id + "` is used twice");
    }
    return Menu{std::move(items)};
}

}  // namespace webview
