#include "src/root/window_events.h"

#include <string>

#include "platform/base/clock.h"
#include "src/common/app_windows.h"
#include "src/common/debug_log.h"
#include "src/common/fatal_error.h"
#include "src/common/host_thread.h"
#include "src/common/number_text.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/show_desktop.h"

namespace root {
namespace {

constexpr int repave_tries_max = 27;
constexpr std::uint64_t repave_interval_ms = 150;

// After a second start the pond window is put back on its full-screen place for a few seconds,
// in case the desktop show moved it; another thread (the guard) may pave it at the same time and
// the last pave wins.
void repave_retry_thread(webview::AppLease lease) {
    for (int n = 0; n < repave_tries_max; ++n) {
        base::sleep_ms(repave_interval_ms);
        if (!lease.alive()) return;
        win::HWND hwnd = desktop::main_window_hwnd(lease.app(), common::MAIN_WINDOW_LABEL);
        if (!hwnd || !desktop::size_bad(hwnd)) return;
        desktop::repave(hwnd);
    }
}

}  // namespace

void on_window_event(webview::Window const& window, webview::WindowEvent const& event) {
    std::string const& label = window.label();
    switch (event.kind) {
    case webview::WindowEventKind::Resized:
        common::log_if_changed("win_size:" + label, "win: resize label=" + label + " size=" + std::to_string(event.width) +
                                                "x" + std::to_string(event.height));
        break;
    case webview::WindowEventKind::Moved:
        common::log_if_changed("win_pos:" + label,
                       "win: move label=" + label + " pos=" + std::to_string(event.x) + "," + std::to_string(event.y));
        break;
    case webview::WindowEventKind::CloseRequested: common::log_host("win: close-requested label=" + label); break;
    case webview::WindowEventKind::Destroyed: common::log_host("win: DESTROYED label=" + label); break;
    case webview::WindowEventKind::Focused:
        common::log_if_changed("win_focus:" + label,
                       "win: focus label=" + label + " focused=" + (event.focused ? "true" : "false"));
        break;
    case webview::WindowEventKind::ScaleFactorChanged:
        common::log_host("win: dpi label=" + label + " scale=" + common::number_text(event.scale) +
                 " inner=" + std::to_string(event.width) + "x" + std::to_string(event.height));
        break;
    default: break;
    }
}

void on_second_instance(webview::App& app, std::vector<std::string> const&, std::string const&) {
    common::log_host("single-instance: 重复启动 → 请求旧实例显示鱼塘（Win+D）");
    desktop::show_desktop_if_idle();
    common::start_thread_or_fatal("repave_retry", 0, [lease = app.lease()] { repave_retry_thread(lease); });
}

}  // namespace root
