// Input on the simulated desktop: the low-level mouse hook chain fed by injected events, the
// cursor, key states, the last-input time, and the shell's Win+D (show desktop) toggle.

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/sim/window_changes.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// Set by CallNextHookEx on the thread running a hook, so the chain walk knows whether the hook
// passed the event on.
thread_local bool t_called_next = false;

constexpr BYTE vk_d = 0x44;

void set_key(DesktopLock& d, BYTE vk, bool down) {
    if (down && !d->key_down[vk]) d->key_pressed_since[vk] = true;
    d->key_down[vk] = down;
    d->last_input = static_cast<DWORD>(base::now_ms());
}

// The system's part of a mouse event: cursor, physical buttons, last-input time.
void apply_mouse(DesktopLock& d, UINT message, POINT pt) {
    d->cursor = pt;
    BYTE left = d->swap_buttons ? VK_RBUTTON : VK_LBUTTON;
    BYTE right = d->swap_buttons ? VK_LBUTTON : VK_RBUTTON;
    switch (message) {
    case WM_LBUTTONDOWN:
        set_key(d, left, true);
        break;
    case WM_LBUTTONUP:
        set_key(d, left, false);
        break;
    case WM_RBUTTONDOWN:
        set_key(d, right, true);
        break;
    case WM_RBUTTONUP:
        set_key(d, right, false);
        break;
    default:
        d->last_input = static_cast<DWORD>(base::now_ms());
        break;
    }
}

bool minimisable_by_show_desktop(DesktopLock& d, std::uint32_t index) {
    auto const& w = d.at(index);
    return (w.style & WS_VISIBLE) && !(w.style & WS_MINIMIZE) && (w.style & WS_MINIMIZEBOX) &&
           !(w.ex_style & WS_EX_TOPMOST) && w.pid != d->shell_pid && !w.resists_show_desktop;
}

// The desktop window that Win+D raises: the top-level WorkerW holding the icons after a classic
// split, else Progman.
HWND raised_desktop(DesktopLock& d) { return d.find(d->icon_workerw) ? d->icon_workerw : d->progman; }

void change_window(HWND h, int cmd) {
    post_to_window_thread(h, [h, cmd] {
        WindowChange change;
        {
            DesktopLock d;
            if (!d.find(h)) return LRESULT{0};
            auto index = hwnd_index(h);
            auto before = snapshot(d, index);
            apply_show(d, index, cmd, change);
            describe_change(d, index, before, nullptr, SWP_NOZORDER, change);
        }
        tell(change);
        return LRESULT{0};
    });
}

// Runs on the shell's thread: shows the desktop, or restores what the last press minimised when
// nothing was activated since.
LRESULT toggle_show_desktop() {
    std::vector<HWND> to_minimise, to_restore;
    {
        DesktopLock d;
        if (!d.find(d->progman)) return 0;
        if (d->desktop_shown && d->activations == d->shown_at_activation) {
            to_restore = d->minimized_by_show;
            d->minimized_by_show.clear();
            d->desktop_shown = false;
            // The desktop goes back to the bottom of the normal band.
            for (HWND h : {d->icon_workerw, d->wallpaper_workerw, d->progman})
                if (d.find(h) && d.is_top_level(hwnd_index(h))) place_in_z(d, hwnd_index(h), ZPlace::Bottom);
        } else {
            for (auto c : d.at(desktop_index).children)
                if (minimisable_by_show_desktop(d, c)) to_minimise.push_back(d.handle_of(c));
            d->minimized_by_show = to_minimise;
            HWND desk = raised_desktop(d);
            WindowChange ignored;
            activate(d, hwnd_index(desk), ignored);
            d->desktop_shown = true;
            d->shown_at_activation = d->activations;
        }
    }
    for (HWND h : to_minimise) change_window(h, SW_MINIMIZE);
    for (auto it = to_restore.rbegin(); it != to_restore.rend(); ++it) change_window(*it, SW_SHOWNOACTIVATE);
    if (!to_restore.empty()) {
        DesktopLock d;
        // The restored windows come back in their old order, the top one in front.
        for (auto it = to_restore.rbegin(); it != to_restore.rend(); ++it)
            if (d.find(*it)) place_in_z(d, hwnd_index(*it), ZPlace::Top);
        if (d.find(to_restore.front())) {
            d->foreground = to_restore.front();
            ++d->activations;
        }
    }
    return 0;
}

// Runs on the shell's thread: the Windows key alone opens Start in the foreground.
LRESULT open_start() {
    DesktopLock d;
    if (!d.find(d->progman)) return 0;
    HWND start = nullptr;
    for (auto c : d.at(desktop_index).children) {
        auto const& w = d.at(c);
        if (w.pid == d->shell_pid && w.class_name == u"Windows.UI.Core.CoreWindow") start = d.handle_of(c);
    }
    if (!start) {
        NewWindow nw;
        nw.class_name = u"Windows.UI.Core.CoreWindow";
        nw.title = u"Start";
        nw.pid = d->shell_pid;
        nw.tid = d->shell_tid;
        nw.style = WS_POPUP | WS_VISIBLE;
        nw.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
        nw.rect = RECT{0, 0, 640, 720};
        start = create_window(d, nw);
    }
    WindowChange ignored;
    if (start) activate(d, hwnd_index(start), ignored);
    return 0;
}

Result<HHOOK> add_hook(int id, HOOKPROC proc, DWORD thread_id) {
    DesktopLock d;
    if (id != WH_MOUSE_LL || !proc || thread_id != 0) return win32_error(ERROR_INVALID_PARAMETER);
    if (d->set_hook_failures > 0) {
        --d->set_hook_failures;
        return win32_error(ERROR_ACCESS_DENIED);
    }
    ensure_current_thread(d);
    auto hook = d->next_hook++;
    d->hooks.insert(d->hooks.begin(), HookRecord{hook, current_tid(), proc, sim::ForeignHook::Pass, 0});
    return reinterpret_cast<HHOOK>(hook);
}

Status remove_hook(HHOOK hook) {
    DesktopLock d;
    auto it = std::find_if(d->hooks.begin(), d->hooks.end(),
                           [&](HookRecord const& h) { return h.id == reinterpret_cast<std::uintptr_t>(hook); });
    if (it == d->hooks.end()) return win32_error(ERROR_INVALID_HOOK_HANDLE);
    d->hooks.erase(it);
    return {};
}

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
    return win32_value(add_hook(id, proc, thread_id));
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) {
    // The chain is walked by the desktop: passing on only marks that this hook did.
    t_called_next = true;
    return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) { return win32_bool(remove_hook(hook)); }

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    DesktopLock d;
    *pt = d->cursor;
    return TRUE;
}

short GetAsyncKeyState(int vkey) {
    if (vkey < 0 || vkey > 255) return 0;
    DesktopLock d;
    std::uint16_t state = 0;
    if (d->key_down[vkey]) state |= 0x8000;
    if (d->key_pressed_since[vkey]) state |= 0x0001;
    d->key_pressed_since[vkey] = false;
    return static_cast<short>(state);
}

BOOL GetLastInputInfo(LASTINPUTINFO* info) {
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) return FALSE;
    DesktopLock d;
    info->dwTime = d->last_input;
    return TRUE;
}

void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) {
    bool up = (flags & KEYEVENTF_KEYUP) != 0;
    HWND progman = nullptr;
    LRESULT (*action)() = nullptr;
    {
        DesktopLock d;
        set_key(d, vk, !up);
        if (vk == VK_LWIN && !up) {
            d->lwin_down = true;
            d->lwin_combined = false;
        } else if (vk == vk_d && !up && d->lwin_down) {
            d->lwin_combined = true;
            action = toggle_show_desktop;
        } else if (vk == VK_LWIN && up && d->lwin_down) {
            d->lwin_down = false;
            if (!d->lwin_combined) action = open_start;
        }
        progman = d->progman;
    }
    // The shell acts on its own thread; a hung or missing shell does nothing.
    if (action) post_to_window_thread(progman, action);
}

}  // namespace win

namespace win::sim {

using namespace detail;

HHOOK add_foreign_hook(ForeignHook mode) {
    DesktopLock d;
    auto hook = d->next_hook++;
    DWORD pid = d->next_made_up_id++;
    DWORD tid = d->next_made_up_id++;
    auto& t = d->threads[tid];
    t.tid = tid;
    t.pid = pid;
    t.kind = ThreadKind::Phantom;
    t.has_queue = true;
    t.pumped = true;
    d->hooks.insert(d->hooks.begin(), HookRecord{hook, tid, nullptr, mode, 0});
    return reinterpret_cast<HHOOK>(hook);
}

void remove_foreign_hook(HHOOK hook) { UnhookWindowsHookEx(hook); }

bool inject_mouse(UINT message, POINT pt, short wheel_delta) {
    MSLLHOOKSTRUCT info;
    info.pt = pt;
    info.mouseData = (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)
                         ? static_cast<DWORD>(static_cast<std::uint16_t>(wheel_delta)) << 16
                         : 0;
    info.time = static_cast<DWORD>(base::now_ms());
    DesktopLock d;
    auto chain = d->hooks;
    bool applies = true;
    for (auto const& hook : chain) {
        if (!hook.proc) {
            if (hook.mode == ForeignHook::Pass) continue;
            applies = hook.mode == ForeignHook::NoNext;
            break;
        }
        auto proc = hook.proc;
        // The hook may run after a time-out, when this frame is gone: it gets its own copy.
        auto copy = std::make_shared<MSLLHOOKSTRUCT>(info);
        auto out = send_to_thread(
            d, hook.tid,
            [proc, message, copy] {
                t_called_next = false;
                LRESULT r = proc(HC_ACTION, message, reinterpret_cast<LPARAM>(copy.get()));
                return r != 0 ? LRESULT{2} : (t_called_next ? LRESULT{0} : LRESULT{1});
            },
            d->hook_timeout_ms, false);
        if (!out.delivered) {
            // A hook that does not answer in time is skipped, and after enough time-outs the
            // system removes it without telling its owner.
            auto it = std::find_if(d->hooks.begin(), d->hooks.end(), [&](HookRecord const& h) { return h.id == hook.id; });
            if (it != d->hooks.end() && ++it->timeouts >= d->hook_removed_after) d->hooks.erase(it);
            continue;
        }
        if (out.result == 2) {
            applies = false;
            break;
        }
        if (out.result == 1) break;  // not passed on: later hooks miss it, the system still applies it
    }
    if (applies) apply_mouse(d, message, pt);
    return applies;
}

int hook_count() {
    DesktopLock d;
    return static_cast<int>(d->hooks.size());
}

void set_hook_timeout(std::uint64_t ms, int removed_after) {
    DesktopLock d;
    d->hook_timeout_ms = ms;
    d->hook_removed_after = std::max(removed_after, 1);
}

void fail_next_set_hook(int n) {
    DesktopLock d;
    d->set_hook_failures = n;
}

void set_swap_buttons(bool swapped) {
    DesktopLock d;
    d->swap_buttons = swapped;
}

bool desktop_shown() {
    DesktopLock d;
    return d->desktop_shown;
}

}  // namespace win::sim
