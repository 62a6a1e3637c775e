// What both systems' guards share: the channel's name and the hand-over's bytes on it.

#include "platform/webview/single_instance.h"

#include <nlohmann/json.hpp>

#include "platform/base/process_arguments.h"

namespace webview {

namespace detail {

// Works byte by byte, so "my app" becomes "my_app" and a two-byte UTF-8 letter becomes two
// underscores.
std::string channel_name(std::string const& identifier) {
    std::string out;
    for (char c : identifier) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        out += ok ? c : '_';
    }
    return out.empty() ? std::string("app") : out;
}

std::string hand_over_bytes(HandOver const& h) {
    nlohmann::json msg = {{"args", h.args}, {"cwd", h.cwd}};
    // Arguments and paths may hold bytes that are not UTF-8; the replace handler substitutes them
    // where dump would otherwise throw.
    return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HandOver> parse_hand_over(std::string const& bytes) {
    // With exceptions off, malformed text yields a discarded value, which the next line refuses.
    auto j = nlohmann::json::parse(bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto args = j.find("args");
    auto cwd = j.find("cwd");
    if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string()) return std::nullopt;
    HandOver h;
    for (auto const& a : *args) {
        // One argument that is not a string refuses the whole message, so a partial list is not
        // passed on.
        if (!a.is_string()) return std::nullopt;
        h.args.push_back(a.get<std::string>());
    }
    h.cwd = cwd->get<std::string>();
    return h;
}

}  // namespace detail

HandOver current_process_hand_over() {
    HandOver h;
    auto args = base::process_arguments();
    // The first entry is the program itself; the check keeps begin() + 1 valid for an empty list.
    if (!args.empty()) h.args.assign(args.begin() + 1, args.end());
    std::error_code ec;
    h.cwd = std::filesystem::current_path(ec).string();
    return h;
}

}  // namespace webview
