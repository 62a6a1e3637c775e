// The persisted Run key of the simulated registry.

#include "platform/win32/sim/run_key_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/text.h"
#include "platform/win32/sim/registry_sim.h"

namespace win::sim::detail {
namespace {

// Carries the Run key's values between memory and the JSON file named by an environment variable,
// with each value's bytes written as hex text. load_run_key adds the file's entries to the key it
// is given, and save_run_key rewrites the whole file from the map it is given. With the variable
// unset or empty, loading does nothing and saving reports success.
char const* persist_file() {
    char const* p = std::getenv("FINWHIRL_SIM_REGISTRY");
    return (p && *p) ? p : nullptr;
}

std::string hex(std::vector<BYTE> const& data) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// An odd length or a non-hex character rejects the whole text. Empty text is valid and gives a
// value without data; "4f" and "4F" both give 0x4F.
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
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return out;
}

}  // namespace

std::u16string const& run_key_folded() {
    // The "HKCU\" prefix matches the name that clear_locked gives the root, from which child_path
    // builds folded_path.
    static std::u16string const p = fold(u"HKCU\\" + base::to_utf16(sim::run_key_path));
    return p;
}

void load_run_key(Key& run) {
    char const* file = persist_file();
    if (!file) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    // The false argument turns exceptions off; malformed text comes back as a discarded value,
    // tested next.
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") || !doc["values"].is_array()) return;
    for (auto const& v : doc["values"]) {
        // A badly formed entry is skipped alone, and the others still load.
        if (!v.is_object() || !v.contains("name") || !v["name"].is_string() || !v.contains("type") ||
            !v["type"].is_number_unsigned() || !v.contains("data") || !v["data"].is_string())
            continue;
        auto data = unhex(v["data"].get<std::string>());
        if (!data) continue;
        auto name = base::to_utf16(v["name"].get<std::string>());
        // Names that differ only in ASCII case share one slot, so the later entry wins.
        run.values[fold(name)] = Value{name, v["type"].get<DWORD>(), std::move(*data)};
    }
}

LSTATUS save_run_key(std::map<std::u16string, Value> const& values) {
    char const* file = persist_file();
    if (!file) return ERROR_SUCCESS;
    nlohmann::json doc{{"values", nlohmann::json::array()}};
    for (auto const& [folded, v] : values) {
        doc["values"].push_back({{"name", base::to_utf8(v.name)}, {"type", v.type}, {"data", hex(v.data)}});
    }
    std::string const text = doc.dump(2);
    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string const tmp = std::string(file) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return errno == EACCES ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED) : ERROR_WRITE_FAULT_CODE;
    ::chmod(tmp.c_str(), 0600);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may fail to reach the file only at closing, so that result counts too. fclose
    // stands first so that a short write cannot skip it.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file) != 0) {
        // The previous file is still in place here; only the partial copy goes.
        std::remove(tmp.c_str());
        return ERROR_WRITE_FAULT_CODE;
    }
    return ERROR_SUCCESS;
}

}  // namespace win::sim::detail
