#pragma once
// Whether the pond page has drawn its first frame. The page reports it once through
// "wp_first_frame_ready"; the wallpaper attach thread polls it before it shows the pond window.
// It goes from false to true once and never back.

#include <atomic>

namespace common {

// Thread-safe: read and written as a whole atomic value, without a lock.
inline std::atomic<bool> FIRST_FRAME_READY{false};

}  // namespace common
