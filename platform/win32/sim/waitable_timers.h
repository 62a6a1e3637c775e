#pragma once
// Waitable timers of the simulated kernel32, for CloseHandle (system.cpp), which closes every
// kind of handle.

#include "platform/win32/types.h"

namespace win::sim::detail {

// Closes `h` when it is a waitable timer; false for any other value.
bool close_waitable_timer(HANDLE h);

}  // namespace win::sim::detail
