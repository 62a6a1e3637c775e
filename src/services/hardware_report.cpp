#include "src/services/hardware_report.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/registry.h"
#include "src/common/directories.h"

namespace services {
namespace {

// The Windows setup class for display adapters; each adapter has a numbered subkey below it, such
// as 0000 or 0001.
constexpr char16_t display_class_key[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// Only processor 0 is read; its name stands for the whole machine.
constexpr char16_t processor_key[] = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// Counted in characters, not bytes, because RegEnumKeyExW takes its buffer size that way.
constexpr win::DWORD subkey_name_chars = 2048;

// Reads a value in two steps, first its size and then its bytes. On success the vector has exactly
// the stored length and `type` says how to read it; on nullopt `type` must not be relied on.
std::optional<std::vector<win::BYTE>> query_raw(win::HKEY key, win::LPCWSTR name, win::DWORD& type) {
    win::DWORD size = 0;
    if (win::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS) return std::nullopt;
    std::vector<win::BYTE> data(size);
    // The value may grow between the two calls; one retry with the new size is enough in practice.
    for (int tries = 0; tries < 2; ++tries) {
        // After ERROR_MORE_DATA `size` holds the length now needed, so the second pass enlarges
        // the buffer to it.
        data.resize(size);
        auto rc = win::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        if (rc == win::ERROR_SUCCESS) {
            // The value may also have shrunk since it was measured; `size` is now the number of
            // bytes really written.
            data.resize(size);
            return data;
        }
        if (rc != win::ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

// Tells adapter subkeys from others under the class key: "0001" passes, "Properties" does not.
bool is_four_digits(std::u16string_view name) {
    if (name.size() != 4) return false;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

std::string trim(std::string s) {
    constexpr char const* blanks = " \t\r\n\f\v";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

std::string cpu_name() {
    win::RegKeyGuard key;
    if (win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, processor_key, 0, win::KEY_READ, &key.handle) != win::ERROR_SUCCESS)
        return {};
    return trim(registry_text(key.handle, u"ProcessorNameString").value_or(std::string()));
}

std::uint32_t physical_cores() {
    win::DWORD length = 0;
    // Called without a buffer only to learn the length; this call is expected to fail, so its
    // result is ignored and `length` is tested instead.
    win::GetLogicalProcessorInformationEx(win::RelationProcessorCore, nullptr, &length);
    if (length == 0) return 0;
    // Rounded up to whole 8-byte units: the records hold 64-bit fields.
    std::vector<std::uint64_t> buffer((length + 7) / 8);
    // The capacity after rounding: a length of 50 gives 7 units, so 56 bytes are offered.
    win::DWORD size = static_cast<win::DWORD>(buffer.size() * 8);
    if (!win::GetLogicalProcessorInformationEx(win::RelationProcessorCore, reinterpret_cast<win::BYTE*>(buffer.data()),
                                               &size))
        return 0;
    auto const* bytes = reinterpret_cast<win::BYTE const*>(buffer.data());
    // `size` now tells how many bytes were filled; the minimum keeps the span inside the buffer.
    return count_core_records({bytes, std::min<std::size_t>(size, buffer.size() * 8)});
}

// A flag counts when its metadata can be read: a file or a directory of that name.
bool flag_present(std::filesystem::path const& p) {
    std::error_code ec;
    auto const st = std::filesystem::status(p, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

std::string performance_mode() {
    auto const dir = common::product_dir();
    if (flag_present(dir / "perf_high.flag")) return "high";
    if (flag_present(dir / "perf_low.flag")) return "low";
    return {};
}

}  // namespace

std::optional<std::string> registry_text(win::HKEY key, win::LPCWSTR name) {
    win::DWORD type = 0;
    auto data = query_raw(key, name, type);
    if (!data) return std::nullopt;
    if (type != win::REG_SZ && type != win::REG_EXPAND_SZ && type != win::REG_MULTI_SZ) return std::nullopt;
    // An odd last byte is dropped: 7 bytes give 3 characters.
    std::u16string text(data->size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Registry text is little-endian, low byte first: 0x41 0x00 becomes 'A'.
        text[i] = static_cast<char16_t>((*data)[2 * i] | ((*data)[2 * i + 1] << 8));
    }
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    // The closing zeros are already gone, so those left are separators: "a", 0, "b", 0, 0 becomes
    // "a", line feed, "b".
    if (type == win::REG_MULTI_SZ) {
        for (auto& c : text) {
            if (c == u'\0') c = u'\n';
        }
    }
    return base::to_utf8(text);
}

std::uint32_t count_core_records(std::span<win::BYTE const> records) {
    std::uint32_t count = 0;
    std::size_t at = 0;
    // `at` never passes the end, because a record must fit before it is added, so the subtraction
    // cannot wrap. Eight bytes are enough to read the size field.
    while (records.size() - at >= 8) {
        std::uint32_t size = 0;
        std::memcpy(&size, records.data() + at + 4, 4);
        // A size of 0 would otherwise keep the walk at the same place forever.
        if (size < 8) break;
        if (size > records.size() - at) break;
        ++count;
        at += size;
    }
    return count;
}

DisplayAdapters display_adapters() {
    win::RegKeyGuard display_class;
    if (win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, display_class_key, 0, win::KEY_READ, &display_class.handle) !=
        win::ERROR_SUCCESS)
        return {"(显示类注册表不可读)", 0};
    win::HKEY const cls = display_class.handle;
    std::string list;
    std::uint64_t max_bytes = 0;
    bool any = false;
    std::vector<win::WCHAR> name(subkey_name_chars);
    for (win::DWORD index = 0;; ++index) {
        win::DWORD name_size = subkey_name_chars;
        auto rc = win::RegEnumKeyExW(cls, index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr);
        if (rc == win::ERROR_NO_MORE_ITEMS) break;
        if (rc != win::ERROR_SUCCESS) continue;
        std::u16string_view sub(name.data(), name_size);
        if (!is_four_digits(sub)) continue;
        win::RegKeyGuard adapter_key;
        std::u16string sub_name(sub);
        if (win::RegOpenKeyExW(cls, sub_name.c_str(), 0, win::KEY_READ, &adapter_key.handle) != win::ERROR_SUCCESS)
            continue;
        win::HKEY const adapter = adapter_key.handle;
        auto desc = registry_text(adapter, u"DriverDesc").value_or(std::string());
        std::uint64_t bytes = 0;
        win::DWORD type = 0;
        if (auto mem = query_raw(adapter, u"HardwareInformation.qwMemorySize", type);
            mem && type == win::REG_QWORD && mem->size() == 8) {
            std::memcpy(&bytes, mem->data(), 8);
        }
        max_bytes = std::max(max_bytes, bytes);
        if (bytes == 0 && desc.empty()) continue;
        if (any) list += " | ";
        list += desc + "(" + std::to_string(bytes >> 20) + "MB)";
        any = true;
    }
    if (!any) return {"(未枚举到显示适配器)", 0};
    return {list, max_bytes};
}

HardwareReport hardware_report() {
    auto adapters = display_adapters();
    HardwareReport r;
    r.list = std::move(adapters.list);
    // Bytes to whole mebibytes, rounded down: 8589934592 becomes 8192.
    r.max_dedicated_mb = adapters.max_memory_bytes >> 20;
    r.cpu_name = cpu_name();
    win::SYSTEM_INFO info;
    win::GetSystemInfo(&info);
    r.logical_cores = info.dwNumberOfProcessors;
    r.physical_cores = physical_cores();
    r.mode = performance_mode();
    return r;
}

// ordered_json keeps insertion order, so the order of these assignments is the order the page
// sees.
nlohmann::ordered_json to_json(HardwareReport const& r) {
    nlohmann::ordered_json j;
    j["list"] = r.list;
    j["max_dedicated_mb"] = r.max_dedicated_mb;
    j["mode"] = r.mode;
    j["cpu_name"] = r.cpu_name;
    j["physical_cores"] = r.physical_cores;
    j["logical_cores"] = r.logical_cores;
    return j;
}

void cmd_gpu_info(webview::CommandCall& call) {
    call.responder.resolve(webview::Json(to_json(hardware_report())));
}

}  // namespace services
