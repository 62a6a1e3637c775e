#include "src/desktop/mouse_hook.h"

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/input_event.h"

namespace desktop {

HookState HOOK;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

std::string hook_hex(win::HHOOK hook) { return hwnd_hex(reinterpret_cast<win::HWND>(hook)); }

// Thread id 0 hooks the whole desktop. Windows calls a low-level hook on the thread that installed
// it, so this must run on the thread that pumps messages.
win::HHOOK install_hook() { return win::SetWindowsHookExW(win::WH_MOUSE_LL, mouse_hook_proc, nullptr, 0); }

void reinstall_hook() {
    win::HHOOK old = HOOK.handle.load(relaxed);
    win::HHOOK fresh = install_hook();
    if (!fresh) {
        common::log_host("input: ⚠ 重挂钩失败（SetWindowsHookExW 返回 NULL），保留旧钩子继续工作");
        return;
    }
    // The new hook is in before the old one comes out, so no message passes unseen.
    HOOK.handle.store(fresh, relaxed);
    if (old) (void)win::UnhookWindowsHookEx(old);
    common::log_host("input: 🔧 已重挂 WH_MOUSE_LL（0x" + hook_hex(old) + " → 0x" + hook_hex(fresh) +
                    "）→ 回到钩子链头，应排到第三方钩子之前");
}

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void mouse_hook_thread() {
    HOOK.thread_id.store(win::GetCurrentThreadId(), relaxed);
    win::HHOOK hook = install_hook();
    if (!hook) {
        common::log_host("input: ⚠ SetWindowsHookExW(WH_MOUSE_LL) 失败，桌面鼠标转发未启用");
        return;
    }
    HOOK.handle.store(hook, relaxed);
    common::log_host("input: WH_MOUSE_LL 已装于独立线程 h=0x" + hook_hex(hook) + "（主线程阻塞不再冻结鼠标）");
    win::MSG msg{};
    for (;;) {
        win::BOOL got = win::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (msg.message == REHOOK_MSG) {
            reinstall_hook();
            continue;
        }
        win::TranslateMessage(&msg);
        win::DispatchMessageW(&msg);
    }
    common::log_host("input: 钩子线程消息泵退出");
}

win::LRESULT mouse_hook_proc(int code, win::WPARAM wParam, win::LPARAM lParam) {
    if (code < 0) return win::CallNextHookEx(nullptr, code, wParam, lParam);
    std::uint64_t now = win::GetTickCount64();
    HOOK.any_tick.store(now, relaxed);
    HOOK.alive.store(true, relaxed);
    // Windows runs the hook before the key state shows the press, so the right press is stamped too: the poller sends no second "rdown".
    if (wParam == win::WM_LBUTTONDOWN || wParam == win::WM_LBUTTONUP || wParam == win::WM_RBUTTONDOWN ||
        wParam == win::WM_RBUTTONUP) {
        HOOK.button_tick.store(now, relaxed);
    }
    auto const* info = reinterpret_cast<win::MSLLHOOKSTRUCT const*>(lParam);
    if (info) {
        InputEvent ev{nullptr, 0, info->pt.x, info->pt.y};
        switch (wParam) {
        case win::WM_MOUSEMOVE: {
            std::uint64_t last = HOOK.last_sent.load(relaxed);
            if (last == 0 || abs_diff(now, last) >= move_interval_ms) ev.kind = "move";
            break;
        }
        case win::WM_LBUTTONDOWN:
            ev.kind = "down";
            break;
        case win::WM_LBUTTONUP:
            ev.kind = "up";
            break;
        case win::WM_RBUTTONUP:
            ev.kind = "rdown";
            break;
        case win::WM_MOUSEWHEEL:
            ev.delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(info->mouseData >> 16));
            send_input_event(ev);
            break;
        default:
            break;
        }
        if (ev.kind) {
            HOOK.last_sent.store(now, relaxed);
            send_input_event(ev);
        }
    }
    return win::CallNextHookEx(nullptr, code, wParam, lParam);
}

void reset_hook_state() {
    HOOK.thread_id.store(0, relaxed);
    HOOK.handle.store(nullptr, relaxed);
    HOOK.alive.store(false, relaxed);
    HOOK.any_tick.store(0, relaxed);
    HOOK.button_tick.store(0, relaxed);
    HOOK.last_sent.store(0, relaxed);
}

}  // namespace desktop
