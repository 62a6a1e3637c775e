#pragma once
// Control of the simulated Windows desktop that answers the win:: calls on this machine: build a
// desktop from a scenario, add other programs' windows, say what a window paints, and set the
// faults the host must cope with (a hung or slow shell, unreadable rectangles, a locked screen…).
//
// Model: one in-process desktop with one lock, never held while a window procedure, callback or
// hook runs. The shell is a real thread of its own (registered with the process clock) that pumps
// its queue, so a slow or hung shell behaves as it does on Windows. Windows of other programs
// belong to made-up processes and threads that the desktop answers for at once, unless a test
// makes their thread hung. Every wait that stands for time passing goes through base::clock().
// Sent messages, window changes of another thread's window (SetWindowPos, ShowWindow, SetParent,
// GetWindowTextW) and hook calls run on the owner's thread inside its GetMessageW; a thread that
// has never run a message loop is answered in place. Handing work to a thread idle in
// GetMessageW waits, in real time, only until that thread has taken it, so a virtual clock never
// jumps while the work is on its way.
//
// Thread-safe. Tests call reset() or install() between cases, after the host's threads are gone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace win::sim {

struct Monitor {
    RECT rect;  // screen coordinates; the primary one holds (0, 0)
    RECT work;
    UINT dpi = 96;
    bool primary = false;
};

// What the shell does with the split message (0x052C).
enum class ShellLayout {
    Classic,  // the icon view moves into a new top-level WorkerW, an empty one lies below it
    Raised,   // a WorkerW child of Progman is created below SHELLDLL_DefView
    NoSplit,  // the message is ignored
    None,     // no shell at all
};

// Where the system's wallpaper paints over other programs' windows placed into the desktop
// (the faults the on-screen self-check diagnoses).
enum class WallpaperFault {
    None,
    OverProgmanChildrenWhileUnsplit,  // over Progman's children until the desktop is split
    OverProgmanChildren,              // over Progman's children, split or not
    OverProgmanAndWorkerChildren,     // over the children of the wallpaper WorkerW too
};

// How the raised desktop of 24H2 composes another program's child of Progman that is not layered;
// both are reported from real machines.
enum class UnlayeredChild {
    ComposedBlack,  // black wherever it is composed
    AboveIcons,     // as drawn, but above the icon view whatever its Z order
};

// A desktop to build. Named scenarios are starting points; the with_ calls adjust them.
struct Scenario {
    std::string name;
    ShellLayout layout = ShellLayout::Raised;
    std::vector<Monitor> monitors;
    std::uint64_t split_delay_ms = 0;  // the shell's time to carry out a split
    bool shell_hung = false;           // the shell's thread stopped pumping long ago
    bool starts_split = false;         // the split already exists at start
    bool taskbar = true;
    COLORREF wallpaper = 0x006E3C14;   // RGB(20, 60, 110)
    int icons = 4;
    WallpaperFault wallpaper_fault = WallpaperFault::None;
    // Raised layout, as 24H2 composes it: SHELLDLL_DefView shows the static wallpaper opaquely
    // until Progman has had the split message, and another program's child of Progman that is not
    // WS_EX_LAYERED is composed as `unlayered_child` says (Progman has no redirection surface).
    bool raised_painting = false;
    UnlayeredChild unlayered_child = UnlayeredChild::ComposedBlack;

    static Scenario win10();    // classic split into two top-level WorkerW windows
    static Scenario win11();    // the WorkerW is created inside Progman; painted as 24H2 does
    static Scenario nosplit();  // the shell ignores the split message
    static Scenario noshell();  // no shell window at all
    // "win10", "win11", "nosplit" or "noshell"; nullopt for any other name.
    static std::optional<Scenario> named(std::string_view name);

    Scenario& with_screen(int cx, int cy, UINT dpi = 96);  // the one primary monitor
    Scenario& with_monitor_left(int cx, int cy, UINT dpi = 96);  // a second monitor left of the primary
    Scenario& with_split_delay(std::uint64_t ms);
    Scenario& with_hung_shell();
    Scenario& already_split();
    Scenario& without_taskbar();
    Scenario& with_wallpaper(COLORREF colour);
    Scenario& with_wallpaper_fault(WallpaperFault fault);
    // The raised tree with the painting of the builds before 24H2 (a transparent icon view, every
    // child of Progman composed as drawn).
    Scenario& with_pre_24h2_painting();
    // 24H2 painting with a child that is not layered drawn above the icons instead of black.
    Scenario& with_unlayered_child_above_icons();
};

// Empties the desktop: no shell, no windows but the desktop window, one 1920 x 1080 monitor at
// 96 DPI, every knob back to its default. Stops the shell's thread.
void reset();
// reset(), then builds `scenario`.
void install(Scenario const& scenario);
// The desktop the real program runs on: FINWHIRL_SIM_SCENARIO (win10, win11, nosplit, noshell),
// else win11 at 1920 x 1080. Returns the scenario's name; an unknown name falls back to win11.
std::string install_default_desktop();

// The shell's windows as they are now (nullptr where one does not exist).
struct ShellWindows {
    HWND progman = nullptr;
    HWND defview = nullptr;
    HWND listview = nullptr;
    HWND icon_workerw = nullptr;       // Classic after the split: the top-level WorkerW holding DefView
    HWND wallpaper_workerw = nullptr;  // the WorkerW that paints the wallpaper after the split
    HWND tray = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
};
ShellWindows shell();

// Messages the shell's windows received, oldest first (the split requests among them).
struct ShellMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint64_t at_ms = 0;
};
std::vector<ShellMessage> shell_messages();

// Another program's window. A pid/tid of 0 gets a fresh made-up process or thread.
struct WindowDesc {
    std::u16string class_name = u"ForeignWindow";
    std::u16string title;
    DWORD pid = 0;
    DWORD tid = 0;
    LONG_PTR style = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
    LONG_PTR ex_style = 0;
    RECT rect{100, 100, 900, 700};  // relative to the parent (screen for a top-level window)
    HWND parent = nullptr;
    HWND owner = nullptr;
    COLORREF paint = 0x00F0F0F0;
    bool bottom = false;  // placed at the bottom of its siblings instead of the top
};
HWND add_window(WindowDesc const& desc);
// Destroys any window, whichever thread owns it (a program closing it).
void remove_window(HWND hwnd);
// A made-up process id, and a made-up thread of that process.
DWORD new_process();
DWORD new_thread(DWORD pid);

// The child windows a web view puts inside the window hosting it: a widget host filling the
// client area and, inside it, the render widget host that receives the mouse (so WindowFromPoint
// over the page answers the render host, not the hosting window). Both belong to the browser's
// made-up process, paint nothing of their own (the host's pixels show through) and follow the
// host's size. nullptr members when `host` is not a window.
struct WebViewChildren {
    HWND widget_host = nullptr;
    HWND render_host = nullptr;
};
WebViewChildren add_web_view_children(HWND host);

// The page's own pixels for a web view's window. `source` answers the page's frame as it is now
// (row-major 0x00BBGGRR, `width` x `height`), or nullopt while the page has drawn no first frame.
// The screen asks it outside the desktop's lock, once per screen DC handed out (GetDC) that reads
// a pixel over the window's client area, and GetPixel answers the frame scaled to that area (the
// border and title bar of a framed window show its paint). Until a frame comes the client area
// shows nothing of its own, since a web view's window has no surface but the page's: what lies
// below shows through. An empty source takes the window back to its paint.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
};
using FrameSource = std::function<std::optional<Frame>()>;
void set_frame_source(HWND hwnd, FrameSource source);

// What a window shows: an opaque colour, or nothing but `opaque` rectangles (relative to it).
void set_paint(HWND hwnd, COLORREF colour);
void set_transparent(HWND hwnd, std::vector<RECT> opaque = {});
void set_composited(HWND hwnd, bool composited);
void set_cloaked(HWND hwnd, DWORD value);
void set_rect_fails(HWND hwnd, bool fails);
void set_resists_show_desktop(HWND hwnd, bool resists);
void set_refuses_minimize(HWND hwnd, bool refuses);
// Screen faults: a locked screen (every GetPixel gives CLR_INVALID), and a script for the next
// GetPixel calls (true: that call gives CLR_INVALID).
void set_screen_locked(bool locked);
void script_pixel_failures(std::vector<bool> fail_next);
// Replaces the monitors (a change of resolution); the shell's windows follow the virtual screen.
void set_monitors(std::vector<Monitor> monitors);
// Monitor faults: GetMonitorInfoW fails; GetDpiForMonitor fails.
void set_monitor_failures(bool info_fails, bool dpi_fails);
// WindowFromPoint returns click-through and fully transparent windows instead of looking
// through them; and looks through cloaked windows.
void set_hit_test_knobs(bool returns_click_through, bool skips_cloaked);
// GDI region faults: the next `n` CreateRectRgn / SetWindowRgn calls fail.
void fail_next_create_rgn(int n);
void fail_next_set_window_rgn(int n);
// GDI regions created and not yet deleted nor owned by a window (leak detection).
int live_regions();
// A window's region (rectangles relative to the window), nullopt when it has none (the whole
// window) or does not exist.
std::optional<std::vector<RECT>> window_region(HWND hwnd);

// Input. Another program's low-level mouse hook, installed now (so called before older ones):
// Pass calls the next hook; Swallow eats the event (nothing after it, no effect on the system);
// NoNext returns without calling the next hook, so later hooks miss the event but the system
// still applies it (cursor, buttons, last-input time).
enum class ForeignHook { Pass, Swallow, NoNext };
HHOOK add_foreign_hook(ForeignHook mode);
void remove_foreign_hook(HHOOK hook);
// A physical mouse event (WM_MOUSEMOVE, button messages, WM_MOUSEWHEEL with `wheel_delta`) at
// `pt`: runs the hook chain on each hook's thread, then applies it to the system. Returns true
// when the system applied it (no hook swallowed it).
bool inject_mouse(UINT message, POINT pt, short wheel_delta = 0);
// The hooks in the chain now (ours and other programs').
int hook_count();
// LowLevelHooksTimeout, and how many time-outs make the system drop a hook silently.
void set_hook_timeout(std::uint64_t ms, int removed_after);
// The next `n` SetWindowsHookExW calls fail.
void fail_next_set_hook(int n);
// Swapped mouse buttons: the hook sees logical buttons, GetAsyncKeyState physical ones.
void set_swap_buttons(bool swapped);
// Whether the desktop is shown by Win+D now.
bool desktop_shown();

// The shell process ends: its windows are destroyed (and with them every window inside them,
// ours included), GetShellWindow answers nullptr. start_shell() brings up a fresh, unsplit shell
// with new handles and its taskbar, then posts the registered "TaskbarCreated" message to every
// other top-level window.
void kill_shell();
void start_shell();
// Instead of dying with the shell's windows, other programs' windows directly inside them become
// top-level windows when the shell ends (a policy some systems follow).
void set_shell_children_orphaned(bool orphaned);

// The number of selected icons in the shell's list view.
void set_selected_icons(int count);

// A thread that has stopped pumping: sends to it time out, SMTO_ABORTIFHUNG fails at once.
void set_thread_hung(DWORD tid, bool hung);
void set_shell_hung(bool hung);
// SetParent fails for every window.
void set_setparent_fails(bool fails);
// SetWindowPos with a non-sibling insert-after window raises the window instead of leaving its
// Z order alone.
void set_z_after_non_sibling_moves(bool moves);

}  // namespace win::sim
