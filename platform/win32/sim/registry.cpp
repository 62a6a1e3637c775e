// The simulated registry: an in-memory tree of keys with typed values behind the advapi32 calls
// of registry.h. Handles are table entries that hold their key alive; a deleted key leaves its
// handles stale (ERROR_KEY_DELETED), as on Windows.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/text.h"
#include "platform/win32/registry.h"
#include "platform/win32/sim/registry_sim.h"

namespace win {
namespace {

// Keeps keys and values as a tree of shared pointers under two roots and answers both the Reg*
// calls and the sim controls from it. The usual call takes the lock, seeds the tree if nothing has
// filled it yet, turns its HKEY into a key through resolve, then reads or changes that key's maps.
// Helpers that take a Registry& expect the caller to hold the lock, which is not recursive. Writes
// through the Reg* calls pass writable_key and change_values, which apply the failure knobs and
// save the Run key; the sim setters go straight to the tree.
constexpr LSTATUS ERROR_WRITE_FAULT_CODE = 29;
constexpr LSTATUS ERROR_KEY_DELETED_CODE = 1018;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Windows compares registry names without regard to case; ASCII folding covers every name the
// host and its tests use.
std::u16string fold(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) {
        // Folding goes to upper case, and this also fixes the map order: "_" (0x5F) sorts after
        // "Z" (0x5A), so "A_" enumerates after "AB". Folding to lower case would swap them.
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return out;
}

struct Value {
    // Spelled as in the latest write, while the map holding the value is keyed by the folded form.
    // save_run_key writes this spelling to the file.
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// One node of the tree, owned by its parent's map and by the handles open on it, so a key removed
// from the tree lives on until its last handle is closed. There is no link back to the parent;
// folded_path is what tells a key where it sits.
struct Key {
    // Spelled as when the key was first created; opening it later in another case does not change
    // it. RegEnumKeyExW reports this form.
    std::u16string name;
    std::u16string folded_path;  // "HKCU\SOFTWARE\...", the identity the failure knobs use
    std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name: the enumeration order
    std::map<std::u16string, Value> values;                  // by folded name
    // Set when the key leaves the tree while handles may still point at it. It is never reset:
    // creating the same path again makes a new Key, so old handles stay stale.
    bool deleted = false;
};

struct Handle {
    std::shared_ptr<Key> key;
    // The rights asked for at opening, stored unchanged and checked by key_with_access on each
    // value or enumeration call.
    DWORD access = 0;
};

// The whole state of the simulation. The lock guards every other member, including the failure
// knobs, which are keyed by folded path rather than by Key so that they can name a key that does
// not exist yet.
struct Registry {
    std::mutex lock;
    // True once the tree has been filled or deliberately emptied. The roots are null before that,
    // so calls that reach into the tree go through seeded() first.
    bool seeded = false;
    std::shared_ptr<Key> hkcu;
    std::shared_ptr<Key> hklm;
    std::map<std::uintptr_t, Handle> handles;
    // Counts up by 4 and is not reset by clear_locked, so a number from before a reset cannot come
    // to mean a newer handle.
    std::uintptr_t next_handle = 0x1000;
    std::map<std::u16string, LSTATUS> fail_open;
    std::map<std::pair<std::u16string, DWORD>, LSTATUS> fail_enum;
    std::map<std::u16string, LSTATUS> fail_write;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::shared_ptr<Key> make_root(std::u16string name) {
    auto k = std::make_shared<Key>();
    k->name = name;
    // The folded root name starts the folded_path of everything below it, so it has to match the
    // prefixes used by knob_path and run_key_folded.
    k->folded_path = fold(name);
    return k;
}

// Splits at backslashes and drops empty parts, so leading, doubled and trailing separators do not
// matter: "\A\\B\" gives A and B. An empty path gives no parts, which makes walk return its
// starting key.
std::vector<std::u16string> split_path(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    // The bound is inclusive because start may equal the size after a trailing separator; find
    // then returns npos and the empty part is dropped. For "A\B" start goes 0, 2, 4, and 4 > 3
    // ends the loop.
    while (start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::u16string child_path(Key const& parent, std::u16string_view name) {
    return parent.folded_path + u"\\" + fold(name);
}

std::u16string const& run_key_folded() {
    // Built once and compared with Key::folded_path, so it must be folded in the same way and
    // start with the same root name as make_root gives.
    static std::u16string const p = fold(u"HKCU\\" + base::to_utf16(sim::run_key_path));
    return p;
}

// Walks `path` below `from`; creates missing keys when `create` is set. Null when a key is
// missing (or `from` is deleted).
std::shared_ptr<Key> walk(std::shared_ptr<Key> from, std::u16string_view path, bool create, bool* created = nullptr) {
    if (created) *created = false;
    // Only the starting key needs the deleted check, since a deleted key is no longer in any live
    // parent's map.
    if (!from || from->deleted) return nullptr;
    auto key = std::move(from);
    for (auto const& part : split_path(path)) {
        auto f = fold(part);
        auto it = key->subkeys.find(f);
        if (it == key->subkeys.end()) {
            if (!create) return nullptr;
            auto child = std::make_shared<Key>();
            child->name = part;
            child->folded_path = child_path(*key, part);
            it = key->subkeys.emplace(f, std::move(child)).first;
            // Set if any key on the way was missing, not just the last one. Creating A\B\C where
            // only A exists reports true, and B and C are both new.
            if (created) *created = true;
        }
        key = it->second;
    }
    return key;
}

std::shared_ptr<Key> root_of(Registry& r, HKEY root) {
    if (root == HKEY_CURRENT_USER) return r.hkcu;
    if (root == HKEY_LOCAL_MACHINE) return r.hklm;
    return nullptr;
}

// Lays the text out as little-endian UTF-16 plus one terminating zero, whatever the host's byte
// order. "23H2" becomes 4 * 2 + 2 = 10 bytes.
std::vector<BYTE> utf16_bytes(std::u16string const& text) {
    std::vector<BYTE> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::string hex(std::vector<BYTE> const& data) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        // High nibble first, so byte 0x4F becomes "4f"; unhex reads pairs in the same order.
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Inverse of hex, but accepts upper case too. Odd length or a character that is not a hex digit
// rejects the whole text, so a value is never loaded in part; an empty text is valid and gives no
// bytes.
std::optional<std::vector<BYTE>> unhex(std::string const& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<BYTE> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The shift binds tighter than the "|": "4f" gives 4 * 16 + 15 = 79.
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return out;
}

char const* persist_file() {
    char const* p = std::getenv("FINWHIRL_SIM_REGISTRY");
    // The variable is read on each call, so a change to it takes effect at the next load or save.
    // Set but empty counts as unset, which turns persistence off.
    return (p && *p) ? p : nullptr;
}

// Loads the persisted Run key's values; a missing or unreadable file leaves the key empty.
void load_run_key(Key& run) {
    char const* file = persist_file();
    if (!file) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
    // which the next check catches.
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") || !doc["values"].is_array()) return;
    for (auto const& v : doc["values"]) {
        // Each contains() test must stay ahead of its lookup, because indexing a const JSON object
        // with a missing key is undefined. A bad entry is skipped by itself and the others still
        // load.
        if (!v.is_object() || !v.contains("name") || !v["name"].is_string() || !v.contains("type") ||
            !v["type"].is_number_unsigned() || !v.contains("data") || !v["data"].is_string())
            continue;
        auto data = unhex(v["data"].get<std::string>());
        if (!data) continue;
        auto name = base::to_utf16(v["name"].get<std::string>());
        // Two entries whose names differ only in case share one folded key, and the later one
        // wins.
        run.values[fold(name)] = Value{name, v["type"].get<DWORD>(), std::move(*data)};
    }
}

// Writes the Run key's values to the persistence file (owner-only, replaced by rename so a
// crash never leaves a torn file). Returns ERROR_SUCCESS or a write error.
LSTATUS save_run_key(std::map<std::u16string, Value> const& values) {
    char const* file = persist_file();
    // Without a file to write to, the save counts as done and the Run key lives in memory only.
    if (!file) return ERROR_SUCCESS;
    nlohmann::json doc{{"values", nlohmann::json::array()}};
    for (auto const& [folded, v] : values) {
        doc["values"].push_back({{"name", base::to_utf8(v.name)}, {"type", v.type}, {"data", hex(v.data)}});
    }
    std::string const text = doc.dump(2);
    // The temporary file sits beside the real one, since rename replaces a file in one step only
    // within a single file system.
    std::string const tmp = std::string(file) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return errno == EACCES ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED) : ERROR_WRITE_FAULT_CODE;
    ::chmod(tmp.c_str(), 0600);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that it runs even after a short write. Its result
    // counts as well, because buffered data may fail to reach the file only at this point.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file) != 0) {
        std::remove(tmp.c_str());
        return ERROR_WRITE_FAULT_CODE;
    }
    return ERROR_SUCCESS;
}

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The expected form is "model name", a tab, a colon and the text. The part after the colon
        // is taken from its first character that is not a space or tab.
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                auto value = line.substr(colon + 1);
                auto first = value.find_first_not_of(" \t");
                if (first != std::string::npos) return value.substr(first);
            }
        }
    }
    // Also reached when the file cannot be opened, as getline then fails at once. Callers thus
    // always have a name to store.
    return "Simulated Processor";
}

// Empties the registry and gives it fresh roots. Because the handle table is emptied too, an old
// handle gives ERROR_INVALID_HANDLE afterwards, whereas one whose key went through
// registry_delete_key gives ERROR_KEY_DELETED_CODE.
void clear_locked(Registry& r) {
    for (auto& [h, handle] : r.handles) handle.key->deleted = true;
    r.handles.clear();
    r.hkcu = make_root(u"HKCU");
    r.hklm = make_root(u"HKLM");
    r.fail_open.clear();
    r.fail_enum.clear();
    r.fail_write.clear();
    // Set here and not only in seed_locked, so that the next call after registry_clear does not
    // fill the emptied registry with the default machine.
    r.seeded = true;
}

// Stores a value directly, creating the path on the way. It checks no access rights and no failure
// knobs and does not save the Run key; those belong to the Reg* write calls. A root other than the
// two known ones is ignored.
void set_locked(Registry& r, HKEY root, std::string_view path, std::string_view name, DWORD type,
                std::vector<BYTE> data) {
    auto key = walk(root_of(r, root), base::to_utf16(path), true);
    if (!key) return;
    auto n = base::to_utf16(name);
    key->values[fold(n)] = Value{n, type, std::move(data)};
}

std::vector<BYTE> dword_bytes(DWORD v) {
    // Least significant byte first, as REG_DWORD data is laid out: 4602 is 0x11FA and becomes FA
    // 11 00 00.
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

std::vector<BYTE> qword_bytes(ULONGLONG v) {
    std::vector<BYTE> out;
    // The same order over eight bytes: 8ull << 30 is 0x200000000, so only the fifth byte is set,
    // to 02.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    return out;
}

// Builds the default machine from nothing. The clear must come first, because it creates the roots
// that the writes below walk from.
void seed_locked(Registry& r) {
    clear_locked(r);
    constexpr std::string_view version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // Windows 11 still names itself "Windows 10 ..." in ProductName; the build tells them apart.
    set_locked(r, HKEY_LOCAL_MACHINE, version, "ProductName", REG_SZ, utf16_bytes(u"Windows 10 Pro"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "EditionID", REG_SZ, utf16_bytes(u"Professional"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "DisplayVersion", REG_SZ, utf16_bytes(u"23H2"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentBuild", REG_SZ, utf16_bytes(u"22631"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentBuildNumber", REG_SZ, utf16_bytes(u"22631"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentMajorVersionNumber", REG_DWORD, dword_bytes(10));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentMinorVersionNumber", REG_DWORD, dword_bytes(0));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "UBR", REG_DWORD, dword_bytes(4602));

    constexpr std::string_view display =
        "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
    // The adapter is a numbered sub-key of the class key, so a reader finds it by enumerating the
    // class key.
    std::string const adapter = std::string(display) + "\\0000";
    set_locked(r, HKEY_LOCAL_MACHINE, adapter, "DriverDesc", REG_SZ, utf16_bytes(u"Simulated Display Adapter"));
    set_locked(r, HKEY_LOCAL_MACHINE, adapter, "HardwareInformation.qwMemorySize", REG_QWORD,
               qword_bytes(8ull << 30));
    // Gives the class key a second sub-key that is not an adapter. In folded order "0000" comes at
    // index 0 and "Properties" at index 1, so enumerating code meets both.
    walk(r.hklm, base::to_utf16(std::string(display) + "\\Properties"), true);
    set_locked(r, HKEY_LOCAL_MACHINE, display, "Class", REG_SZ, utf16_bytes(u"Display"));

    set_locked(r, HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
               REG_SZ, utf16_bytes(base::to_utf16(processor_name())));

    // The key is created even when nothing is persisted, so opening it works on a fresh machine.
    // Loading at this point means a reset reads back what the Run key last saved.
    auto run = walk(r.hkcu, base::to_utf16(sim::run_key_path), true);
    load_run_key(*run);
}

// Gives the registry with its tree in place. The caller must already hold the lock, as the flag is
// tested and the tree built without taking it.
Registry& seeded() {
    auto& r = registry();
    if (!r.seeded) seed_locked(r);
    return r;
}

// Resolves a handle or predefined root; sets `status` when it cannot.
std::shared_ptr<Key> resolve(Registry& r, HKEY hkey, DWORD* access, LSTATUS* status) {
    if (auto root = root_of(r, hkey)) {
        // Predefined roots have no table entry and so no stored rights; they pass every access
        // check.
        if (access) *access = KEY_ALL_ACCESS;
        return root;
    }
    auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(hkey));
    if (it == r.handles.end()) {
        *status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The entry of a deleted key stays in the table until it is closed, which is how a stale
    // handle is told from an unknown one.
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
    // Any shared bit is enough, so `needed` should be a single right, as the callers pass it. A
    // mask of two rights would pass with just one of them granted.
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
    // Checked after the access rights, so a handle opened without KEY_SET_VALUE gets
    // ERROR_ACCESS_DENIED even when a write knob is set for the key.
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
    if (key.folded_path == run_key_folded()) {
        auto values = key.values;
        change(values);
        if (auto saved = save_run_key(values); saved != ERROR_SUCCESS) return saved;
    }
    change(key.values);
    return ERROR_SUCCESS;
}

HKEY new_handle(Registry& r, std::shared_ptr<Key> key, DWORD access) {
    auto value = r.next_handle;
    r.next_handle += 4;
    // Each opening gets its own entry with its own rights, even for the same key: the first two
    // handles are 0x1000 and 0x1004. The entry's shared pointer is what keeps a deleted key alive.
    r.handles.emplace(value, Handle{std::move(key), access});
    return reinterpret_cast<HKEY>(value);
}

// A null name becomes an empty one, which stands for the key's default value, or for the key
// itself when it is a sub-key path.
std::u16string_view view(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Builds the same string that walk stores in folded_path: HKEY_CURRENT_USER with "Software\Foo\"
// gives "HKCU\SOFTWARE\FOO". The lookups compare whole strings, so the two must stay in step. The
// local `base` does not hide the namespace, since a name before "::" is looked up only among
// namespaces and types.
std::u16string knob_path(HKEY root, std::string_view path) {
    std::u16string base = root == HKEY_CURRENT_USER ? u"HKCU" : u"HKLM";
    auto parts = split_path(base::to_utf16(path));
    for (auto const& p : parts) base += u"\\" + p;
    return fold(base);
}

// Shared body of the open and create calls. `sub_key` is relative to `hkey`, which may be a root
// or an open handle; an empty one gives a second handle to the same key.
LSTATUS open_or_create(HKEY hkey, LPCWSTR sub_key, DWORD access, HKEY* result, bool create, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto from = resolve(r, hkey, nullptr, &status);
    if (!from) return status;
    std::u16string target = from->folded_path;
    // The full path is worked out before the tree is touched, so a create that is marked to fail
    // leaves no new keys behind. Only the exact target counts: a knob on A does not stop A\B from
    // opening.
    for (auto const& p : split_path(view(sub_key))) target += u"\\" + fold(p);
    if (auto f = r.fail_open.find(target); f != r.fail_open.end()) return f->second;
    bool created = false;
    auto key = walk(from, view(sub_key), create, &created);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // One flag covers the whole path, so the caller sees "created" when any part of it was new.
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

// Supports the usual two steps: a call without `data` reports the size, a second one fetches the
// bytes. Sizes are in bytes and include whatever terminator was stored, as nothing is added here.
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
    if (type) *type = v.type;
    auto const needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // Too small a buffer gets the needed size and nothing else: "23H2" with 8 bytes offered
    // returns ERROR_MORE_DATA and sets the size to 10. The type has been reported by then.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty value skips the copy because an empty vector's data() may be null, which memcpy
    // does not accept even for zero bytes.
    if (needed) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hkey, LPCWSTR name, DWORD, DWORD type, BYTE const* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = writable_key(r, hkey, &status);
    if (!key) return status;
    auto n = std::u16string(view(name));
    // The bytes are copied as given, with no terminator added and no check against the type. The
    // value is const so that the lambda copies it each time it runs, which for the Run key is
    // twice.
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
    // Decided before change_values, so deleting a value that does not exist never rewrites the Run
    // key's file.
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    // The name is copied instead of keeping the iterator, because the erase may run on a second
    // map as well, and because a reference to it->first would die with the erased element.
    auto const folded = it->first;
    return change_values(*key, [&](std::map<std::u16string, Value>& values) { values.erase(folded); });
}

// Returns the sub-key at a position in folded order. Positions shift when a key is added or
// removed, so a caller deleting while it enumerates must not simply count upwards.
LSTATUS RegEnumKeyExW(HKEY hkey, DWORD index, LPWSTR name, DWORD* name_size, DWORD*, LPWSTR cls, DWORD* cls_size,
                      FILETIME* last_write) {
    if (!name || !name_size) return ERROR_INVALID_PARAMETER;
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    LSTATUS status = ERROR_SUCCESS;
    auto key = key_with_access(r, hkey, KEY_ENUMERATE_SUB_KEYS, &status);
    if (!key) return status;
    // Comes before the range check, so a knob can also replace the ERROR_NO_MORE_ITEMS at the end
    // of the list.
    if (auto f = r.fail_enum.find({key->folded_path, index}); f != r.fail_enum.end()) return f->second;
    if (index >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(key->subkeys.begin(), index);
    auto const& sub = it->second->name;
    // On input the size counts characters with room for the terminator, on output it leaves the
    // terminator out: "0000" needs 5 and reports 4. When the buffer is too small the size is left
    // as it was.
    if (sub.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::copy(sub.begin(), sub.end(), name);
    name[sub.size()] = 0;
    *name_size = static_cast<DWORD>(sub.size());
    // Keys store no class and no write time, so both are reported as empty.
    if (cls && cls_size && *cls_size) cls[0] = 0;
    if (cls_size) *cls_size = 0;
    if (last_write) *last_write = FILETIME{};
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hkey) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    if (root_of(r, hkey)) return ERROR_SUCCESS;
    // Looks only at the table, so a stale handle closes normally, and closing the same handle
    // twice gives ERROR_INVALID_HANDLE. Removing the entry may free a key that was already
    // deleted.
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
    // Adds the extra zero that ends the list, after the one that ends the last item. Items "a" and
    // "b" joined by a zero make 3 characters, so 6 + 2 + 2 = 10 bytes.
    if (type == REG_MULTI_SZ) {
        data.push_back(0);
        data.push_back(0);
    }
    // Takes the lock itself, so none may be held here.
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
    // An empty path names the root, which cannot be deleted.
    if (parts.empty()) return;
    auto leaf = parts.back();
    parts.pop_back();
    std::u16string parent_path;
    // The trailing backslash this leaves is dropped again by split_path; with no parents the path
    // is empty and walk returns the root.
    for (auto const& p : parts) parent_path += p + u"\\";
    auto parent = walk(root_of(r, root), parent_path, false);
    if (!parent) return;
    auto it = parent->subkeys.find(fold(leaf));
    if (it == parent->subkeys.end()) return;
    // Marks the whole sub-tree deleted so handles into it go stale.
    std::vector<std::shared_ptr<Key>> stack{it->second};
    while (!stack.empty()) {
        auto k = stack.back();
        stack.pop_back();
        k->deleted = true;
        // Descendants are marked too because handles may be open on them directly, and unlinking
        // the top key does not tell them.
        for (auto& [n, child] : k->subkeys) stack.push_back(child);
    }
    parent->subkeys.erase(it);
}

std::optional<RegistryValue> registry_get_value(HKEY root, std::string_view path, std::string_view name) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    seeded();
    auto key = walk(root_of(r, root), base::to_utf16(path), false);
    if (!key) return std::nullopt;
    auto it = key->values.find(fold(base::to_utf16(name)));
    if (it == key->values.end()) return std::nullopt;
    // Returns a copy, so the result stays valid after the lock is released.
    return RegistryValue{it->second.type, it->second.data};
}

void registry_fail_open(HKEY root, std::string_view path, LSTATUS code) {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    // Seeding has to happen before the knob is stored: the first use of the registry clears all
    // knobs, which would otherwise drop this one at the next call. The same holds for the two
    // functions below.
    seeded();
    r.fail_open[knob_path(root, path)] = code;
}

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

void registry_clear_failures() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    r.fail_open.clear();
    r.fail_enum.clear();
    r.fail_write.clear();
}

std::size_t registry_open_handles() {
    auto& r = registry();
    std::lock_guard lk(r.lock);
    // Stale handles count until they are closed, so deleting a key does not hide a missing
    // RegCloseKey.
    return r.handles.size();
}

}  // namespace sim
}  // namespace win
