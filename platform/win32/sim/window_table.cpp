// The window table and thread registry of the simulated desktop.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop_state.h"

namespace win::sim::detail {
namespace {

// The desktop lives to the very end of the process (never destroyed), so threads that are still
// parked in it while the process exits, and thread-exit clean-ups, never touch a dead table.
// Adaptive: every hold is short, and a hand-over wakes its receiver while the sender still holds
// the lock; spinning a moment there spares the receiver a second sleep and wake-up.
std::mutex& desktop_mutex() {
    static auto* m = [] {
        auto* made = new std::mutex;
        pthread_mutexattr_t adaptive;
        pthread_mutexattr_init(&adaptive);
        pthread_mutexattr_settype(&adaptive, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(made->native_handle(), &adaptive);
        pthread_mutexattr_destroy(&adaptive);
        return made;
    }();
    return *m;
}

DesktopState& desktop_state() {
    static auto* s = new DesktopState;
    return *s;
}

// Generations are process-wide and only grow, so no handle is reused for the life of the process,
// not even across a reset of the desktop.
std::atomic<std::uint64_t> s_next_generation{1};

thread_local DWORD t_tid = 0;
thread_local DWORD t_pid = 0;

// Ends the calling thread's desktop life when the thread ends: its queue goes away and its windows
// are destroyed, as Windows does when a thread with windows exits.
struct ThreadExit {
    bool armed = false;
    ~ThreadExit() {
        if (!armed) return;
        DesktopLock d;
        DWORD tid = current_tid();
        if (auto* t = d.thread(tid)) t->gone = true;
        for (std::uint32_t i = 2; i < d->windows.size(); ++i) {
            auto& w = d.at(i);
            if (w.generation != 0 && w.tid == tid && w.parent != 0 && d.find(d.handle_of(i)))
                destroy_window(d, i, nullptr);
        }
        wake_all(d);
    }
};
thread_local ThreadExit t_exit;

void ensure_desktop_window(DesktopState& s) {
    if (s.windows.size() >= 2) return;
    s.windows.resize(2);
    auto& root = s.windows[desktop_index];
    root.generation = s_next_generation++;
    root.class_name = u"#32769";
    root.style = WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN;
    root.rect = RECT{0, 0, 1920, 1080};
}

void erase_child(WindowRecord& parent, std::uint32_t child) {
    auto& c = parent.children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
}

}  // namespace

DesktopLock::DesktopLock() : m_lock(desktop_mutex()), m_state(desktop_state()) { ensure_desktop_window(m_state); }

std::condition_variable& desktop_cv() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

WindowRecord* DesktopLock::find(HWND h) {
    auto index = hwnd_index(h);
    if (index == 0 || index >= m_state.windows.size()) return nullptr;
    auto& w = m_state.windows[index];
    if (w.generation == 0 || w.generation != hwnd_generation(h)) return nullptr;
    return &w;
}

Result<WindowRecord*> DesktopLock::window(HWND h) {
    if (WindowRecord* w = find(h)) return w;
    return win32_error(ERROR_INVALID_WINDOW_HANDLE);
}

Result<std::uint32_t> DesktopLock::parent_slot(HWND parent) {
    if (parent == nullptr) return desktop_index;
    if (!find(parent)) return win32_error(ERROR_INVALID_WINDOW_HANDLE);
    return hwnd_index(parent);
}

// The frame keeps its 96-DPI size on every monitor (Windows scales it with the window's DPI).
RECT frame_insets(LONG_PTR style) {
    if (style & WS_CHILD) return RECT{0, 0, 0, 0};
    bool const caption = (style & WS_CAPTION) == WS_CAPTION;
    if (style & WS_THICKFRAME) return RECT{8, caption ? 31 : 8, 8, 8};
    if (caption) return RECT{7, 30, 7, 7};
    return RECT{0, 0, 0, 0};
}

RECT client_of(WindowRecord const& w) {
    RECT in = frame_insets(w.style);
    LONG const cx = (w.rect.right - w.rect.left) - in.left - in.right;
    LONG const cy = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
    return RECT{0, 0, cx > 0 ? cx : 0, cy > 0 ? cy : 0};
}

POINT DesktopLock::client_origin(std::uint32_t index) const {
    POINT p{0, 0};
    // The desktop window's client origin is the screen origin; every other window's is its
    // rectangle's corner inside its frame, relative to its own parent.
    while (index != desktop_index && index != 0) {
        auto const& w = m_state.windows[index];
        RECT in = frame_insets(w.style);
        p.x += w.rect.left + in.left;
        p.y += w.rect.top + in.top;
        index = w.parent;
    }
    return p;
}

RECT DesktopLock::screen_rect(std::uint32_t index) const {
    auto const& w = m_state.windows[index];
    if (index == desktop_index) return w.rect;
    if ((w.style & WS_MINIMIZE) && w.parent == desktop_index) return RECT{-32000, -32000, -32000 + 160, -32000 + 28};
    POINT o = client_origin(w.parent);
    return RECT{o.x + w.rect.left, o.y + w.rect.top, o.x + w.rect.right, o.y + w.rect.bottom};
}

bool DesktopLock::visible(std::uint32_t index) const {
    while (index != 0) {
        auto const& w = m_state.windows[index];
        if (!(w.style & WS_VISIBLE)) return false;
        if (index == desktop_index) return true;
        index = w.parent;
    }
    return false;
}

ThreadRecord* DesktopLock::thread(DWORD tid) {
    auto it = m_state.threads.find(tid);
    return it == m_state.threads.end() ? nullptr : &it->second;
}

DWORD current_tid() {
    if (t_tid != 0) return t_tid;
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

void set_current_tid(DWORD tid, DWORD pid) {
    t_tid = tid;
    t_pid = pid;
}

void ensure_current_thread(DesktopLock& d) {
    DWORD tid = current_tid();
    auto& t = d->threads[tid];
    if (t.tid == 0 || t.gone) {
        t = ThreadRecord{};
        t.tid = tid;
        t.pid = t_pid != 0 ? t_pid : static_cast<DWORD>(::getpid());
        t.kind = ThreadKind::Real;
        t.last_pump_ms = base::now_ms();
    }
    t.has_queue = true;
    t.wake = own_wake();
    t_exit.armed = true;
}

HWND create_window(DesktopLock& d, NewWindow const& nw) {
    std::uint32_t parent = desktop_index;
    if (nw.parent != nullptr) {
        if (!d.find(nw.parent)) return nullptr;
        parent = hwnd_index(nw.parent);
    }
    std::uint32_t index;
    if (!d->free_slots.empty()) {
        index = d->free_slots.back();
        d->free_slots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(d->windows.size());
        if (index > 0xFFFF) return nullptr;
        d->windows.emplace_back();
    }
    auto& w = d.at(index);
    w = WindowRecord{};
    w.generation = s_next_generation++;
    w.class_name = nw.class_name;
    w.title = nw.title;
    w.pid = nw.pid;
    w.tid = nw.tid;
    w.parent = parent;
    w.owner = parent == desktop_index ? nw.owner : nullptr;
    w.style = nw.style;
    w.ex_style = nw.ex_style;
    w.rect = nw.rect;
    w.proc = nw.proc;
    if (nw.ex_style & WS_EX_LAYERED) w.layered.reset();
    d.at(parent).children.insert(d.at(parent).children.begin(), index);
    place_in_z(d, index, ZPlace::Top);
    return d.handle_of(index);
}

void destroy_window(DesktopLock& d, std::uint32_t index, std::vector<std::pair<HWND, WNDPROC>>* told) {
    // Children die first, as DestroyWindow does; owned windows die with their owner.
    auto children = d.at(index).children;
    for (auto c : children) destroy_window(d, c, told);
    HWND self = d.handle_of(index);
    for (std::uint32_t i = 2; i < d->windows.size(); ++i) {
        auto& o = d.at(i);
        if (o.generation != 0 && o.owner == self && i != index) destroy_window(d, i, told);
    }
    auto& w = d.at(index);
    if (w.generation == 0) return;
    if (told && w.proc) told->emplace_back(self, w.proc);
    if (w.parent != 0) erase_child(d.at(w.parent), index);
    if (d->foreground == self) d->foreground = nullptr;
    if (d->shell_window == self) d->shell_window = nullptr;
    w = WindowRecord{};
    d->free_slots.push_back(index);
}

void collect_descendants(DesktopLock& d, std::uint32_t index, std::vector<HWND>& out) {
    for (auto c : d.at(index).children) {
        out.push_back(d.handle_of(c));
        collect_descendants(d, c, out);
    }
}

bool is_self_or_descendant(DesktopLock& d, std::uint32_t index, std::uint32_t maybe_descendant) {
    for (auto i = maybe_descendant; i != 0; i = d.at(i).parent)
        if (i == index) return true;
    return false;
}

void place_in_z(DesktopLock& d, std::uint32_t index, ZPlace where, std::uint32_t after) {
    auto& w = d.at(index);
    auto& sib = d.at(w.parent).children;
    erase_child(d.at(w.parent), index);
    bool banded = w.parent == desktop_index;
    bool topmost = banded && (w.ex_style & WS_EX_TOPMOST);
    // Top-level windows keep two bands: the topmost ones above every other.
    auto band_begin = sib.begin();
    auto band_end = sib.end();
    if (banded) {
        auto first_normal = std::find_if(sib.begin(), sib.end(), [&](std::uint32_t s) {
            return !(d.at(s).ex_style & WS_EX_TOPMOST);
        });
        if (topmost) band_end = first_normal;
        else band_begin = first_normal;
    }
    auto pos = band_begin;
    switch (where) {
    case ZPlace::Top:
        pos = band_begin;
        break;
    case ZPlace::Bottom:
        pos = band_end;
        break;
    case ZPlace::After: {
        auto it = std::find(sib.begin(), sib.end(), after);
        if (it == sib.end()) pos = band_begin;
        else {
            pos = it + 1;
            if (pos < band_begin) pos = band_begin;
            if (pos > band_end) pos = band_end;
        }
        break;
    }
    }
    sib.insert(pos, index);
}

}  // namespace win::sim::detail
