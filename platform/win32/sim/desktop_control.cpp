// The test-facing knobs of the simulated desktop: other programs' windows, paint, faults.

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/shell_model.h"
#include "platform/win32/user32.h"

namespace win::sim {

using namespace detail;

namespace {

// Needs the desktop lock already held, which the DesktopLock parameter stands for. Thread ids come
// from the same counter as process ids, so a made-up thread does not share a number with a made-up
// process.
DWORD made_up_thread(DesktopLock& d, DWORD pid) {
    DWORD tid = d->next_made_up_id++;
    auto& t = d->threads[tid];
    t.tid = tid;
    t.pid = pid;
    t.kind = ThreadKind::Phantom;
    t.has_queue = true;
    // The record starts out as a thread that has just pumped its queue, with the clock's present
    // time as its last pump.
    t.pumped = true;
    t.last_pump_ms = base::now_ms();
    return tid;
}

// Runs `f` on the window's record with the desktop lock held, so `f` should touch only the record.
// A null or dead handle is ignored silently, which makes the setters built on this do nothing for
// a window already gone.
template <typename F>
void with_window(HWND hwnd, F&& f) {
    DesktopLock d;
    if (auto* w = d.find(hwnd)) f(*w);
}

}  // namespace

ShellWindows shell() {
    DesktopLock d;
    // The state may still hold the handle of a destroyed window; looking it up turns such a handle
    // into nullptr.
    auto live = [&](HWND h) { return d.find(h) ? h : nullptr; };
    return ShellWindows{live(d->progman), live(d->defview),           live(d->listview), live(d->icon_workerw),
                        live(d->wallpaper_workerw), live(d->tray), d->shell_pid, d->shell_tid};
}

std::vector<ShellMessage> shell_messages() {
    DesktopLock d;
    return d->shell_messages;
}

DWORD new_process() {
    DesktopLock d;
    return d->next_made_up_id++;
}

DWORD new_thread(DWORD pid) {
    DesktopLock d;
    return made_up_thread(d, pid);
}

HWND add_window(WindowDesc const& desc) {
    DesktopLock d;
    NewWindow nw;
    nw.class_name = desc.class_name;
    nw.title = desc.title;
    // The process must be settled before the thread, since a fresh thread is recorded under
    // nw.pid. With the counter at 5000 and both ids 0, the process gets 5000 and the thread 5001.
    nw.pid = desc.pid != 0 ? desc.pid : d->next_made_up_id++;
    nw.tid = desc.tid != 0 ? desc.tid : made_up_thread(d, nw.pid);
    nw.style = desc.style;
    nw.ex_style = desc.ex_style;
    nw.rect = desc.rect;
    nw.parent = desc.parent;
    nw.owner = desc.owner;
    HWND h = create_window(d, nw);
    if (!h) return nullptr;
    auto& w = d.at(hwnd_index(h));
    w.paint = Paint{desc.paint, false, {}};
    if (desc.bottom) place_in_z(d, hwnd_index(h), ZPlace::Bottom);
    return h;
}

// Works in three steps: collect the window procedures under the lock, send WM_DESTROY with it
// released, then lock again to destroy. Procedures may call back into the desktop, so none may run
// while the lock is held.
void remove_window(HWND hwnd) {
    std::vector<std::pair<HWND, WNDPROC>> procs;
    {
        DesktopLock d;
        if (!d.find(hwnd)) return;
        // Walks the whole subtree with an explicit stack, a parent before its children. Only
        // windows with a procedure are kept.
        std::vector<std::uint32_t> stack{hwnd_index(hwnd)};
        while (!stack.empty()) {
            auto i = stack.back();
            stack.pop_back();
            if (d.at(i).proc) procs.emplace_back(d.handle_of(i), d.at(i).proc);
            for (auto c : d.at(i).children) stack.push_back(c);
        }
    }
    // Our own windows hear of it on their thread before they go, as with DestroyWindow.
    for (auto const& p : procs) SendMessageW(p.first, WM_DESTROY, 0, 0);
    // The handle is looked up again because a procedure may have destroyed the window while the
    // lock was free.
    DesktopLock d;
    if (d.find(hwnd)) destroy_window(d, hwnd_index(hwnd), nullptr);
    wake_all(d);
}

void set_paint(HWND hwnd, COLORREF colour) {
    with_window(hwnd, [&](WindowRecord& w) { w.paint = Paint{colour, false, {}}; });
}

void set_transparent(HWND hwnd, std::vector<RECT> opaque) {
    // Keeps the earlier colour, since the opaque rectangles are still drawn in it.
    with_window(hwnd, [&](WindowRecord& w) { w.paint = Paint{w.paint.colour, true, std::move(opaque)}; });
}

WebViewChildren add_web_view_children(HWND host) {
    DesktopLock d;
    if (!d.find(host)) return {};
    // Both children get this rectangle relative to their own parent, so the inner one covers
    // exactly the outer one: an 800 x 600 client area gives two 800 x 600 windows.
    RECT const client = client_of(d.at(hwnd_index(host)));
    DWORD browser = d->next_made_up_id++;
    DWORD thread = made_up_thread(d, browser);
    auto child_of = [&](HWND parent, std::u16string cls) {
        NewWindow nw;
        nw.class_name = std::move(cls);
        nw.pid = browser;
        nw.tid = thread;
        nw.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        nw.rect = client;
        nw.parent = parent;
        HWND h = create_window(d, nw);
        if (h) {
            auto& w = d.at(hwnd_index(h));
            // Transparent without opaque rectangles: the compositor finds no colour here and falls
            // through to the host, while hit tests, which ignore paint, still stop at this window.
            w.paint = Paint{0, true, {}};
            w.fills_parent = true;
        }
        return h;
    };
    HWND widget = child_of(host, u"Finwhirl_WidgetHost");
    HWND render = widget ? child_of(widget, u"Finwhirl_RenderWidgetHost") : nullptr;
    return WebViewChildren{widget, render};
}

void set_frame_source(HWND hwnd, FrameSource source) {
    // Shared, because GetPixel calls the source with the lock released and it may be replaced
    // meanwhile. GetPixel also compares the pointers, so setting an equal function again still
    // counts as a new source.
    auto shared = source ? std::make_shared<FrameSource const>(std::move(source)) : nullptr;
    with_window(hwnd, [&](WindowRecord& w) {
        w.frame_source = shared;
        w.frame = nullptr;
        // Zero is lower than the number of any screen DC handed out, so the next pixel read over
        // the client area asks the new source.
        w.frame_dc = 0;
    });
}

void set_composited(HWND hwnd, bool composited) {
    with_window(hwnd, [&](WindowRecord& w) { w.composited = composited; });
}

void set_cloaked(HWND hwnd, DWORD value) {
    with_window(hwnd, [&](WindowRecord& w) { w.cloaked = value; });
}

void set_rect_fails(HWND hwnd, bool fails) {
    with_window(hwnd, [&](WindowRecord& w) { w.rect_fails = fails; });
}

void set_resists_show_desktop(HWND hwnd, bool resists) {
    with_window(hwnd, [&](WindowRecord& w) { w.resists_show_desktop = resists; });
}

void set_refuses_minimize(HWND hwnd, bool refuses) {
    with_window(hwnd, [&](WindowRecord& w) { w.refuses_minimize = refuses; });
}

void kill_shell() { end_shell_process(); }

void start_shell() { start_shell_process(); }

void set_shell_children_orphaned(bool orphaned) {
    DesktopLock d;
    d->shell_children_orphaned = orphaned;
}

void set_screen_locked(bool locked) {
    DesktopLock d;
    d->screen_locked = locked;
}

void script_pixel_failures(std::vector<bool> fail_next) {
    DesktopLock d;
    // Replaces what was left of an earlier script. GetPixel uses up one entry per call: {false,
    // true} lets the first call through, fails the second, and later calls are unscripted.
    d->pixel_script.assign(fail_next.begin(), fail_next.end());
}

void set_monitors(std::vector<Monitor> monitors) {
    DesktopLock d;
    d->monitors = std::move(monitors);
    RECT v = virtual_screen(*d);
    d.at(desktop_index).rect = v;
    // Child windows are placed relative to their parent, so they take the size without the origin.
    // Monitors spanning -1280 to 1920 across and 0 to 1080 down give {0, 0, 3200, 1080}.
    RECT inner{0, 0, v.right - v.left, v.bottom - v.top};
    // The shell's desktop windows span the virtual screen, as the shell keeps them.
    for (HWND h : {d->progman, d->icon_workerw, d->wallpaper_workerw, d->defview, d->listview}) {
        if (auto* w = d.find(h)) w->rect = d.is_top_level(hwnd_index(h)) ? v : inner;
    }
    if (auto* tray = d.find(d->tray)) {
        // Without a primary monitor the first one serves, and with no monitors an empty rectangle.
        RECT p = d->monitors.empty() ? RECT{} : d->monitors.front().rect;
        for (auto const& m : d->monitors)
            if (m.primary) p = m.rect;
        // Keeps the taskbar's height and moves it to the bottom edge: 48 high on a 2560 x 1440
        // primary gives {0, 1392, 2560, 1440}.
        tray->rect = RECT{p.left, p.bottom - (tray->rect.bottom - tray->rect.top), p.right, p.bottom};
    }
}

void set_monitor_failures(bool info_fails, bool dpi_fails) {
    DesktopLock d;
    d->monitor_info_fails = info_fails;
    d->monitor_dpi_fails = dpi_fails;
}

void set_hit_test_knobs(bool returns_click_through, bool skips_cloaked) {
    DesktopLock d;
    d->hit_test_click_through = returns_click_through;
    d->hit_test_skips_cloaked = skips_cloaked;
}

void fail_next_create_rgn(int n) {
    DesktopLock d;
    // Sets the count rather than adding to it, so a second call overrides failures still pending.
    d->create_rgn_failures = n;
}

void fail_next_set_window_rgn(int n) {
    DesktopLock d;
    d->set_window_rgn_failures = n;
}

int live_regions() {
    DesktopLock d;
    return static_cast<int>(d->regions.size());
}

std::optional<std::vector<RECT>> window_region(HWND hwnd) {
    std::optional<std::vector<RECT>> out;
    with_window(hwnd, [&](WindowRecord const& w) { out = w.region; });
    return out;
}

void set_selected_icons(int count) {
    DesktopLock d;
    if (auto* w = d.find(d->listview)) w->selected_count = count;
}

void set_thread_hung(DWORD tid, bool hung) {
    DesktopLock d;
    if (auto* t = d.thread(tid)) {
        t->forced_hung = hung;
        // Restarts the pump time, so the thread does not resume with a last pump dating from
        // before it hung.
        if (!hung) t->last_pump_ms = base::now_ms();
    }
    // Threads waiting on the desktop must look again at the changed state.
    wake_all(d);
}

void set_shell_hung(bool hung) {
    DWORD tid = 0;
    {
        // The lock is held only to read the id; this block ends before set_thread_hung takes the
        // lock itself.
        DesktopLock d;
        tid = d->shell_tid;
    }
    set_thread_hung(tid, hung);
}

void set_setparent_fails(bool fails) {
    DesktopLock d;
    // Stays in force until switched off, unlike the counted region failures.
    d->setparent_fails = fails;
}

void set_z_after_non_sibling_moves(bool moves) {
    DesktopLock d;
    d->z_after_non_sibling_moves = moves;
}

}  // namespace win::sim
