#include "platform/webview/page_message.h"

#include <charconv>

namespace webview {
namespace {

// The page object writes the id first ({"id":N,...}), so a message that cannot be parsed can
// still be answered.
std::optional<std::int64_t> leading_id(std::string_view text) {
    constexpr std::string_view prefix = "{\"id\":";
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end == text.data() + text.size() || (*end != ',' && *end != '}')) return std::nullopt;
    return id;
}

}  // namespace

PageMessageRead read_page_message(std::string_view text) {
    PageMessageRead read;
    bool too_deep = false;
    // Values below the limit are discarded as they are parsed, so nothing deep is ever built.
    Json::parser_callback_t const limit = [&](int depth, Json::parse_event_t event, Json&) {
        bool const opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= page_message_max_depth) too_deep = true;
        return !too_deep;
    };
    Json message = Json::parse(text.begin(), text.end(), limit, false);
    if (too_deep || message.is_discarded() || !message.is_object()) {
        read.id = leading_id(text);
        read.error = too_deep ? "the message is nested too deeply" : "the message cannot be read";
        return read;
    }
    if (auto id = message.find("id"); id != message.end()) {
        if (!id->is_number_integer() ||
            (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            read.error = "the message id is not an integer";
            return read;
        }
        read.id = id->get<std::int64_t>();
    }
    read.message = std::move(message);
    return read;
}

}  // namespace webview
