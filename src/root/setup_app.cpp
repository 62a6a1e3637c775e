#include "src/root/setup_app.h"

#include <memory>

#include "src/common/app_windows.h"
#include "src/common/debug_log.h"
#include "src/common/host_thread.h"
#include "src/desktop/input_event.h"
#include "src/desktop/input_forward.h"
#include "src/desktop/input_poll.h"
#include "src/desktop/mouse_hook.h"
#include "src/desktop/show_desktop.h"
#include "src/desktop/wallpaper_attach.h"
#include "src/root/environment_report.h"
#include "src/services/stale_temporaries.h"
#include "src/shell/tray.h"
#include "src/shell/watchdogs.h"

namespace root {

base::Status setup_app(webview::App& app) {
    write_environment_report(app);
    services::sweep_store_temporaries();

    shell::set_show_pond_action(desktop::show_desktop_if_idle);
    // A tray that cannot be built ends the set-up before any host thread starts.
    if (auto tray = shell::build_pond_tray(app); !tray) return tray;

    if (app.get_window(common::MAIN_WINDOW_LABEL)) {
        common::start_thread_or_fatal(
            "wp_attach", 0, [lease = app.lease()] { desktop::wallpaper_attach_thread(lease, common::MAIN_WINDOW_LABEL); });
    } else {
        common::log_host("wp: ⚠ setup 阶段拿不到 label=main 的主窗 —— 壁纸根本不会挂载！");
    }

    // Desktop mouse input: the forwarder with its channel, then the polling fallback, then the hook.
    {
        auto [tx, rx] = desktop::make_input_channel();
        common::start_thread_or_fatal("input_forward", 0,
                                      [rx = std::make_shared<desktop::InputReceiver>(std::move(rx)),
                                       lease = app.lease()]() mutable { desktop::input_forward_thread(std::move(*rx), lease); });
        desktop::store_input_sender(std::move(tx));
    }
    common::start_thread_or_fatal("input_poll", 0, [lease = app.lease()] { desktop::input_poll_thread(lease); });
    common::start_thread_or_fatal("mouse_hook", 0, [] { desktop::mouse_hook_thread(); });

    if (auto main = app.get_window(common::MAIN_WINDOW_LABEL)) {
        if (auto hwnd = main->hwnd()) shell::MAIN_HWND.store(*hwnd);
    }
    shell::start_main_watchdogs(app);
    return {};
}

}  // namespace root
