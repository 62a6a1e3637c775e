#pragma once
// The application's compiled-in configuration: names and version, the one configured window
// "main", the page settings, the page capability, the page files and the default icon. Built once
// per process and handed whole to the framework, which only reads it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/webview/context.h"
#include "src/app/embedded_assets.h"
#include "src/app/serve_app_asset.h"

namespace app {

using AppContext = webview::Context;

inline constexpr std::string_view APP_DISPLAY_NAME = "澜影相逢";
inline constexpr std::string_view APP_VERSION = "0.2.26";
inline constexpr std::string_view APP_IDENTIFIER = "org.finwhirl.pond";
inline constexpr std::string_view PACKAGE_NAME = "ripple-garden";
inline constexpr std::uint16_t DEV_SERVER_PORT = 1420;
// The origin the app's pages are served from.
inline constexpr std::string_view LOCAL_ORIGIN = "http://finwhirl.localhost";

// Reads "major.minor.patch[-pre-release][+build]" (decimal numbers without leading zeros;
// dot-separated identifiers of letters, digits and "-"); nullopt when the text is not one.
constexpr std::optional<webview::SemVer> parse_semver(std::string_view text);

// Assembles the record around the page-file store `pages`, which it takes over. Called once per
// process, on the context thread, through app_context_entry.
AppContext build_app_context(AssetLookup pages = embedded_asset_get);
AppContext app_context_entry(AssetLookup pages = embedded_asset_get);

// --- parse_semver, constexpr so the version constant above is checked when the program is built.

namespace detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

constexpr std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        std::uint64_t const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated, non-empty identifiers; in a pre-release an all-digit one has no leading zero.
constexpr bool valid_identifiers(std::string_view text, bool pre_release) {
    if (text.empty()) return false;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view const part = text.substr(start, end - start);
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        if (pre_release && numeric && part.size() > 1 && part[0] == '0') return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

}  // namespace detail

constexpr std::optional<webview::SemVer> parse_semver(std::string_view text) {
    webview::SemVer version;
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view const build = text.substr(plus + 1);
        if (!detail::valid_identifiers(build, false)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        std::string_view const pre = text.substr(dash + 1);
        if (!detail::valid_identifiers(pre, true)) return std::nullopt;
        version.pre_release = std::string(pre);
        text = text.substr(0, dash);
    }
    auto const dot1 = text.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    auto const dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    auto const major = detail::parse_number(text.substr(0, dot1));
    auto const minor = detail::parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
    auto const patch = detail::parse_number(text.substr(dot2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

static_assert(parse_semver(APP_VERSION).has_value(), "the application version must be a semantic version");

}  // namespace app
