#pragma once
// The simulated desktop's tables: windows, threads with their message queues, the shell's handles
// and the knobs. Internal to platform/win32/sim; code outside the sim layer only sees handles.
//
// Thread-safe through one lock: every access goes through a DesktopLock, and nothing calls out
// (window procedures, enumeration callbacks, hooks) while one is held. Callers copy what they
// need under the lock, release it, then call out.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/win32_result.h"
#include "platform/win32/types.h"

namespace win::sim::detail {

// Index in the low 16 bits, a process-wide generation above, so a reused slot never revives an
// old HWND and no handle is ever 0 or 1 (HWND_BOTTOM).
inline HWND to_hwnd(std::uint32_t index, std::uint64_t generation) {
    return reinterpret_cast<HWND>((static_cast<std::uintptr_t>(generation) << 16) | index);
}
inline std::uint32_t hwnd_index(HWND h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h) & 0xFFFF); }
inline std::uint64_t hwnd_generation(HWND h) { return reinterpret_cast<std::uintptr_t>(h) >> 16; }

// What a window shows where it is opaque. `transparent` windows show only their `opaque_rects`
// (relative to the window; the icons of the list view) and let the rest through.
struct Paint {
    COLORREF colour = 0x00808080;
    bool transparent = false;
    std::vector<RECT> opaque_rects;
};

struct WindowRecord {
    std::uint64_t generation = 0;  // 0: a free slot
    std::u16string class_name;
    std::u16string title;
    DWORD pid = 0;
    DWORD tid = 0;
    std::uint32_t parent = 0;  // index; the desktop window for top-level windows, 0 for the desktop itself
    HWND owner = nullptr;
    std::vector<std::uint32_t> children;  // Z order, top first
    LONG_PTR style = 0;
    LONG_PTR ex_style = 0;
    LONG_PTR user_data = 0;
    LONG_PTR id = 0;
    RECT rect;  // relative to the parent's client origin (no frames: client = window)
    WNDPROC proc = nullptr;
    // Layered attributes; unset while the window is layered but never given any (the
    // UpdateLayeredWindow mode, where reading them fails).
    std::optional<std::tuple<COLORREF, BYTE, DWORD>> layered;
    DWORD cloaked = 0;
    std::optional<std::vector<RECT>> region;  // relative to the window; nullopt: the whole window
    Paint paint;
    bool composited = true;
    // A web view's page: where its pixels come from, the last frame it gave (null: none) and the
    // screen DC that frame was read for.
    std::shared_ptr<FrameSource const> frame_source;
    std::shared_ptr<Frame const> frame;
    std::uint64_t frame_dc = 0;
    bool fills_parent = false;           // keeps the parent's client size (a web view's child windows)
    int selected_count = 0;       // SysListView32: selected icons
    bool resists_show_desktop = false;
    bool refuses_minimize = false;
    bool rect_fails = false;
};

// One queued unit of work for a thread: a sent message, a window change that must run on the
// window's thread, or a hook call. The sender waits on `done`.
//
// The hand-over is acknowledged on both sides (taken, then done and acked or abandoned) so that
// neither thread sits in a clock wait that is already satisfied while the other runs: a virtual
// clock would otherwise take both for idle and jump to the sender's time-out.
struct SentItem {
    std::function<LRESULT()> body;
    std::shared_ptr<std::condition_variable> sender_wake;    // woken when taken and when done
    std::shared_ptr<std::condition_variable> receiver_wake;  // set when taken; woken on acked or abandoned
    bool needs_ack = false;  // a sender waits for the result
    bool taken = false;
    bool done = false;
    bool acked = false;
    bool abandoned = false;
    LRESULT result = 0;
};

enum class ThreadKind {
    Real,     // a real thread of this process (ours, or the simulated shell's), pumping itself
    Phantom,  // a made-up thread of a foreign program: the desktop answers for it at once
};

struct PostedMessage {
    MSG msg;
    std::uint64_t id = 0;
    std::shared_ptr<std::condition_variable> poster_wake;  // a poster waiting for it to be taken, or none
};

struct ThreadRecord {
    DWORD tid = 0;
    DWORD pid = 0;
    ThreadKind kind = ThreadKind::Real;
    bool has_queue = false;
    bool pumped = false;          // has called GetMessageW at least once
    int waiting = 0;              // inside GetMessageW or a send wait: responsive
    bool parked = false;          // idle inside GetMessageW: takes sent items at once
    HWND park_hwnd = nullptr;     // the filter of that GetMessageW
    UINT park_min = 0, park_max = 0;
    std::uint64_t last_pump_ms = 0;
    bool forced_hung = false;     // knob: the thread stopped pumping long ago
    bool gone = false;
    std::deque<PostedMessage> posted;
    std::uint64_t next_post_id = 1;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::shared_ptr<std::condition_variable> wake;  // the owning thread's own (see own_wake)
    bool quit = false;
    int quit_code = 0;
};

struct HookRecord {
    std::uintptr_t id = 0;
    DWORD tid = 0;
    HOOKPROC proc = nullptr;     // nullptr for another program's hook
    ForeignHook mode = ForeignHook::Pass;
    int timeouts = 0;
};

struct DesktopState {
    std::vector<WindowRecord> windows;  // slot 0 unused; slot 1 is the desktop window
    std::vector<std::uint32_t> free_slots;
    std::map<DWORD, ThreadRecord> threads;
    HWND foreground = nullptr;
    std::uint64_t activations = 0;  // bumped on every change of the foreground window
    HWND shell_window = nullptr;  // what GetShellWindow answers
    std::vector<ShellMessage> shell_messages;
    std::vector<Monitor> monitors;
    Scenario scenario;  // what the shell does and paints
    DWORD shell_pid = 0;
    DWORD shell_tid = 0;
    HWND progman = nullptr, defview = nullptr, listview = nullptr, icon_workerw = nullptr,
         wallpaper_workerw = nullptr, tray = nullptr;
    DWORD next_made_up_id = 0x01000000;  // above every Linux pid and tid

    // Input.
    std::vector<HookRecord> hooks;  // the low-level mouse hook chain, newest (first called) first
    std::uintptr_t next_hook = 0x4000;
    int set_hook_failures = 0;
    std::uint64_t hook_timeout_ms = 1000;  // LowLevelHooksTimeout
    int hook_removed_after = 1;            // time-outs after which the system drops a hook
    POINT cursor{960, 540};
    bool key_down[256] = {};
    bool key_pressed_since[256] = {};
    DWORD last_input = 0;
    bool swap_buttons = false;

    // Show desktop (Win+D).
    bool lwin_down = false;
    bool lwin_combined = false;
    bool desktop_shown = false;
    std::uint64_t shown_at_activation = 0;
    std::vector<HWND> minimized_by_show;
    bool z_after_non_sibling_moves = false;  // knob: SetWindowPos after a non-sibling
    bool setparent_fails = false;
    bool shell_children_orphaned = false;  // knob: other programs' windows outlive the shell's
    bool hit_test_click_through = false;      // knob: WindowFromPoint returns click-through windows
    bool hit_test_skips_cloaked = false;
    bool screen_locked = false;
    std::deque<bool> pixel_script;
    std::uint64_t screen_dcs = 0;  // screen DCs handed out so far: the pages' frames are read once per DC
    bool monitor_info_fails = false;
    bool monitor_dpi_fails = false;
    int create_rgn_failures = 0;
    int set_window_rgn_failures = 0;
    // GDI regions by handle value: their rectangles (screen-free, relative), and whether a window
    // owns them now.
    std::map<std::uintptr_t, std::vector<RECT>> regions;
    std::uintptr_t next_region = 0x10;
};

inline constexpr std::uint32_t desktop_index = 1;  // the desktop window's slot

// How far a window's client area lies inside its rectangle: the frame (a sizing border, or a fixed
// one) and the title bar, at 96 DPI as Windows 10 and 11 draw them. A child or a popup without a
// caption or sizing border has none.
RECT frame_insets(LONG_PTR style);
// A window's client size: its rectangle's less its frame.
RECT client_of(WindowRecord const& w);

class DesktopLock {
public:
    DesktopLock();
    DesktopState* operator->() { return &m_state; }
    DesktopState& operator*() { return m_state; }
    std::unique_lock<std::mutex>& lock() { return m_lock; }
    void unlock() { m_lock.unlock(); }
    void relock() { m_lock.lock(); }

    // The record for a live handle, or nullptr (stale, destroyed, 0, or not a window).
    WindowRecord* find(HWND h);
    // As find, with a missing window as an ERROR_INVALID_WINDOW_HANDLE failure. The lock stays held.
    Result<WindowRecord*> window(HWND h);
    // The slot of a parent argument: the desktop window for nullptr, else a live window's.
    Result<std::uint32_t> parent_slot(HWND parent);
    WindowRecord& at(std::uint32_t index) { return m_state.windows[index]; }
    HWND handle_of(std::uint32_t index) const { return to_hwnd(index, m_state.windows[index].generation); }
    // Screen rectangle of a window (parked for an iconic top-level window).
    RECT screen_rect(std::uint32_t index) const;
    // Screen position of a window's client origin.
    POINT client_origin(std::uint32_t index) const;
    bool visible(std::uint32_t index) const;  // WS_VISIBLE on it and every ancestor
    bool is_top_level(std::uint32_t index) const { return m_state.windows[index].parent == desktop_index; }
    ThreadRecord* thread(DWORD tid);

private:
    std::unique_lock<std::mutex> m_lock;
    DesktopState& m_state;
};

// The condition variable of the shell's own waits (its busy spell, its start).
std::condition_variable& desktop_cv();

// The calling thread's own wake-up. Every wait of the message queues sleeps on the waiting
// thread's own condition variable, and whoever changes what it waits for wakes that thread alone,
// as each Windows thread has its own queue: an event wakes the threads it concerns, not all.
std::shared_ptr<std::condition_variable> const& own_wake();
// Wakes the thread `tid`: its queue changed.
void wake_thread(DesktopLock& d, DWORD tid);
// Wakes every thread waiting in the desktop, and the shell's own waits: for the rare changes any
// wait may be looking at (a thread hung or released, a thread or window gone, a new desktop).
void wake_all(DesktopLock& d);

// The calling thread's id as the desktop sees it (a simulated shell thread has a made-up id).
DWORD current_tid();
// Makes the calling thread known with a message queue (as its first user32 call would).
void ensure_current_thread(DesktopLock& d);
// Sets the id the calling thread carries on the desktop (the simulated shell's thread).
void set_current_tid(DWORD tid, DWORD pid);

// Window table operations, under the lock.
struct NewWindow {
    std::u16string class_name;
    std::u16string title;
    DWORD pid = 0;
    DWORD tid = 0;
    LONG_PTR style = 0;
    LONG_PTR ex_style = 0;
    RECT rect;
    HWND parent = nullptr;  // nullptr: top-level
    HWND owner = nullptr;
    WNDPROC proc = nullptr;
};
// Creates the window at the top of its parent's children (in its band for a top-level window).
// Fails (nullptr) for a bad parent.
HWND create_window(DesktopLock& d, NewWindow const& w);
// Destroys the window and its subtree; collects the handles that had procedures, deepest first,
// so the caller can tell them after the lock is dropped.
void destroy_window(DesktopLock& d, std::uint32_t index, std::vector<std::pair<HWND, WNDPROC>>* told);
// Moves `index` in its parent's child list: below `after` (an index), or to the top / bottom.
enum class ZPlace { Top, Bottom, After };
void place_in_z(DesktopLock& d, std::uint32_t index, ZPlace where, std::uint32_t after = 0);
// Depth-first pre-order list of the descendants of `index` (child, its subtree, next sibling).
void collect_descendants(DesktopLock& d, std::uint32_t index, std::vector<HWND>& out);
// Dead-or-alive check for a whole subtree move: true when `maybe_descendant` is `index` or below it.
bool is_self_or_descendant(DesktopLock& d, std::uint32_t index, std::uint32_t maybe_descendant);

}  // namespace win::sim::detail
