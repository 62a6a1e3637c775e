// The registry on the real advapi32.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

namespace {

::HKEY* sys(HKEY* k) { return reinterpret_cast<::HKEY*>(k); }

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, DWORD access, HKEY* result) {
    return ::RegOpenKeyExW(real::sys(key), real::sys(sub_key), options, access, sys(result));
}
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR cls, DWORD options, DWORD access,
                        void* security, HKEY* result, DWORD* disposition) {
    return ::RegCreateKeyExW(real::sys(key), real::sys(sub_key), reserved, real::sys(cls), options, access,
                             static_cast<::SECURITY_ATTRIBUTES*>(security), sys(result), real::sys(disposition));
}
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    return ::RegQueryValueExW(real::sys(key), real::sys(name), real::sys(reserved), real::sys(type), data,
                              real::sys(size));
}
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, BYTE const* data, DWORD size) {
    return ::RegSetValueExW(real::sys(key), real::sys(name), reserved, type, data, size);
}
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) { return ::RegDeleteValueW(real::sys(key), real::sys(name)); }
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved, LPWSTR cls,
                      DWORD* cls_size, FILETIME* last_write) {
    return ::RegEnumKeyExW(real::sys(key), index, real::sys(name), real::sys(name_size), real::sys(reserved),
                           real::sys(cls), real::sys(cls_size), reinterpret_cast<::FILETIME*>(last_write));
}
LSTATUS RegCloseKey(HKEY key) { return ::RegCloseKey(real::sys(key)); }

}  // namespace win
