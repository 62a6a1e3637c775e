#pragma once
// The simulated registry's key tree: keys with typed values, names compared without regard to
// ASCII case, handles, failure knobs and the one lock every registry call takes. Internal to
// platform/win32/sim: the advapi32 calls (registry.cpp), the persisted Run key
// (run_key_file.cpp) and the seeded default machine (seeded_machine.cpp) work on it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/registry.h"

namespace win::sim::detail {

constexpr LSTATUS ERROR_WRITE_FAULT_CODE = 29;

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::u16string folded_path;  // "HKCU\SOFTWARE\...", the identity the failure knobs use
    std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name: the enumeration order
    std::map<std::u16string, Value> values;                  // by folded name
    bool deleted = false;
};

struct Handle {
    std::shared_ptr<Key> key;
    DWORD access = 0;
};

struct Registry {
    std::mutex lock;
    bool seeded = false;
    std::shared_ptr<Key> hkcu;
    std::shared_ptr<Key> hklm;
    std::map<std::uintptr_t, Handle> handles;
    std::uintptr_t next_handle = 0x1000;
    std::map<std::u16string, LSTATUS> fail_open;
    std::map<std::pair<std::u16string, DWORD>, LSTATUS> fail_enum;
    std::map<std::u16string, LSTATUS> fail_write;
};

// The process's one registry (not yet seeded on first use).
Registry& registry();

// Windows compares registry names without regard to case; ASCII folding covers every name the
// host and its tests use.
std::u16string fold(std::u16string_view name);
std::vector<std::u16string> split_path(std::u16string_view path);
// Walks `path` below `from`; creates missing keys when `create` is set. Null when a key is
// missing (or `from` is deleted).
std::shared_ptr<Key> walk(std::shared_ptr<Key> from, std::u16string_view path, bool create, bool* created = nullptr);
// The key of a predefined root; null for any other handle.
std::shared_ptr<Key> root_of(Registry& r, HKEY root);

// Value data as Windows stores it: UTF-16LE text with its terminating zero, little-endian numbers.
std::vector<BYTE> utf16_bytes(std::u16string const& text);
std::vector<BYTE> dword_bytes(DWORD v);
std::vector<BYTE> qword_bytes(ULONGLONG v);

// Under the lock: drops every key and handle and every knob, leaving the empty roots.
void clear_locked(Registry& r);
// Under the lock: sets a value, creating the keys on the way (UTF-8 path with "\" between names).
void set_locked(Registry& r, HKEY root, std::string_view path, std::string_view name, DWORD type,
                std::vector<BYTE> data);

// Under the lock: clears the registry and seeds the default machine (seeded_machine.cpp).
void seed_locked(Registry& r);
// Under the lock: the registry, seeded on first use.
Registry& seeded();

}  // namespace win::sim::detail
