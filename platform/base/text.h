#pragma once
// UTF-8 / UTF-16 conversion. Windows text is UTF-16; where a rule counts UTF-16 units (class-name
// buffers, titles) the host keeps std::u16string.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Converts UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string to_utf16(std::string_view utf8);
// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view utf16);
// Strict forms: nullopt when the input is not well-formed.
std::optional<std::u16string> to_utf16_strict(std::string_view utf8);
std::optional<std::string> to_utf8_strict(std::u16string_view utf16);
// Replaces invalid UTF-8 sequences by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace base
