/*
 * Defines the two shared atomics, constant-initialized, so early readers see null and 0.
 */
#include "src/desktop/wallpaper_state.h"

namespace desktop {

std::atomic<win::HWND> WALLPAPER_HWND{nullptr};
std::atomic<std::uint64_t> LAST_INPUT_TICK{0};

}  // namespace desktop
