// RegisterWindowMessageW over the simulated desktop: one number per name for the life of the
// process, as the system's atom table gives it for a session.

#include <map>
#include <mutex>
#include <string>

#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/wide_text.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// Registered messages live in 0xC000..0xFFFF.
constexpr UINT first_registered = 0xC000;
constexpr UINT last_registered = 0xFFFF;

struct MessageNames {
    std::mutex lock;
    std::map<std::u16string, UINT> by_name;  // by the name folded to lower case: names ignore case
    UINT next = first_registered;
};

MessageNames& names() {
    static auto* n = new MessageNames;
    return *n;
}

Result<UINT> register_message(LPCWSTR name) {
    auto text = view(name);
    if (text.empty()) return win32_error(ERROR_INVALID_PARAMETER);
    auto& n = names();
    std::lock_guard g(n.lock);
    auto key = ascii_lower(text);
    if (auto it = n.by_name.find(key); it != n.by_name.end()) return it->second;
    if (n.next > last_registered) return win32_error(ERROR_NOT_ENOUGH_MEMORY);
    return n.by_name[key] = n.next++;
}

}  // namespace
}  // namespace win::sim::detail

namespace win {

UINT RegisterWindowMessageW(LPCWSTR name) { return sim::detail::win32_value(sim::detail::register_message(name)); }

}  // namespace win
