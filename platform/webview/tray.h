#pragma once
// Tray icons: built once with an id, an icon, a menu and a menu-event handler, then found by id.
// On this machine there is no notification area: a tray icon is the framework's own record, and
// its menu is clicked through App::tray_click.
//
// Thread-safe: the tray table has its own lock (a leaf); handlers run on the event loop.

#include <functional>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/webview/image.h"
#include "platform/webview/menu.h"

namespace webview {

class App;

// Called on the event loop with the id of the clicked menu item.
using MenuEventHandler = std::function<void(App& app, std::string const& item_id)>;

// A light reference to a tray icon by id; its calls fail once the icon is gone.
class TrayIcon {
public:
    std::string const& id() const { return m_id; }
    // Replaces the icon's menu; the items of the old one go with it.
    base::Status set_menu(Menu menu) const;
    std::optional<Menu> menu() const;
    std::optional<Icon> icon() const;
    bool menu_on_left_click() const;

private:
    friend class App;
    friend class TrayIconBuilder;
    TrayIcon(App* app, std::string id) : m_app(app), m_id(std::move(id)) {}
    App* m_app = nullptr;
    std::string m_id;
};

class TrayIconBuilder {
public:
    explicit TrayIconBuilder(std::string id) : m_id(std::move(id)) {}
    TrayIconBuilder& icon(Icon icon);
    TrayIconBuilder& menu(Menu menu);
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    // Opens the menu on a left click too (it always opens on a right click).
    TrayIconBuilder& menu_on_left_click(bool on);
    // Puts the icon into the notification area; fails for an id in use.
    base::Result<TrayIcon> build(App& app);

private:
    std::string m_id;
    std::optional<Icon> m_icon;
    Menu m_menu;
    MenuEventHandler m_handler;
    bool m_left_click = false;
};

// Test knobs: the platform refusing a tray step. Production code never sets them.
struct TrayFaults {
    bool menu_item = false;  // make_menu_item fails
    bool menu = false;       // make_context_menu fails
    bool icon = false;       // icon_from_rgba fails
    bool tray = false;       // TrayIconBuilder::build fails
    bool set_menu = false;   // TrayIcon::set_menu fails
};
void set_tray_faults(App& app, TrayFaults faults);
TrayFaults tray_faults(App& app);

}  // namespace webview
