// The simulated registry's advapi32 calls (registry.h) and its test controls (registry_sim.h)
// over the key tree. Handles are table entries that hold their key alive; a deleted key leaves
// its handles stale (ERROR_KEY_DELETED), as on Windows.

#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/win32/registry.h"
#include "platform/win32/sim/registry_keys.h"
#include "platform/win32/sim/registry_sim.h"
#include "platform/win32/sim/run_key_file.h"

namespace win {

using namespace win::sim::detail;

namespace {

constexpr LSTATUS ERROR_KEY_DELETED_CODE = 1018;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Resolves a handle or predefined root; sets `status` when it cannot.
std::shared_ptr<Key> resolve(Registry& r, HKEY hkey, DWORD* access, LSTATUS* status) {
    // Predefined roots are not in the handle table. They are matched first, count as opened with
    // full access and need no RegCloseKey.
    if (auto root = root_of(r, hkey)) {
        if (access) *access = KEY_ALL_ACCESS;
        return root;
    }
    auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(hkey));
    if (it == r.handles.end()) {
        *status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The handle's shared pointer keeps a deleted key in memory, so only this flag shows that it
    // is gone. The entry stays in the table until it is closed.
    if (it->second.key->deleted) {
        *status = ERROR_KEY_DELETED_CODE;
        return nullptr;
    }
    if (access) *access = it->second.access;
    return it->second.key;
}

// A value or enumeration call's key: the handle resolved and opened with `needed`; null with `status` set
// otherwise.
std::shared_ptr<Key> key_with_access(Registry& r, HKEY hkey, DWORD needed, LSTATUS* status) {
    DWORD access = 0;
    auto key = resolve(r, hkey, &access, status);
    if (!key) return nullptr;
    // One matching bit of `needed` is enough, so callers pass a single right. A handle opened with
    // KEY_QUERY_VALUE alone is refused here when KEY_SET_VALUE is needed.
    if (!(access & needed)) {
        *status = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return key;
}

// A key about to have a value set or deleted: opened for writing and not marked to fail writes.
std::shared_ptr<Key> writable_key(Registry& r, HKEY hkey, LSTATUS* status) {
    auto key = key_with_access(r, hkey, KEY_SET_VALUE, status);
    if (!key) return nullptr;
    // Looked up after the handle and its access have passed, so an invalid handle or a missing
    // right is reported ahead of the planned failure.
    if (auto f = r.fail_write.find(key->folded_path); f != r.fail_write.end()) {
        *status = f->second;
        return nullptr;
    }
    return key;
}

// Applies `change` to a key's values; the run key's new values reach its file first, and a failed save
// leaves the key as it was.
template <typename Change>
LSTATUS change_values(Key& key, Change change) {
    // For the run key, `change` runs twice: on a copy that is saved to the file, then on the live
    // values once the save has succeeded. It must therefore give the same result both times and
    // must not move out of what it captures.
    if (key.folded_path == run_key_folded()) {
        auto values = key.values;
        change(values);
        if (auto saved = save_run_key(values); saved != ERROR_SUCCESS) return saved;
    }
    change(key.values);
    return ERROR_SUCCESS;
}

// Stores the access as requested, for key_with_access to test on later calls. Numbers go up by 4
// and closed ones are not reused here, so a closed handle is not mistaken for a newer one.
HKEY new_handle(Registry& r, std::shared_ptr<Key> key, DWORD access) {
    auto value = r.next_handle;
    r.next_handle += 4;
    r.handles.emplace(value, Handle{std::move(key), access});
    return reinterpret_cast<HKEY>(value);
}

// A null name becomes an empty one, which in the registry means a key's default value.
std::u16string_view view(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Builds a path in the form of Key::folded_path, since the failure tables are searched by exact
// match. HKEY_CURRENT_USER with Software\Foo gives the folded form of HKCU\Software\Foo; any other
// root is taken as HKLM.
std::u16string knob_path(HKEY root, std::string_view path) {
    std::u16string base = root == HKEY_CURRENT_USER ? u"HKCU" : u"HKLM";
    auto parts = split_path(base::to_utf16(path));
    for (auto const& p : parts) base += u"\\" + p;
    return fold(base);
}

LSTATUS open_or_create(HKEY hkey, LPCWSTR sub_key, DWORD access, HKEY* result, bool create, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto from = resolve(r, hkey, nullptr, &status);
    if (!from) return status;
    // The full path is worked out before the tree is walked, so a planned failure also applies to
    // a key that does not exist, and a failing create adds nothing to the tree.
    std::u16string target = from->folded_path;
    for (auto const& p : split_path(view(sub_key))) target += u"\\" + fold(p);
    if (auto f = r.fail_open.find(target); f != r.fail_open.end()) return f->second;
    bool created = false;
    auto key = walk(from, view(sub_key), create, &created);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // Written on success only; after an error the caller's variable keeps its old value.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(r, std::move(key), access);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, DWORD access, HKEY* result) {
    return open_or_create(key, sub_key, access, result, false, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, DWORD access, void*, HKEY* result,
                        DWORD* disposition) {
    return open_or_create(key, sub_key, access, result, true, disposition);
}

// Supports the usual two calls: one with null data to learn the size, then one with a buffer of
// that size.
LSTATUS RegQueryValueExW(HKEY hkey, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = key_with_access(r, hkey, KEY_QUERY_VALUE, &status);
    if (!key) return status;
    auto it = key->values.find(fold(view(name)));
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    auto const& v = it->second;
    // Set before the size check, so the caller learns the type even when the answer is
    // ERROR_MORE_DATA.
    if (type) *type = v.type;
    auto const needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // A short buffer is left untouched and the size needed is reported: a 10-byte value read with
    // *size = 4 sets *size to 10.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty value has no bytes to copy and its data pointer may be null, which memcpy must not
    // be given.
    if (needed) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hkey, LPCWSTR name, DWORD, DWORD type, BYTE const* data, DWORD size) {
    // Null data is accepted with size 0 and stores an empty value.
    if (!data && size) return ERROR_INVALID_PARAMETER;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = writable_key(r, hkey, &status);
    if (!key) return status;
    auto n = std::u16string(view(name));
    // The value keeps the name as the caller spelled it, while the map uses the folded name.
    // Setting FOO after foo thus replaces the same entry and its spelling.
    Value const v{n, type, std::vector<BYTE>(data, data + size)};
    return change_values(*key, [&](std::map<std::u16string, Value>& values) { values[fold(n)] = v; });
}

LSTATUS RegDeleteValueW(HKEY hkey, LPCWSTR name) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = writable_key(r, hkey, &status);
    if (!key) return status;
    auto it = key->values.find(fold(view(name)));
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    // Copied out because the erase destroys the entry that `it` points to. The change also erases
    // by name rather than by iterator, as for the run key it first runs on a copy of the map,
    // where `it` would not be valid.
    auto const folded = it->first;
    return change_values(*key, [&](std::map<std::u16string, Value>& values) { values.erase(folded); });
}

LSTATUS RegEnumKeyExW(HKEY hkey, DWORD index, LPWSTR name, DWORD* name_size, DWORD*, LPWSTR cls, DWORD* cls_size,
                      FILETIME* last_write) {
    if (!name || !name_size) return ERROR_INVALID_PARAMETER;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = key_with_access(r, hkey, KEY_ENUMERATE_SUB_KEYS, &status);
    if (!key) return status;
    // Tested before the range check, so a failure can be planned for an index past the last
    // sub-key as well.
    if (auto f = r.fail_enum.find({key->folded_path, index}); f != r.fail_enum.end()) return f->second;
    if (index >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    // The index is a position in the current list. If sub-key 0 is deleted during an enumeration,
    // the former sub-key 2 becomes index 1, so a caller that deletes as it goes must allow for the
    // shift.
    auto it = std::next(key->subkeys.begin(), index);
    auto const& sub = it->second->name;
    // Sizes are in characters. The buffer needs room for the terminator, but the size returned
    // leaves it out: a name of 3 characters needs 4 and reports 3. When the buffer is too small,
    // *name_size is not changed.
    if (sub.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::copy(sub.begin(), sub.end(), name);
    name[sub.size()] = 0;
    *name_size = static_cast<DWORD>(sub.size());
    if (cls && cls_size && *cls_size) cls[0] = 0;
    if (cls_size) *cls_size = 0;
    if (last_write) *last_write = FILETIME{};
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hkey) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    if (root_of(r, hkey)) return ERROR_SUCCESS;
    // Erases without resolving, so a handle to a deleted key can still be closed. Closing the same
    // handle twice gives ERROR_INVALID_HANDLE.
    if (r.handles.erase(reinterpret_cast<std::uintptr_t>(hkey)) == 0) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

namespace sim {

void registry_reset() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seed_locked(r);
}

void registry_clear() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    clear_locked(r);
}

void registry_set_value(HKEY root, std::string_view path, std::string_view name, DWORD type, std::vector<BYTE> data) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    set_locked(r, root, path, name, type, std::move(data));
}

void registry_set_text(HKEY root, std::string_view path, std::string_view name, std::string_view text, DWORD type) {
    auto data = utf16_bytes(base::to_utf16(text));
    // A multi-string list ends with an extra null character, added here as the two zero bytes of
    // one UTF-16 unit.
    if (type == REG_MULTI_SZ) {
        data.push_back(0);
        data.push_back(0);
    }
    registry_set_value(root, path, name, type, std::move(data));
}

void registry_set_dword(HKEY root, std::string_view path, std::string_view name, DWORD value) {
    registry_set_value(root, path, name, REG_DWORD, dword_bytes(value));
}

void registry_set_qword(HKEY root, std::string_view path, std::string_view name, ULONGLONG value) {
    registry_set_value(root, path, name, REG_QWORD, qword_bytes(value));
}

void registry_create_key(HKEY root, std::string_view path) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    walk(root_of(r, root), base::to_utf16(path), true);
}

void registry_delete_key(HKEY root, std::string_view path) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    auto parts = split_path(base::to_utf16(path));
    // An empty path would mean the root itself, which is not deleted.
    if (parts.empty()) return;
    auto leaf = parts.back();
    parts.pop_back();
    std::u16string parent_path;
    for (auto const& p : parts) parent_path += p + u"\\";
    auto parent = walk(root_of(r, root), parent_path, false);
    if (!parent) return;
    auto it = parent->subkeys.find(fold(leaf));
    if (it == parent->subkeys.end()) return;
    // Marks the whole sub-tree deleted so handles into it go stale.
    std::vector<std::shared_ptr<Key>> stack{it->second};
    // Each key below needs its own mark, because an open handle may point at any depth and resolve
    // looks only at the key's own flag.
    while (!stack.empty()) {
        auto k = stack.back();
        stack.pop_back();
        k->deleted = true;
        for (auto& [n, child] : k->subkeys) stack.push_back(child);
    }
    // Only the top key is unlinked. The keys below go with it, except those an open handle still
    // holds.
    parent->subkeys.erase(it);
}

// The data is copied while the lock is held, so the result stays valid when the key changes later.
// A missing key and a missing value both give nullopt.
std::optional<RegistryValue> registry_get_value(HKEY root, std::string_view path, std::string_view name) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    auto key = walk(root_of(r, root), base::to_utf16(path), false);
    if (!key) return std::nullopt;
    auto it = key->values.find(fold(base::to_utf16(name)));
    if (it == key->values.end()) return std::nullopt;
    return RegistryValue{it->second.type, it->second.data};
}

void registry_fail_open(HKEY root, std::string_view path, LSTATUS code) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    r.fail_open[knob_path(root, path)] = code;
}

// Fails one position only: with index 2, positions 0 and 1 are still listed as usual and 2 returns
// `code`.
void registry_fail_enum(HKEY root, std::string_view path, DWORD index, LSTATUS code) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    r.fail_enum[{knob_path(root, path), index}] = code;
}

void registry_fail_write(HKEY root, std::string_view path, LSTATUS code) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    r.fail_write[knob_path(root, path)] = code;
}

// Drops the planned failures only; keys, values and open handles stay as they are.
void registry_clear_failures() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    r.fail_open.clear();
    r.fail_enum.clear();
    r.fail_write.clear();
}

// Each successful open or create adds one and RegCloseKey takes it away, so comparing the count
// before and after some work shows handles left open. Handles to deleted keys count until closed;
// predefined roots do not count.
std::size_t registry_open_handles() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    return r.handles.size();
}

}  // namespace sim
}  // namespace win
