#pragma once
// Screen pixels and window regions (gdi32), answered by the simulated compositor.

#include "platform/win32/types.h"

namespace win {

HDC GetDC(HWND hwnd);  // nullptr: the whole screen
int ReleaseDC(HWND hwnd, HDC hdc);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID where the point cannot be read
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL DeleteObject(HGDIOBJ object);

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

}  // namespace win
