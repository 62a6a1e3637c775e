#pragma once
// The wallpaper guard: keeps the pond window behind the desktop icons for as long as the program
// runs. A boot phase of nine checks in the first 30 seconds writes the window's state, repaves a
// badly sized window and re-attaches one whose parent is wrong (at most twice); then a steady loop,
// one pass a second, confirms the handle, shows a hidden window again, keeps it directly below the
// icon view, moves it to the host of a desktop overlay and back, keeps the overlay holes, repaves
// a misplaced window and re-attaches it to the desktop (after a shell restart too) with a growing
// back-off. Repairs are logged as they happen, periodic states only when they change.
//
// Guard thread only: all state is the thread's own; other threads move the same window without
// coordination, and each repair sets the whole desired state again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/app.h"
#include "platform/win32/types.h"
#include "src/desktop/desktop_queries.h"

namespace desktop {

struct GuardState {
    std::uint32_t boot_reattaches = 0;  // never more than 2
    std::uint32_t zslot_tick = 0;       // wrapping: steady passes that found the window
    std::uint32_t zslot_fixes = 0;      // saturating; never reset
    std::uint32_t parent_tries = 0;     // saturating: re-attaches since the parent was last healthy
    std::uint64_t last_reattach = 0;    // clock ms
    std::uint64_t last_migration = 0;   // clock ms
    std::optional<std::vector<win::RECT>> applied_holes;
    std::optional<std::uint64_t> mismatch_since;  // clock ms: first seen slightly out of place
    ScreenSize mismatch_screen;
};

// Thread body, started once by the attach thread. Runs for as long as the application lives,
// which in the program is the whole process.
void wallpaper_guard_thread(webview::AppLease lease, std::string label);

// The user's switch for the guard: the environment variable POND_NO_WP_GUARD with any valid
// UTF-8 value (an empty one too), or anything at all (a file or a directory) named
// no_wallpaper_guard.flag in the product directory under Documents.
bool guard_switched_off();

// The nine boot checks (about 29.4 s plus repairs); ends by starting the steady loop's clocks.
// Returns early, between checks, once the application is going away.
void guard_boot_phase(webview::AppLease const& lease, std::string const& label, GuardState& state);
// One steady pass: sleeps 1 s, then runs every check and repair in order.
void guard_steady_pass(webview::App& app, std::string const& label, GuardState& state);

}  // namespace desktop
