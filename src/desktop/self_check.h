#pragma once
// The on-screen self-check: proves by sampling screen pixels that the pond window really reaches
// the screen, tries the known remedies when it does not, and writes a conclusion for each. Also
// the two placement diagnostics of the log: the foreign windows covering the desktop and the tree
// of the shell window's children.
//
// Free functions without shared state; any thread may call them (the attach thread does).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace desktop {

// Five screen pixels: (1, 1), (cx - 2, 1), (1, cy - 2), (cx - 2, cy - 2) and the centre
// (cx / 2, cy / 2). An unreadable point holds CLR_INVALID.
struct ScreenSample {
    std::array<win::COLORREF, 5> points{win::CLR_INVALID, win::CLR_INVALID, win::CLR_INVALID, win::CLR_INVALID,
                                        win::CLR_INVALID};
    // No point is CLR_INVALID.
    bool valid() const;
    friend bool operator==(ScreenSample const&, ScreenSample const&) = default;
};

ScreenSample sample_screen();
// " [screen: #RRGGBB #RRGGBB #RRGGBB #RRGGBB |中心 #RRGGBB]", "=?" for an unreadable point.
std::string format_screen_sample(ScreenSample const& sample);
std::string sample_and_format_screen();

// Whether the page is on screen, judged against `baseline` by up to three samples 700 ms apart.
// An untrustworthy baseline or no valid sample at all answers true (on screen is assumed).
bool selfcheck(ScreenSample const& baseline, std::string_view stage);
// The whole check for the pond window `hwnd` with its remedies and the final line; answers
// whether the page was seen on screen (also true when foreign windows made the check moot).
bool selfcheck_sequence(win::HWND hwnd, ScreenSample const& baseline);

// Top-level windows of other processes that cover the desktop, in enumeration order.
std::vector<win::HWND> covering_windows();
// The shell window and its first 24 children, one line, for log_if_changed("desk_tree", ...).
std::string desk_tree(win::HWND pond);

}  // namespace desktop
