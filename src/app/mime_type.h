#pragma once
// The MIME type of a served page file: its content's signature first, then its extension.

#include <optional>
#include <string_view>

namespace app {

// The type a known content signature gives ("image/png", "text/html", ...); nullopt when the
// content carries none. Plain text has no signature and gets nullopt as well.
std::optional<std::string_view> sniff_mime(std::string_view content);

// The type of the last dot-separated part of `path` (the whole path when it holds no dot);
// "text/html" for every part the table does not name. Case-sensitive.
std::string_view mime_for_extension(std::string_view path);

// The type a file at `path` is served with: a path ending in ".svg" goes by its extension alone
// (a signature can only say "XML"); any other by its content's signature, else by its extension.
std::string_view mime_for(std::string_view path, std::string_view content);

}  // namespace app
