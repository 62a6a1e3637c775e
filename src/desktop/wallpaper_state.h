#pragma once
// Process-wide state of the pond window behind the desktop icons.
//
// Thread-safe: read and written whole, without a lock.

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

namespace desktop {

// The pond window's native handle, stored once by the attach thread (also when it is 0); read by
// the input hit test and the coverage commands. nullptr until then.
extern std::atomic<win::HWND> WALLPAPER_HWND;

// GetTickCount64 of the last mouse input forwarded over the desktop; 0 until the first. Written
// by the input threads, read by the occlusion test (while the user works on the desktop, the
// pond counts as seen).
extern std::atomic<std::uint64_t> LAST_INPUT_TICK;

}  // namespace desktop
