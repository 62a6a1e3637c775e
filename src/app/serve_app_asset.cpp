/*
 * Turns a request path into four candidate table keys and answers with the first file found.
 * asset_path cleans the raw path, asset_key normalises it into the table's form, and
 * serve_app_asset tries the candidates through the lookup it is given, with mime_for naming the
 * type. The lookup is a parameter, so the same logic runs over the embedded table or another
 * store.
 */
#include "src/app/serve_app_asset.h"

#include <array>

#include "platform/base/text.h"
#include "src/app/embedded_assets.h"
#include "src/app/mime_type.h"

namespace app {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" and two hexadecimal digits give one byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: a trailing "%4" is copied unchanged. Decoded bytes
        // are not scanned again, so "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int const hi = hex_value(text[i + 1]);
            int const lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::string asset_path(std::string_view request_path) {
    // The cut comes before decoding, so an escaped "%3F" stays part of the file name instead of
    // starting a query.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = base::sanitize_utf8(percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view const part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

webview::AssetResponse serve_app_asset(webview::AssetRequest const& request, AssetLookup const& lookup) {
    std::string const path = asset_path(request.path);
    // From exact to general: "settings" tries "/settings", "/settings.html",
    // "/settings/index.html" and last "/index.html".
    std::array<std::string, 4> const keys = {asset_key(path), asset_key(path + ".html"),
                                             asset_key(path + "/index.html"), "/index.html"};
    for (std::string const& key : keys) {
        if (auto body = lookup(key)) {
            webview::AssetResponse response;
            response.status = 200;
            // The type must be worked out before the body is moved away. It goes by the requested
            // path, not by the key that matched.
            response.mime = std::string(mime_for(path, *body));
            response.body = std::move(*body);
            return response;
        }
    }
    // Only a table without index.html gets here, which the build never makes.
    webview::AssetResponse missing;
    missing.status = 404;
    missing.mime = "text/plain";
    return missing;
}

webview::AssetResponse serve_app_asset(webview::AssetRequest const& request) {
    return serve_app_asset(request, embedded_asset_get);
}

std::function<webview::AssetResponse(webview::AssetRequest const&)> make_asset_server(AssetLookup lookup) {
    return [lookup = std::move(lookup)](webview::AssetRequest const& request) {
        return serve_app_asset(request, lookup);
    };
}

}  // namespace app
