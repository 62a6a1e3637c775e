/*
 * Opens the settings window or switches the one already open. open_settings looks the window up by
 * its label and starts a thread for either path, so the caller does not wait for page messages or
 * window creation. The creating thread turns the view into a page address, sizes the window from
 * the primary monitor and looks the window up again to learn whether the build worked. Both thread
 * bodies first check their lease and do nothing once the application is gone.
 */
#include "src/shell/settings_window.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/win32/user32.h"
#include "src/common/app_windows.h"
#include "src/common/command_args.h"
#include "src/common/debug_log.h"
#include "src/common/fatal_error.h"
#include "src/common/host_thread.h"
#include "src/common/number_text.h"

namespace shell {
namespace {

constexpr char const* settings_label = "settings";
constexpr double default_dpi = 96.0;
constexpr double min_scale = 0.5;

std::string rounded_text(double v) { return common::number_text(std::round(v)); }

std::string size_text(base::Result<webview::PhysicalSize> const& size) {
    if (!size) return "None";
    return "Some((" + std::to_string(size->width) + ", " + std::to_string(size->height) + "))";
}

}  // namespace

std::optional<MonitorSize> primary_monitor_size() {
    // Windows places the primary monitor's top-left corner at the origin of the virtual screen, so
    // the point (0, 0) selects it.
    win::HMONITOR monitor = win::MonitorFromPoint(win::POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY);
    if (monitor == nullptr) return std::nullopt;
    // Without its rectangle the monitor is as unknown as no monitor: a size of 0 would shrink the
    // window to its floor.
    win::MONITORINFOEXW info;
    if (!win::GetMonitorInfoW(monitor, &info)) return std::nullopt;
    MonitorSize m;
    m.width = static_cast<double>(info.rcMonitor.right) - info.rcMonitor.left;
    m.height = static_cast<double>(info.rcMonitor.bottom) - info.rcMonitor.top;
    win::UINT dpi_x = 0, dpi_y = 0;
    bool dpi_read = win::GetDpiForMonitor(monitor, win::MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) >= 0;
    // 144 DPI gives 1.5. A failed DPI read falls back to 96 and so to a scale of 1.0, which keeps
    // the monitor's size usable.
    m.scale = (dpi_read ? dpi_x : default_dpi) / default_dpi;
    return m;
}

SettingsSize settings_window_size(MonitorSize const& monitor) {
    SettingsSize s;
    // std::max would keep a NaN scale; one that is not a number counts as the floor.
    s.scale = std::isnan(monitor.scale) ? min_scale : std::max(monitor.scale, min_scale);
    // The floor on the scale also keeps this division away from zero. A 3840 x 2160 monitor at
    // scale 1.5 becomes 2560 x 1440 logical pixels and gets the full 680 x 720 window.
    s.logical_width = monitor.width / s.scale;
    s.logical_height = monitor.height / s.scale;
    // Small screens leave a margin of 48 across and 72 down, but never go below 320 x 360. For
    // 1366 x 768 at scale 1 the width stays 680 and the height becomes 696; at scale 2 the logical
    // screen is 683 x 384, which gives 635 wide and, as 312 is under the floor, 360 high.
    s.width = s.logical_width < 760 ? std::max(s.logical_width - 48, 320.0) : 680;
    s.height = s.logical_height < 800 ? std::max(s.logical_height - 72, 360.0) : 720;
    return s;
}

std::string settings_url(std::string const& view) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "settings.html?view=";
    // Reading each byte as unsigned keeps c >> 4 within 0 to 15 for bytes of 0x80 and above; a
    // signed char could index before the table. Multi-byte UTF-8 is escaped byte by byte, and
    // "a&b" becomes "a%26b".
    for (unsigned char c : view) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

void open_settings(webview::App& app, std::string const& view) {
    if (auto window = app.get_window(settings_label)) {
        common::log_host("settings: 已存在 → 置前并切视图 view=" + common::escape_page_text(view));
        (void)window->set_focus();
        // The closure owns a lease and a copy of the view, because the caller's references may be
        // gone by the time the thread runs.
        common::start_thread_or_fatal("settings_view", 0, [lease = app.lease(), view] { switch_settings_view(lease, view); });
        return;
    }
    common::start_thread_or_fatal("settings_create", 0, [lease = app.lease(), view] { create_settings_window(lease, view); });
}

void switch_settings_view(webview::AppLease lease, std::string const& view) {
    if (!lease.alive()) return;
    (void)lease.app().emit_to(settings_label, "settings-show-view", webview::Json(view));
}

void create_settings_window(webview::AppLease lease, std::string const& view) {
    if (!lease.alive()) return;
    webview::App& app = lease.app();
    webview::WindowConfig config;
    config.label = settings_label;
    config.url = settings_url(view);
    config.title = "Finwhirl";
    config.resizable = false;
    config.maximizable = false;
    config.center = true;
    config.browser_args = std::string(common::WEBVIEW_BROWSER_ARGS);

    if (auto monitor = primary_monitor_size()) {
        SettingsSize size = settings_window_size(*monitor);
        config.width = size.width;
        config.height = size.height;
        common::log_host("settings: 屏幕逻辑=" + rounded_text(size.logical_width) + "x" + rounded_text(size.logical_height) +
                 " scale=" + common::number_text(size.scale) + " → 窗口=" + rounded_text(size.width) + "x" +
                 rounded_text(size.height));
    } else {
        common::log_host("settings: primary_monitor=None → 用默认 680x720");
        config.width = 680;
        config.height = 720;
    }

    std::uint64_t const t0 = base::now_ms();
    common::log_host("settings: 开始创建（WebView2 建窗在主线程同步执行，期间会占用主线程）");
    (void)app.build_window(config);  // a failure shows in the look-up below
    std::uint64_t const t1 = base::now_ms();
    // The clamp to 0 keeps the unsigned subtraction from wrapping to a huge number should the
    // second reading be lower.
    common::log_host("settings: 建窗返回，耗时 " + std::to_string(t1 >= t0 ? t1 - t0 : 0) +
             "ms（>300ms 即主线程被占，鼠标此时会卡）");

    auto window = app.get_window(settings_label);
    if (!window) {
        common::log_host("settings: ⚠ 创建失败（build 未产出窗口）——WebView2 环境/参数不一致？");
        return;
    }
    common::log_host("settings: 创建成功 inner=" + size_text(window->inner_size()) + " outer=" + size_text(window->outer_size()));
}

void cmd_open_settings(webview::CommandCall& call) {
    auto view = common::arg_text(call, "view");
    if (!view) return;
    open_settings(call.window.app(), *view);
    // Resolves once the work has been handed to a thread, not when the window is there: a later
    // creation failure appears only in the log.
    call.responder.resolve(nullptr);
}

}  // namespace shell
