#pragma once
// Answers the pages' requests for the app's local origin from the page-file table. Every request
// gets a page: a path that names no file is answered with the main page, status 200.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/context.h"

namespace app {

// The page-file store: the decoded file for a table key ("/index.html"), nullopt for a miss.
using AssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The request path as the table is searched with it: query and fragment cut off, one trailing
// "/" removed, "%" escapes decoded (invalid UTF-8 replaced), one leading "/" removed, and
// "index.html" for an empty path.
std::string asset_path(std::string_view request_path);

// The table key for a path: "/" and its parts joined by "/". "/" and "\" both separate parts;
// empty and "." parts are dropped. ".." stays a literal part: the key only ever names a row.
std::string asset_key(std::string_view path);

// Answers one request (any method; GET and HEAD alike) from `lookup`. The response carries only
// status, type and body: no content-security policy or other header. Thread-safe when `lookup` is.
webview::AssetResponse serve_app_asset(webview::AssetRequest const& request, AssetLookup const& lookup);
// The same from the embedded page table.
webview::AssetResponse serve_app_asset(webview::AssetRequest const& request);

// The framework's page server (Context::serve) over `lookup`, which it owns.
std::function<webview::AssetResponse(webview::AssetRequest const&)> make_asset_server(AssetLookup lookup);

}  // namespace app
