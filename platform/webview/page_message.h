#pragma once
// Reading the text a page hands the binding. Any page of any origin can send any bytes, so the
// text is read before anything else looks at it: nesting is limited (a deeper value would
// overflow the stack of whoever copies or prints it), and an id must be an integer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/app.h"

namespace webview {

// Containers deep, the message object included; real commands need a handful.
inline constexpr int page_message_max_depth = 64;

struct PageMessageRead {
    std::optional<std::int64_t> id;  // the page's id, when it could be read; answer with it
    std::optional<Json> message;     // the message, when it is acceptable
    std::string error;               // why it is not (the text the page is answered with)
};

PageMessageRead read_page_message(std::string_view text);

}  // namespace webview
