#include "src/common/command_args.h"

#include <string_view>

namespace common {
namespace {

// The most of a string a rejection echoes: the page sent the value, so the text need only hint at it.
constexpr std::size_t echo_limit = 64;

// The string as JSON, cut after `echo_limit` bytes (at a character's start) and marked with "…"
// and its length: the whole value of a huge argument would make a rejection text as large.
std::string echo_string(std::string const& s) {
    using Json = webview::Json;
    auto quoted = [](std::string const& t) { return Json(t).dump(-1, ' ', false, Json::error_handler_t::replace); };
    if (s.size() <= echo_limit) return quoted(s);
    std::size_t cut = echo_limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return quoted(s.substr(0, cut)) + "\u2026 (" + std::to_string(s.size()) + " bytes)";
}

// How a JSON value is named in a type-mismatch reason: its kind and, for scalars, the value.
std::string describe(webview::Json const& v) {
    using Type = webview::Json::value_t;
    switch (v.type()) {
    case Type::null: return "null";
    case Type::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + v.dump() + "`";
    case Type::number_float: return "floating point `" + v.dump() + "`";
    case Type::string: return "string " + echo_string(v.get_ref<std::string const&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    default: return "value";
    }
}

void reject_invalid(webview::CommandCall& call, char const* key, std::string const& reason) {
    call.responder.reject("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
}

// The argument's value, or nullptr after rejecting the call for a missing key.
webview::Json const* find_arg(webview::CommandCall& call, char const* key) {
    if (call.args.is_object()) {
        auto it = call.args.find(key);
        if (it != call.args.end()) return &*it;
    }
    reject_invalid(call, key, "command " + call.name + " missing required key " + key);
    return nullptr;
}

void reject_type(webview::CommandCall& call, char const* key, webview::Json const& v, std::string_view expected) {
    reject_invalid(call, key, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

}  // namespace

std::optional<std::string> arg_text(webview::CommandCall& call, char const* key) {
    auto const* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        reject_type(call, key, *v, "a string");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<bool> arg_bool(webview::CommandCall& call, char const* key) {
    auto const* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        reject_type(call, key, *v, "a boolean");
        return std::nullopt;
    }
    return v->get<bool>();
}

// The JSON reader keeps a number written with a fraction or an exponent as floating point and
// a number with a minus sign as signed, so only an unsigned integer can be a u32.
std::optional<std::uint32_t> arg_u32(webview::CommandCall& call, char const* key) {
    auto const* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        auto n = v->get<std::int64_t>();
        if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
        reject_invalid(call, key, "invalid value: " + describe(*v) + ", expected u32");
        return std::nullopt;
    }
    if (!v->is_number_unsigned()) {
        reject_type(call, key, *v, "u32");
        return std::nullopt;
    }
    auto n = v->get<std::uint64_t>();
    if (n > 0xFFFFFFFFull) {
        reject_invalid(call, key, "invalid value: " + describe(*v) + ", expected u32");
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::optional<std::vector<std::string>> arg_text_list(webview::CommandCall& call, char const* key) {
    auto const* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) {
        reject_type(call, key, *v, "a sequence");
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(v->size());
    for (auto const& item : *v) {
        if (!item.is_string()) {
            reject_type(call, key, item, "a string");
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace common
