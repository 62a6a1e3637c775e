/*
 * Keeps tray icons as entries in one table of the app, keyed by id and guarded by the table's
 * mutex. A builder gathers the parts and build() inserts them; a TrayIcon holds just the app and
 * the id and looks the entry up again on each table access, so it must not outlive the app. A
 * click is checked under the lock, but its handler runs later as a task on the event loop.
 */
#include "platform/webview/tray.h"

#include <algorithm>

#include "platform/webview/app_impl.h"

namespace webview {
namespace {

std::string gone_text(std::string const& id) { return "tray icon `" + id + "` not found"; }

}  // namespace

base::Status TrayIcon::set_menu(Menu menu) const {
    TrayTable& t = m_app->impl().trays;
    std::lock_guard lock(t.mutex);
    if (t.faults.set_menu) return base::make_error("the menu of tray icon `" + m_id + "` could not be set");
    auto it = t.icons.find(m_id);
    if (it == t.icons.end()) return base::make_error(gone_text(m_id));
    it->second.menu = std::move(menu);
    return {};
}

// Returns a copy, so changing it does not affect the icon; set_menu() does that. An icon built
// without a menu gives a default Menu, not nullopt.
std::optional<Menu> TrayIcon::menu() const {
    TrayTable& t = m_app->impl().trays;
    std::lock_guard lock(t.mutex);
    auto it = t.icons.find(m_id);
    if (it == t.icons.end()) return std::nullopt;
    return it->second.menu;
}

// Nullopt has two meanings here: the icon is gone, or it was built without an image.
std::optional<Icon> TrayIcon::icon() const {
    TrayTable& t = m_app->impl().trays;
    std::lock_guard lock(t.mutex);
    auto it = t.icons.find(m_id);
    if (it == t.icons.end()) return std::nullopt;
    return it->second.icon;
}

bool TrayIcon::menu_on_left_click() const {
    TrayTable& t = m_app->impl().trays;
    std::lock_guard lock(t.mutex);
    auto it = t.icons.find(m_id);
    return it != t.icons.end() && it->second.menu_on_left_click;
}

TrayIconBuilder& TrayIconBuilder::icon(Icon icon) {
    m_icon = std::move(icon);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
    m_menu = std::move(menu);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    m_handler = std::move(handler);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::menu_on_left_click(bool on) {
    m_left_click = on;
    return *this;
}

// The duplicate test and the insertion share one lock, so two threads building the same id cannot
// both succeed. The parts are copied, which leaves the builder unchanged.
base::Result<TrayIcon> TrayIconBuilder::build(App& app) {
    TrayTable& t = app.impl().trays;
    std::lock_guard lock(t.mutex);
    if (t.faults.tray) return base::make_error("tray icon `" + m_id + "` could not be added to the notification area");
    if (t.icons.contains(m_id)) return base::make_error("a tray icon with id `" + m_id + "` already exists");
    t.icons[m_id] = TrayTable::Entry{m_icon, m_menu, m_handler, m_left_click};
    return TrayIcon(&app, m_id);
}

std::optional<TrayIcon> App::tray_by_id(std::string const& id) {
    TrayTable& t = m_impl->trays;
    std::lock_guard lock(t.mutex);
    if (!t.icons.contains(id)) return std::nullopt;
    return TrayIcon(this, id);
}

// True means the click was taken. False means an unknown tray icon, an unknown or disabled item,
// or an event loop that no longer accepts tasks.
bool App::tray_click(std::string const& tray_id, std::string const& item_id) {
    MenuEventHandler handler;
    {
        TrayTable& t = m_impl->trays;
        std::lock_guard lock(t.mutex);
        auto it = t.icons.find(tray_id);
        if (it == t.icons.end()) return false;
        auto const& items = it->second.menu.items;
        auto item = std::find_if(items.begin(), items.end(), [&](MenuItem const& m) { return m.id == item_id; });
        if (item == items.end() || !item->enabled) return false;
        // Copied so that the lock can be released first; the handler may then call set_menu() or
        // other functions that take the same mutex.
        handler = it->second.handler;
    }
    if (!handler) return true;  // an icon without a handler takes the click and does nothing
    return m_impl->post([this, handler, item_id] { handler(*this, item_id); });
}

void set_tray_faults(App& app, TrayFaults faults) {
    TrayTable& t = app.impl().trays;
    std::lock_guard lock(t.mutex);
    t.faults = faults;
}

TrayFaults tray_faults(App& app) {
    TrayTable& t = app.impl().trays;
    std::lock_guard lock(t.mutex);
    return t.faults;
}

}  // namespace webview
