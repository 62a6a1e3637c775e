#pragma once
// Holes for desktop overlays in the pond window's region. Overlays are small visible windows
// inside a desktop "WorkerW". When the pond window hangs in that WorkerW itself they lie above it;
// when it hangs elsewhere (directly under Progman) their rectangles are cut out of its region, so
// what lies behind the pond window shows through where they are.
//
// Guard thread only; takes no lock of its own (log_if_changed takes its own).

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace desktop {

// The record of workerw_children_proc: every enumerated window whose class is "WorkerW".
struct WorkerwChildren {
    std::vector<win::HWND> windows;
};

// The record of overlay_rects_proc: the overlays' rectangles, the pond window (never listed) and
// the primary screen's size.
struct OverlayRects {
    std::vector<win::RECT> rects;
    win::HWND hwnd = nullptr;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// Rebuilds the hole list for `hwnd` and, when it differs from `applied_holes`, applies it to the
// window region (an empty list gives the whole window back). `parent_is_workerw`: the window's
// parent had the class "WorkerW" when the caller looked. `applied_holes` is replaced only after a
// successful application, so a failed one is tried again on the next call. Writes its outcome
// under the tag "overlay_holes".
void update_overlay_holes(win::HWND hwnd, bool parent_is_workerw, std::optional<std::vector<win::RECT>>& applied_holes);

// EnumChildWindows callbacks; `lParam` points at a WorkerwChildren / OverlayRects record (a null
// pointer adds nothing). Both always go on with the enumeration.
win::BOOL workerw_children_proc(win::HWND hwnd, win::LPARAM lParam);
win::BOOL overlay_rects_proc(win::HWND hwnd, win::LPARAM lParam);

}  // namespace desktop
