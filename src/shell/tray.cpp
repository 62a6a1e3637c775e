/*
 * Builds the tray icon and its menu, and carries out what the user picks there. make_tray_menu
 * serves both the first build with the default labels and cmd_set_menu_lang, which finds the tray
 * by its id and swaps in a freshly labelled menu. Clicks arrive in on_tray_menu_event as item ids
 * and lead to the exit, to open_settings or to the action stored by set_show_pond_action, which a
 * mutex guards.
 */
#include "src/shell/tray.h"

#include <array>
#include <mutex>

#include "src/common/command_args.h"
#include "src/common/debug_log.h"
#include "src/shell/settings_window.h"

namespace shell {
namespace {

// The notification area shows small icons; of the file's images the 32-pixel one serves it best
// on the usual scales.
constexpr std::uint32_t tray_icon_pixels = 32;

// Labels the menu at start-up and also serves any language missing from the table below, "zh-CN"
// included.
constexpr MenuLabels default_labels{"显示鱼塘", "设置", "关于", "退出"};

struct LabelSet {
    std::string_view lang;
    MenuLabels labels;
};

constexpr std::array<LabelSet, 5> label_sets{{
    {"ja", {"魚塘を表示", "設定", "このアプリについて", "終了"}},
    {"ko", {"연못 보기", "설정", "정보", "종료"}},
    {"en", {"Show the pond", "Settings", "About", "Quit"}},
    {"zh-TW", {"顯示魚塘", "設定", "關於", "結束"}},
    {"zh-HK", {"顯示魚塘", "設定", "關於", "結束"}},
}};

std::mutex s_show_pond_mutex;
std::function<void()> s_show_pond;

// Returns a copy so that the lock is released before the action runs; an action that itself calls
// set_show_pond_action would otherwise deadlock on this non-recursive mutex.
std::function<void()> show_pond_action() {
    std::lock_guard lock(s_show_pond_mutex);
    return s_show_pond;
}

}  // namespace

// The returned views point at string literals, so they stay valid for the life of the program.
MenuLabels menu_labels_for(std::string_view lang) {
    for (auto const& set : label_sets) {
        if (set.lang == lang) return set.labels;
    }
    return default_labels;
}

base::Result<webview::Menu> make_tray_menu(webview::App& app, MenuLabels const& labels) {
    // The ids are the strings on_tray_menu_event compares against, so a change here needs the same
    // change there. They do not vary with the language; only the labels do. Array order is menu
    // order.
    std::array<std::pair<char const*, std::string_view>, 4> const entries{{
        {"showpond", labels.showpond},
        {"settings", labels.settings},
        {"about", labels.about},
        {"quit", labels.quit},
    }};
    std::vector<webview::MenuItem> items;
    for (auto const& [id, label] : entries) {
        auto item = webview::make_menu_item(app, id, std::string(label), true, std::nullopt);
        if (!item) return item.error();
        items.push_back(std::move(*item));
    }
    return webview::make_context_menu(app, std::move(items));
}

base::Status build_pond_tray(webview::App& app, std::span<std::uint8_t const> ico) {
    auto menu = make_tray_menu(app, default_labels);
    if (!menu) return menu.error();
    auto image = webview::decode_ico(ico, tray_icon_pixels);
    if (!image) return image.error();

    webview::TrayIconBuilder builder{std::string(POND_TRAY_ID)};
    if (auto icon = webview::icon_from_rgba(app, std::move(*image))) builder.icon(std::move(*icon));
    builder.menu(std::move(*menu)).on_menu_event(on_tray_menu_event).menu_on_left_click(true);
    auto tray = builder.build(app);
    if (!tray) return tray.error();
    return {};
}

void set_show_pond_action(std::function<void()> action) {
    std::lock_guard lock(s_show_pond_mutex);
    s_show_pond = std::move(action);
}

// An id outside the four known ones is logged, escaped, and otherwise ignored.
void on_tray_menu_event(webview::App& app, std::string const& id) {
    if (id == "quit") {
        common::log_host("tray: 点击「退出」");
        // The loop logs the request and ends on its own; only a loop that can no longer be
        // reached leaves the ending to us.
        if (!app.exit(0)) app.cleanup_and_exit(0);
    } else if (id == "about") {
        common::log_host("tray: 点击「关于」");
        open_settings(app, "about");
    } else if (id == "settings") {
        common::log_host("tray: 点击「设置」");
        open_settings(app, "settings");
    } else if (id == "showpond") {
        common::log_host("tray: 点击「显示鱼塘」");
        // An empty function means that no action has been set yet; calling it would throw
        // std::bad_function_call.
        if (auto show = show_pond_action()) show();
    } else {
        common::log_host("tray: 未处理菜单项 id=" + common::escape_page_text(id));
    }
}

std::optional<webview::TrayIcon> find_pond_tray(webview::App& app) { return app.tray_by_id(std::string(POND_TRAY_ID)); }

void cmd_set_menu_lang(webview::CommandCall& call) {
    auto lang = common::arg_text(call, "lang");
    if (!lang) return;
    webview::App& app = call.window.app();
    // The new menu is complete before the tray is touched, so a failure here leaves the old menu
    // in place.
    auto menu = make_tray_menu(app, menu_labels_for(*lang));
    if (!menu) return call.responder.reject(menu.error().message);
    auto tray = find_pond_tray(app);
    if (!tray) return call.responder.resolve(nullptr);  // no tray icon to relabel
    if (auto st = tray->set_menu(std::move(*menu)); !st) return call.responder.reject(st.error().message);
    call.responder.resolve(nullptr);
}

}  // namespace shell
