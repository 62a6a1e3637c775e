#pragma once
// Reads back a window's region (the interface only sets one: the host never reads its own).

#include <cstdint>
#include <optional>

namespace wine_test {

// Whether the screen point (x, y) lies inside the region of the window `hwnd` (a handle as a
// number). Empty when the window has no region, i.e. all of it shows.
std::optional<bool> region_holds(std::uintptr_t hwnd, int x, int y);

}  // namespace wine_test
