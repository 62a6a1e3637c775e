#include "src/desktop/wallpaper_state.h"

namespace desktop {

std::atomic<win::HWND> WALLPAPER_HWND{nullptr};

}  // namespace desktop
