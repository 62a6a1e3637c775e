#pragma once
// The real Windows headers for the backend's sources, then our interface. The interface names
// the same constants as the Windows headers' macros (WS_POPUP, TRUE, HKEY_CURRENT_USER…); those
// macros are dropped first, so in this backend the interface's names mean the interface's values
// (the same numbers) and the system's calls are reached through the global namespace (::).

#include <windows.h>
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include "platform/win32/real/interface_names.h"  // generated: #undef of each name the interface defines

#include "platform/win32/crypt.h"
#include "platform/win32/dwmapi.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/registry.h"
#include "platform/win32/shell32.h"
#include "platform/win32/types.h"
#include "platform/win32/user32.h"

namespace win::real {

// The interface's handles are the system's handles under another type name.
inline ::HWND sys(HWND h) { return reinterpret_cast<::HWND>(h); }
inline HWND own(::HWND h) { return reinterpret_cast<HWND>(h); }
inline ::HDC sys(HDC h) { return reinterpret_cast<::HDC>(h); }
inline HDC own(::HDC h) { return reinterpret_cast<HDC>(h); }
inline ::HRGN sys(HRGN h) { return reinterpret_cast<::HRGN>(h); }
inline HRGN own(::HRGN h) { return reinterpret_cast<HRGN>(h); }
inline ::HMONITOR sys(HMONITOR h) { return reinterpret_cast<::HMONITOR>(h); }
inline HMONITOR own(::HMONITOR h) { return reinterpret_cast<HMONITOR>(h); }
inline ::HKEY sys(HKEY h) { return reinterpret_cast<::HKEY>(h); }
inline HKEY own(::HKEY h) { return reinterpret_cast<HKEY>(h); }
inline ::HHOOK sys(HHOOK h) { return reinterpret_cast<::HHOOK>(h); }
inline HHOOK own(::HHOOK h) { return reinterpret_cast<HHOOK>(h); }
inline ::HINSTANCE sys(HINSTANCE h) { return reinterpret_cast<::HINSTANCE>(h); }

// Text: char16_t and the system's wchar_t are both UTF-16 units here.
inline wchar_t const* sys(LPCWSTR s) { return reinterpret_cast<wchar_t const*>(s); }
inline wchar_t* sys(LPWSTR s) { return reinterpret_cast<wchar_t*>(s); }

// Records of the same layout (DWORD is 32 bits on both sides; LONG is `long` there, `int` here).
static_assert(sizeof(::RECT) == sizeof(RECT) && sizeof(::POINT) == sizeof(POINT));
static_assert(sizeof(::MSLLHOOKSTRUCT) == sizeof(MSLLHOOKSTRUCT));
static_assert(sizeof(::MONITORINFOEXW) == sizeof(MONITORINFOEXW));
static_assert(sizeof(::LASTINPUTINFO) == sizeof(LASTINPUTINFO));
static_assert(sizeof(::DATA_BLOB) == sizeof(DATA_BLOB));
static_assert(sizeof(::FILETIME) == sizeof(FILETIME) && sizeof(::SYSTEMTIME) == sizeof(SYSTEMTIME));
inline ::RECT* sys(RECT* r) { return reinterpret_cast<::RECT*>(r); }
inline ::RECT const* sys(RECT const* r) { return reinterpret_cast<::RECT const*>(r); }
inline ::POINT* sys(POINT* p) { return reinterpret_cast<::POINT*>(p); }
inline ::DWORD* sys(DWORD* d) { return reinterpret_cast<::DWORD*>(d); }

}  // namespace win::real
