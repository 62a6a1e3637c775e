/*
 * Runs two sleeping loops on their own threads, each ending once its lease reports the application
 * gone. The heartbeat posts main_heartbeat_tick to the event loop, where MAIN_TICK links one tick
 * to the next; the other loop probes the window in MAIN_HWND and keeps its stall state to itself.
 */
#include "src/shell/watchdogs.h"

#include "platform/base/clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/fatal_error.h"
#include "src/common/host_thread.h"

namespace shell {

std::atomic<std::uint64_t> MAIN_TICK{0};
std::atomic<win::HWND> MAIN_HWND{nullptr};

void main_heartbeat_tick() {
    std::uint64_t const now = win::GetTickCount64();
    std::uint64_t const previous = MAIN_TICK.exchange(now);
    if (previous == 0) return;
    std::uint64_t const gap = now >= previous ? now - previous : 0;
    // Ticks are posted about 250 ms apart, so a gap of 300 stays silent and 301 is logged. Ticks
    // queued during a stall then run back to back with tiny gaps, so one stall does not repeat the
    // line.
    if (gap >= HEARTBEAT_GAP_MS) common::log_host("main: ⚠ 主线程 " + std::to_string(gap) + "ms 未处理事件（界面/输入可能冻结）");
}

void main_heartbeat_pass(webview::App& app) {
    win::Sleep(HEARTBEAT_PERIOD_MS);
    (void)app.run_on_main_thread(main_heartbeat_tick);
}

void main_heartbeat_thread(webview::AppLease lease) {
    while (lease.alive()) main_heartbeat_pass(lease.app());
}

void main_window_watchdog_pass(WatchdogState& state, std::atomic<win::HWND> const& main_hwnd) {
    win::Sleep(WATCHDOG_PERIOD_MS);
    // One load per pass, so the validity check and the send use the same handle.
    win::HWND window = main_hwnd.load();
    if (window == nullptr) return;
    // Windows fails every send to a destroyed window (each quit, a shell restart taking the pond), so it is no hung pump.
    if (!win::IsWindow(window)) return;
    win::DWORD_PTR result = 0;
    bool answered = win::SendMessageTimeoutW(window, win::WM_NULL, 0, 0, win::SMTO_ABORTIFHUNG, WATCHDOG_TIMEOUT_MS,
                                             &result) != 0;
    std::uint64_t const now = base::now_ms();
    // Logs only on a change of state. The start is taken after the failed probe, so the reported
    // length leaves out the wait before it.
    if (!answered && !state.stall_start) {
        state.stall_start = now;
        common::log_host("main: ⛔ 主窗消息泵停摆（真卡死）→ 此刻全局鼠标被冻住");
    } else if (answered && state.stall_start) {
        common::log_host("main: ✅ 主窗恢复响应，本次停摆约 " + std::to_string(now - *state.stall_start) + "ms");
        state.stall_start.reset();
    }
}

void main_window_watchdog_thread(webview::AppLease lease) {
    WatchdogState state;
    while (lease.alive()) main_window_watchdog_pass(state, MAIN_HWND);
}

void start_main_watchdogs(webview::App& app) {
    common::start_thread_or_fatal("main_heartbeat", 0, [lease = app.lease()] { main_heartbeat_thread(lease); });
    common::start_thread_or_fatal("main_watchdog", 0, [lease = app.lease()] { main_window_watchdog_thread(lease); });
}

}  // namespace shell
