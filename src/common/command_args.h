#pragma once
// Reading a page command's arguments by key. The first argument that fails rejects the command
// with the framework's text "invalid args `{key}` for command `{name}`: {reason}".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/app.h"

namespace common {

// Each reader answers the value, or rejects `call` through its responder and answers nullopt.
std::optional<std::string> arg_text(webview::CommandCall& call, char const* key);
std::optional<bool> arg_bool(webview::CommandCall& call, char const* key);
std::optional<std::uint32_t> arg_u32(webview::CommandCall& call, char const* key);
std::optional<std::vector<std::string>> arg_text_list(webview::CommandCall& call, char const* key);

}  // namespace common
