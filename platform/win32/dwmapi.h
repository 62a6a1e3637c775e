#pragma once
// Desktop Window Manager queries.

#include "platform/win32/types.h"

namespace win {

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size);

}  // namespace win
