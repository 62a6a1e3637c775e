// Screen pixels, window regions and cloaking on the real gdi32 and dwmapi.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

HDC GetDC(HWND hwnd) { return own(::GetDC(sys(hwnd))); }
int ReleaseDC(HWND hwnd, HDC hdc) { return ::ReleaseDC(sys(hwnd), sys(hdc)); }
COLORREF GetPixel(HDC hdc, int x, int y) { return ::GetPixel(sys(hdc), x, y); }
HRGN CreateRectRgn(int left, int top, int right, int bottom) { return own(::CreateRectRgn(left, top, right, bottom)); }
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) { return ::CombineRgn(sys(dest), sys(src1), sys(src2), mode); }
BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(object); }

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size) {
    return ::DwmGetWindowAttribute(sys(hwnd), attribute, value, size);
}

}  // namespace win
