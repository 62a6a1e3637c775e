// Scenarios of the simulated desktop: the named starting points, their adjustments, and building
// the desktop from one.

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/shell_model.h"
#include "platform/win32/user32.h"

namespace win::sim {
namespace {

// Describes starting points for the desktop and turns one into the live state. The named scenarios
// share a base with one 1920x1080 monitor, and the adjusting methods change the object in place
// and return it, so calls can be chained. install stops the old shell thread, swaps in a new
// DesktopState under the lock, builds the shell's windows and then starts their thread. Start-up
// reaches it through install_default_desktop, which lets an environment variable choose the
// scenario.
Monitor primary_monitor(int cx, int cy, UINT dpi) {
    return Monitor{RECT{0, 0, cx, cy}, RECT{0, 0, cx, cy - 48}, dpi, true};
}

Scenario base_scenario(std::string name, ShellLayout layout) {
    Scenario s;
    s.name = std::move(name);
    s.layout = layout;
    s.monitors = {primary_monitor(1920, 1080, 96)};
    return s;
}

}  // namespace

Scenario Scenario::win10() { return base_scenario("win10", ShellLayout::Classic); }
Scenario Scenario::win11() {
    auto s = base_scenario("win11", ShellLayout::Raised);
    // Makes the icon view paint the wallpaper itself until the desktop is split.
    s.raised_painting = true;
    return s;
}
Scenario Scenario::nosplit() { return base_scenario("nosplit", ShellLayout::NoSplit); }
Scenario Scenario::noshell() {
    auto s = base_scenario("noshell", ShellLayout::None);
    s.taskbar = false;
    return s;
}

std::optional<Scenario> Scenario::named(std::string_view name) {
    if (name == "win10") return win10();
    if (name == "win11") return win11();
    if (name == "nosplit") return nosplit();
    if (name == "noshell") return noshell();
    return std::nullopt;
}

// Replaces the primary monitor and puts it first; the others keep their order and their
// coordinates.
Scenario& Scenario::with_screen(int cx, int cy, UINT dpi) {
    std::vector<Monitor> others;
    for (auto const& m : monitors)
        if (!m.primary) others.push_back(m);
    monitors = {primary_monitor(cx, cy, dpi)};
    monitors.insert(monitors.end(), others.begin(), others.end());
    return *this;
}

Scenario& Scenario::with_monitor_left(int cx, int cy, UINT dpi) {
    // The monitor ends at x = 0, so a width of 1280 spans -1280 to 0 and the virtual screen then
    // starts at a negative x.
    monitors.push_back(Monitor{RECT{-cx, 0, 0, cy}, RECT{-cx, 0, 0, cy}, dpi, false});
    return *this;
}

Scenario& Scenario::with_split_delay(std::uint64_t ms) {
    split_delay_ms = ms;
    return *this;
}

Scenario& Scenario::with_hung_shell() {
    shell_hung = true;
    return *this;
}

Scenario& Scenario::already_split() {
    starts_split = true;
    return *this;
}

Scenario& Scenario::without_taskbar() {
    taskbar = false;
    return *this;
}

Scenario& Scenario::with_wallpaper(COLORREF colour) {
    wallpaper = colour;
    return *this;
}

Scenario& Scenario::with_wallpaper_fault(WallpaperFault fault) {
    wallpaper_fault = fault;
    return *this;
}

Scenario& Scenario::with_pre_24h2_painting() {
    raised_painting = false;
    return *this;
}

Scenario& Scenario::with_unlayered_child_above_icons() {
    raised_painting = true;
    unlayered_child = UnlayeredChild::AboveIcons;
    return *this;
}

void reset() { install(Scenario::noshell()); }

void install(Scenario const& scenario) {
    using namespace detail;
    // Must run before the lock below is taken: it takes the same lock and joins a thread that may
    // need that lock to finish.
    stop_shell_thread();
    DWORD shell_tid = 0, shell_pid = 0;
    {
        DesktopLock d;
        // Threads of this process stay known (their queues keep working); everything else goes.
        std::map<DWORD, ThreadRecord> kept;
        for (auto& [tid, t] : d->threads)
            if (t.kind == ThreadKind::Real && t.pid != d->shell_pid && !t.gone) {
                // Queued messages and a pending quit belong to the old desktop and must not reach
                // a loop running on the new one.
                t.posted.clear();
                t.quit = false;
                t.forced_hung = false;
                // On the new desktop a thread pumps once it runs a message loop again.
                t.pumped = t.parked;
                kept.emplace(tid, std::move(t));
            }
        // The desktop window's own record is carried over, but its child list is emptied below
        // because those windows are not in the new state.
        auto root = std::move(d->windows[desktop_index]);
        DesktopState fresh;
        fresh.threads = std::move(kept);
        // Continuing the counter keeps the new shell's process and thread ids apart from those
        // handed out before.
        fresh.next_made_up_id = d->next_made_up_id;
        fresh.scenario = scenario;
        fresh.monitors = scenario.monitors;
        fresh.windows.resize(2);
        fresh.windows[desktop_index] = std::move(root);
        fresh.windows[desktop_index].children.clear();
        // Needs fresh.monitors, which is set above.
        fresh.windows[desktop_index].rect = virtual_screen(fresh);
        *d = std::move(fresh);
        build_shell(d);
        // The ids are copied out because start_shell_thread takes the desktop lock itself and so
        // has to be called after this block.
        shell_tid = d->shell_tid;
        shell_pid = d->shell_pid;
        wake_all(d);
    }
    // ShellLayout::None builds no shell, so there is no thread to start.
    if (shell_tid != 0) start_shell_thread(shell_tid, shell_pid);
}

std::string install_default_desktop() {
    auto scenario = Scenario::win11();
    if (char const* name = std::getenv("FINWHIRL_SIM_SCENARIO")) {
        // An unknown name leaves win11 in place, and the returned name tells which scenario was
        // installed.
        if (auto s = Scenario::named(name)) scenario = *s;
    }
    install(scenario);
    return scenario.name;
}

}  // namespace win::sim

namespace win {

void ensure_desktop_exists() { (void)sim::install_default_desktop(); }

}  // namespace win
