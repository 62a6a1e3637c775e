// The simulated registry's key tree.

#include "platform/win32/sim/registry_keys.h"

#include "platform/base/text.h"

namespace win::sim::detail {
namespace {

// Builds and searches the in-memory key tree under the two roots. A path is split at backslashes
// and each part is folded before the lookup, so the maps are indexed by folded names while
// Key::name keeps the spelling that created the key. root_of and walk lead to a key, and
// set_locked joins them to store a value. Nothing here takes Registry::lock, so the caller must
// hold it while it uses the tree.
std::shared_ptr<Key> make_root(std::u16string name) {
    auto k = std::make_shared<Key>();
    k->name = name;
    k->folded_path = fold(name);
    return k;
}

std::u16string child_path(Key const& parent, std::u16string_view name) {
    return parent.folded_path + u"\\" + fold(name);
}

}  // namespace

Registry& registry() {
    static Registry r;
    return r;
}

// Only a to z change; accented letters that differ in case stay different names.
std::u16string fold(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return out;
}

std::vector<std::u16string> split_path(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    // Empty parts are dropped, so "\A\\B\" gives "A" and "B". An empty path gives no parts, which
    // makes walk return its starting key.
    while (start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::shared_ptr<Key> walk(std::shared_ptr<Key> from, std::u16string_view path, bool create, bool* created) {
    if (created) *created = false;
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
            // Once one part is missing, every later part is missing too, so true also means that
            // the returned key is new.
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

std::vector<BYTE> dword_bytes(DWORD v) {
    // Low byte first: 4602 is 0x11FA and becomes FA 11 00 00.
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

std::vector<BYTE> qword_bytes(ULONGLONG v) {
    std::vector<BYTE> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    return out;
}

void clear_locked(Registry& r) {
    // A shared_ptr held elsewhere can outlive the handle table, so the keys are marked before the
    // table is emptied; walk refuses a marked key.
    for (auto& [h, handle] : r.handles) handle.key->deleted = true;
    r.handles.clear();
    r.hkcu = make_root(u"HKCU");
    r.hklm = make_root(u"HKLM");
    r.fail_open.clear();
    r.fail_enum.clear();
    r.fail_write.clear();
    // Without this, the next seeded() call would fill a deliberately emptied registry with the
    // default machine.
    r.seeded = true;
}

void set_locked(Registry& r, HKEY root, std::string_view path, std::string_view name, DWORD type,
                std::vector<BYTE> data) {
    auto key = walk(root_of(r, root), base::to_utf16(path), true);
    // A root other than the two known ones has no key, so the value is dropped silently.
    if (!key) return;
    auto n = base::to_utf16(name);
    key->values[fold(n)] = Value{n, type, std::move(data)};
}

Registry& seeded() {
    auto& r = registry();
    if (!r.seeded) seed_locked(r);
    return r;
}

}  // namespace win::sim::detail
