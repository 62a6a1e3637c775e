#pragma once
// Test and start-up controls of the simulated registry behind platform/win32/registry.h.
//
// The registry is an in-memory tree of keys with typed values; key and value names compare
// without regard to ASCII case, as on Windows, and sub-keys enumerate in that folded order. It is
// seeded on first use with a default machine (see registry_reset). One key is kept on disk when
// the environment variable FINWHIRL_SIM_REGISTRY names a file: the Run key below (under
// HKEY_CURRENT_USER), so an autostart entry survives a restart of the program.
//
// Thread-safe: every call takes the registry's one lock.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/win32/registry.h"

namespace win::sim {

// The key whose values are persisted to FINWHIRL_SIM_REGISTRY.
inline constexpr std::string_view run_key_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Drops every key and handle and seeds the default machine: a Windows 11 version key, one
// display adapter, the processor name of this machine and an empty Run key (loaded from
// FINWHIRL_SIM_REGISTRY when that file exists). Clears every failure knob.
void registry_reset();
// Drops every key and handle, leaving only the empty roots. Clears every failure knob.
void registry_clear();

// Paths below `root` are UTF-8 with "\" between names; missing keys on the way are created.
void registry_set_value(HKEY root, std::string_view path, std::string_view name, DWORD type,
                        std::vector<BYTE> data);
// A REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ value from UTF-8 text, stored as UTF-16 with one
// terminating zero (a REG_MULTI_SZ gets its "\0\0" end when `text` holds "\0"-separated items).
void registry_set_text(HKEY root, std::string_view path, std::string_view name, std::string_view text,
                       DWORD type = REG_SZ);
void registry_set_dword(HKEY root, std::string_view path, std::string_view name, DWORD value);
void registry_set_qword(HKEY root, std::string_view path, std::string_view name, ULONGLONG value);
void registry_create_key(HKEY root, std::string_view path);
// Removes a key with all its sub-keys and values; open handles to it then fail.
void registry_delete_key(HKEY root, std::string_view path);
std::optional<RegistryValue> registry_get_value(HKEY root, std::string_view path, std::string_view name);

// Failure knobs: the next calls on the named key fail with `code` until the knobs are cleared.
// Opening (RegOpenKeyExW, RegCreateKeyExW) the key at `path`:
void registry_fail_open(HKEY root, std::string_view path, LSTATUS code);
// RegEnumKeyExW on that key at `index`:
void registry_fail_enum(HKEY root, std::string_view path, DWORD index, LSTATUS code);
// RegSetValueExW and RegDeleteValueW on that key:
void registry_fail_write(HKEY root, std::string_view path, LSTATUS code);
void registry_clear_failures();

// Number of handles currently open (for leak checks in tests).
std::size_t registry_open_handles();

}  // namespace win::sim
