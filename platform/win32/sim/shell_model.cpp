// The simulated shell process: its windows, its message-pumping thread and the desktop split.

#include "platform/win32/sim/shell_model.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

std::mutex s_thread_mutex;

// The shell's thread. A process that ends with the shell still running (the real program
// always does) leaves it parked in its queue; it must not be joined from a static destructor.
struct ShellThread {
    std::unique_ptr<std::thread> thread;
    ~ShellThread() {
        if (thread && thread->joinable()) thread->detach();
    }
};
ShellThread s_shell;
std::atomic<bool> s_stopping{false};

constexpr int taskbar_height = 48;
constexpr COLORREF icon_colour = 0x00E6E6E6;
constexpr COLORREF taskbar_colour = 0x00202020;

RECT size_of(RECT const& r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

void paint_wallpaper(DesktopLock& d, HWND h) {
    if (auto* w = d.find(h)) w->paint = Paint{d->scenario.wallpaper, false, {}};
}

void paint_through(DesktopLock& d, HWND h, std::vector<RECT> opaque = {}) {
    if (auto* w = d.find(h)) w->paint = Paint{0, true, std::move(opaque)};
}

LRESULT shell_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWND create_shell_window(DesktopLock& d, std::u16string cls, std::u16string title, LONG_PTR style, LONG_PTR ex,
                         RECT rect, HWND parent) {
    NewWindow nw;
    nw.class_name = std::move(cls);
    nw.title = std::move(title);
    nw.pid = d->shell_pid;
    nw.tid = d->shell_tid;
    nw.style = style;
    nw.ex_style = ex;
    nw.rect = rect;
    nw.parent = parent;
    nw.proc = shell_window_proc;
    return create_window(d, nw);
}

// Carries out the split as the scenario's shell does; a split that exists is left as it is.
void split_desktop(DesktopLock& d) {
    auto const& sc = d->scenario;
    RECT v = virtual_screen(*d);
    if (!d.find(d->progman)) return;
    if (sc.layout == ShellLayout::Classic) {
        if (d.find(d->icon_workerw)) return;
        HWND icons = create_shell_window(d, u"WorkerW", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, v, nullptr);
        HWND paper = create_shell_window(d, u"WorkerW", u"", WS_POPUP | WS_VISIBLE, 0, v, nullptr);
        if (!icons || !paper) return;
        // The icon view moves into the first WorkerW; the second one, directly below it and above
        // the now childless Progman, paints the wallpaper.
        if (d.find(d->defview)) {
            auto dv = hwnd_index(d->defview);
            auto& old = d.at(d.at(dv).parent).children;
            old.erase(std::remove(old.begin(), old.end(), dv), old.end());
            d.at(dv).parent = hwnd_index(icons);
            d.at(hwnd_index(icons)).children.push_back(dv);
        }
        place_in_z(d, hwnd_index(icons), ZPlace::Bottom);
        place_in_z(d, hwnd_index(paper), ZPlace::Bottom);
        place_in_z(d, hwnd_index(d->progman), ZPlace::Bottom);
        paint_through(d, icons);
        paint_wallpaper(d, paper);
        d->icon_workerw = icons;
        d->wallpaper_workerw = paper;
    } else if (sc.layout == ShellLayout::Raised) {
        if (d.find(d->wallpaper_workerw)) return;
        HWND paper = create_shell_window(d, u"WorkerW", u"", WS_CHILD | WS_VISIBLE, 0, size_of(v), d->progman);
        if (!paper) return;
        place_in_z(d, hwnd_index(paper), ZPlace::Bottom);
        paint_wallpaper(d, paper);
        // Progman has no surface of its own once the WorkerW paints; the icon view turns transparent.
        paint_through(d, d->progman);
        paint_through(d, d->defview);
        d->wallpaper_workerw = paper;
    }
}

LRESULT shell_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::uint64_t delay = 0;
    {
        DesktopLock d;
        d->shell_messages.push_back(ShellMessage{hwnd, msg, wParam, lParam, base::now_ms()});
        if (msg != WM_SPAWN_WORKER || hwnd != d->progman) {
            d.unlock();
            return default_window_proc(hwnd, msg, wParam, lParam);
        }
        if (d->scenario.layout == ShellLayout::NoSplit) return 0;
        delay = d->scenario.split_delay_ms;
        if (delay > 0 && !d.find(d->wallpaper_workerw)) {
            // The shell is busy for the delay: it answers nothing meanwhile.
            std::uint64_t until = base::now_ms() + delay;
            base::clock().wait_for(d.lock(), desktop_cv(), delay,
                                   [&] { return s_stopping.load() || base::now_ms() >= until; });
        }
        if (!s_stopping) split_desktop(d);
    }
    return 0;
}

void shell_thread_main(DWORD tid, DWORD pid) {
    base::prepare_thread_for_faults();
    set_current_tid(tid, pid);
    base::ClockThreadScope clock_scope;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

}  // namespace

RECT virtual_screen(DesktopState const& s) {
    if (s.monitors.empty()) return RECT{0, 0, 0, 0};
    RECT v = s.monitors.front().rect;
    for (auto const& m : s.monitors) {
        v.left = std::min(v.left, m.rect.left);
        v.top = std::min(v.top, m.rect.top);
        v.right = std::max(v.right, m.rect.right);
        v.bottom = std::max(v.bottom, m.rect.bottom);
    }
    return v;
}

void build_shell(DesktopLock& d) { build_shell_split(d, d->scenario.starts_split); }

void build_shell_split(DesktopLock& d, bool split) {
    auto const& sc = d->scenario;
    if (sc.layout == ShellLayout::None) return;
    d->shell_pid = d->next_made_up_id++;
    d->shell_tid = d->next_made_up_id++;
    auto& t = d->threads[d->shell_tid];
    t = ThreadRecord{};
    t.tid = d->shell_tid;
    t.pid = d->shell_pid;
    t.kind = ThreadKind::Real;
    t.has_queue = true;
    t.pumped = true;  // messages wait for the shell's thread, which starts right after
    t.last_pump_ms = base::now_ms();
    t.forced_hung = sc.shell_hung;

    RECT v = virtual_screen(*d);
    LONG_PTR progman_ex = WS_EX_TOOLWINDOW | (sc.layout == ShellLayout::Raised ? WS_EX_NOREDIRECTIONBITMAP : 0);
    d->progman = create_shell_window(d, u"Progman", u"Program Manager", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                     progman_ex, v, nullptr);
    place_in_z(d, hwnd_index(d->progman), ZPlace::Bottom);
    LONG_PTR defview_ex = sc.layout == ShellLayout::Raised ? WS_EX_LAYERED : 0;
    d->defview = create_shell_window(d, u"SHELLDLL_DefView", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                     defview_ex, size_of(v), d->progman);
    d->listview = create_shell_window(d, u"SysListView32", u"FolderView", WS_CHILD | WS_VISIBLE, 0, size_of(v),
                                      d->defview);
    paint_wallpaper(d, d->progman);
    // 24H2's icon view shows the static wallpaper itself, over everything below it, until the split.
    if (sc.layout == ShellLayout::Raised && sc.raised_painting) paint_wallpaper(d, d->defview);
    else paint_through(d, d->defview);
    // The icons: a column at the primary monitor's left edge (list-view coordinates start at the
    // virtual screen's corner).
    std::vector<RECT> icons;
    for (int i = 0; i < sc.icons; ++i) {
        LONG x = -v.left + 8, y = -v.top + 8 + i * 100;
        icons.push_back(RECT{x, y, x + 76, y + 90});
    }
    paint_through(d, d->listview, icons);
    if (auto* w = d.find(d->listview)) w->paint.colour = icon_colour;
    if (sc.taskbar) {
        RECT primary = sc.monitors.empty() ? RECT{0, 0, 1920, 1080} : sc.monitors.front().rect;
        for (auto const& m : sc.monitors)
            if (m.primary) primary = m.rect;
        RECT bar{primary.left, primary.bottom - taskbar_height, primary.right, primary.bottom};
        d->tray = create_shell_window(d, u"Shell_TrayWnd", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      WS_EX_TOPMOST | WS_EX_TOOLWINDOW, bar, nullptr);
        if (auto* w = d.find(d->tray)) w->paint = Paint{taskbar_colour, false, {}};
    }
    d->shell_window = d->progman;
    if (split) split_desktop(d);
}

void start_shell_thread(DWORD tid, DWORD pid) {
    std::lock_guard g(s_thread_mutex);
    s_stopping = false;
    s_shell.thread = std::make_unique<std::thread>(shell_thread_main, tid, pid);
    // Return once the shell is registered with the clock and idle in its message loop, so no
    // caller's wait can let virtual time run ahead of a shell that has not started yet.
    DesktopLock d;
    desktop_cv().wait(d.lock(), [&] {
        auto* t = d.thread(tid);
        return !t || t->parked;
    });
}

void stop_shell_thread() {
    std::lock_guard g(s_thread_mutex);
    if (!s_shell.thread) return;
    DWORD tid = 0;
    {
        DesktopLock d;
        tid = d->shell_tid;
        if (auto* t = d.thread(tid)) {
            t->forced_hung = false;
            t->posted.push_back(PostedMessage{MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, t->next_post_id++, nullptr});
        }
        s_stopping = true;
        wake_all(d);
    }
    s_shell.thread->join();
    s_shell.thread.reset();
}

namespace {

// Other programs' windows whose parent is one of the shell's windows (not their descendants).
std::vector<HWND> foreign_children_of(DesktopLock& d, std::vector<HWND> const& roots) {
    std::vector<HWND> out;
    std::vector<std::uint32_t> stack;
    for (HWND r : roots) stack.push_back(hwnd_index(r));
    while (!stack.empty()) {
        auto i = stack.back();
        stack.pop_back();
        for (auto c : d.at(i).children) {
            if (d.at(c).pid != d->shell_pid)
                out.push_back(d.handle_of(c));
            else
                stack.push_back(c);
        }
    }
    return out;
}

}  // namespace

void end_shell_process() {
    // Orphans leave before the shell's thread ends, which takes the shell's windows with it.
    std::vector<HWND> orphans;
    {
        DesktopLock d;
        if (d->shell_pid != 0 && d->shell_children_orphaned) {
            std::vector<HWND> shell_roots;
            for (auto c : d.at(desktop_index).children)
                if (d.at(c).pid == d->shell_pid) shell_roots.push_back(d.handle_of(c));
            orphans = foreign_children_of(d, shell_roots);
        }
    }
    for (HWND h : orphans) SetParent(h, nullptr);
    stop_shell_thread();
    std::vector<HWND> roots;
    std::vector<HWND> ours;
    {
        DesktopLock d;
        if (d->shell_pid == 0) return;
        for (auto c : d.at(desktop_index).children)
            if (d.at(c).pid == d->shell_pid) roots.push_back(d.handle_of(c));
        std::vector<std::uint32_t> stack;
        for (HWND r : roots) stack.push_back(hwnd_index(r));
        while (!stack.empty()) {
            auto i = stack.back();
            stack.pop_back();
            if (d.at(i).proc && d.at(i).pid != d->shell_pid) ours.push_back(d.handle_of(i));
            for (auto c : d.at(i).children) stack.push_back(c);
        }
    }
    // Child windows die with their parent, whichever process made them.
    for (HWND h : ours) SendMessageW(h, WM_DESTROY, 0, 0);
    DesktopLock d;
    for (HWND r : roots)
        if (d.find(r)) destroy_window(d, hwnd_index(r), nullptr);
    if (auto* t = d.thread(d->shell_tid)) t->gone = true;
    d->shell_window = d->progman = d->defview = d->listview = d->icon_workerw = d->wallpaper_workerw = d->tray = nullptr;
    d->shell_pid = d->shell_tid = 0;
    d->desktop_shown = false;
    d->minimized_by_show.clear();
    wake_all(d);
}

void start_shell_process() {
    DWORD tid = 0, pid = 0;
    {
        DesktopLock d;
        if (d->shell_pid != 0 || d->scenario.layout == ShellLayout::None) return;
        build_shell_split(d, false);
        tid = d->shell_tid;
        pid = d->shell_pid;
    }
    start_shell_thread(tid, pid);
    broadcast_taskbar_created();
}

void broadcast_taskbar_created() {
    UINT const message = RegisterWindowMessageW(u"TaskbarCreated");
    DesktopLock d;
    if (!d.find(d->tray)) return;
    // Only top-level windows hear it: a child (a window parented into the old shell) never does.
    std::vector<HWND> targets;
    for (auto c : d.at(desktop_index).children)
        if (d.at(c).pid != d->shell_pid) targets.push_back(d.handle_of(c));
    for (HWND h : targets) {
        auto* w = d.find(h);
        if (!w) continue;
        auto* t = d.thread(w->tid);
        // A foreign program's made-up thread takes it and does nothing with it.
        if (t && t->kind == ThreadKind::Real && !t->gone && t->has_queue)
            post_message(d, w->tid, MSG{h, message, 0, 0, static_cast<DWORD>(base::now_ms()), {}});
    }
}

}  // namespace win::sim::detail
