#pragma once
// The application's default window icon: a red-and-white koi seen from above on a rounded teal
// square, drawn in code so the program carries no image file for it.

#include <cstdint>
#include <vector>

namespace app {

inline constexpr std::uint32_t APP_ICON_SIZE = 32;

// 32 x 32 RGBA pixels, rows top to bottom, 4 bytes a pixel (straight alpha), corners transparent.
std::vector<std::uint8_t> draw_app_icon();

}  // namespace app
