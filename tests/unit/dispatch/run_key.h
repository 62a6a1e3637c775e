#pragma once
// The Run key read and written through the Win32-shaped interface, so the autostart cases set up
// and check the simulated registry here and the system's under Wine the same way.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace run_key {

inline constexpr win::WCHAR const* path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Value {
    win::DWORD type = 0;
    std::vector<win::BYTE> data;
};

inline std::optional<Value> get(win::WCHAR const* name) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, path, 0, win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS)
        return std::nullopt;
    Value v;
    win::DWORD size = 0;
    std::optional<Value> out;
    if (win::RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == win::ERROR_SUCCESS) {
        v.data.resize(size);
        if (win::RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size) == win::ERROR_SUCCESS) {
            v.data.resize(size);
            out = std::move(v);
        }
    }
    win::RegCloseKey(key);
    return out;
}

inline void set(win::WCHAR const* name, win::DWORD type, std::vector<win::BYTE> const& data) {
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegCreateKeyExW(win::HKEY_CURRENT_USER, path, 0, nullptr, win::REG_OPTION_NON_VOLATILE, win::KEY_SET_VALUE,
                                   nullptr, &key, nullptr),
              win::ERROR_SUCCESS);
    EXPECT_EQ(win::RegSetValueExW(key, name, 0, type, data.data(), static_cast<win::DWORD>(data.size())), win::ERROR_SUCCESS);
    win::RegCloseKey(key);
}

// Removes the values the cases make, leaving the rest of the Run key alone.
inline void clear() {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, path, 0, win::KEY_SET_VALUE, &key) != win::ERROR_SUCCESS) return;
    for (auto const* name : {u"Finwhirl", u"Finwhirl2"}) win::RegDeleteValueW(key, name);
    win::RegCloseKey(key);
}

}  // namespace run_key
