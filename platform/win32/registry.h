#pragma once
// The registry (advapi32), answered by the simulated registry. Results are Win32 error codes.

#include "platform/win32/types.h"

namespace win {

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

using LSTATUS = LONG;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, DWORD access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR cls, DWORD options, DWORD access,
                        void* security, HKEY* result, DWORD* disposition);
// Value data as bytes; `size` in and out, as on Windows (ERROR_MORE_DATA when too small).
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, BYTE const* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// `name_size` in UTF-16 units, in and out (without the terminator on return).
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved, LPWSTR cls,
                      DWORD* cls_size, FILETIME* last_write);
LSTATUS RegCloseKey(HKEY key);

// An opened key that is closed on every path out of the scope holding it: open into `&handle`.
struct RegKeyGuard {
    HKEY handle = nullptr;
    RegKeyGuard() = default;
    ~RegKeyGuard() {
        if (handle) RegCloseKey(handle);
    }
    RegKeyGuard(RegKeyGuard const&) = delete;
    RegKeyGuard& operator=(RegKeyGuard const&) = delete;
};

}  // namespace win
