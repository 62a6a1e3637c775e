#pragma once
// The pond's tray icon "pond-tray" and its menu of four commands (show the pond, settings,
// about, quit), and the page command that relabels the menu in the page's language.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/webview/app.h"
#include "platform/webview/tray.h"

namespace shell {

inline constexpr std::string_view POND_TRAY_ID = "pond-tray";

// The labels of the four items, in menu order.
struct MenuLabels {
    std::string_view showpond;
    std::string_view settings;
    std::string_view about;
    std::string_view quit;
};

// The label set for a page language, by the exact, case-sensitive text ("ja", "ko", "en",
// "zh-TW", "zh-HK"); any other text gives the simplified-Chinese default.
MenuLabels menu_labels_for(std::string_view lang);

// The context menu of the four items with `labels`; the first failing step's error.
base::Result<webview::Menu> make_tray_menu(webview::App& app, MenuLabels const& labels);

// Builds the tray icon with the default labels and the carried icon `ico` (an icon file of PNG
// images). A failing menu, decoding or tray step is returned; an icon that cannot be made from
// the decoded pixels leaves the tray icon blank.
base::Status build_pond_tray(webview::App& app, std::span<std::uint8_t const> ico);

// What the item "show the pond" does; the set-up step hands it in, as the desktop's sequence
// lives in a layer the tray does not reach. Until then the item only logs its click.
void set_show_pond_action(std::function<void()> action);

// The tray's menu-event handler; on the event loop.
void on_tray_menu_event(webview::App& app, std::string const& id);

// The tray icon "pond-tray", or none.
std::optional<webview::TrayIcon> find_pond_tray(webview::App& app);

// "set_menu_lang" {lang}: replaces the tray's menu with one labelled for `lang`; resolves null.
void cmd_set_menu_lang(webview::CommandCall& call);

// The program's icon file (icons/icon.ico), carried in the program.
std::span<std::uint8_t const> carried_tray_icon();

// The tray step of the set-up, with the carried icon.
inline base::Status build_pond_tray(webview::App& app) { return build_pond_tray(app, carried_tray_icon()); }

}  // namespace shell
