/*
 * Picks a content type in two stages: the leading bytes are compared with known signatures, and
 * when none fits, the text after the last dot is looked up in a small table. mime_for joins both
 * stages and lets an .svg path skip the first. No state is kept, and the returned views point at
 * string literals, so they stay valid for the whole run.
 */
#include "src/app/mime_type.h"

#include <array>
#include <cstddef>

namespace app {
namespace {

bool starts_with_bytes(std::string_view content, std::string_view prefix) { return content.starts_with(prefix); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_sniff_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The markup openings a browser takes for HTML: compared without regard to ASCII case and only
// counted when a blank or ">" ends the tag name, so "<br" does not match "<brand".
constexpr std::array<std::string_view, 17> html_openings = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",   "<!--"};

bool is_html(std::string_view text) {
    for (std::string_view opening : html_openings) {
        // One byte must remain after the opening, because text[opening.size()] is read below; a
        // text that is just "<html" therefore does not match, while "<html>" does.
        if (text.size() <= opening.size()) continue;
        bool same = true;
        // Only the text is upper-cased, so the table entries must be kept in upper case.
        for (std::size_t i = 0; i < opening.size() && same; ++i) same = ascii_upper(text[i]) == opening[i];
        char const end = text[opening.size()];
        if (same && (end == ' ' || end == '>')) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> sniff_mime(std::string_view content) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(content, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(content, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
    if (starts_with_bytes(content, "GIF87a"sv) || starts_with_bytes(content, "GIF89a"sv)) return "image/gif";
    // The four bytes between "RIFF" and "WEBP" are a length that differs from file to file, so
    // they are skipped; the size test keeps substr within the content.
    if (content.size() >= 12 && starts_with_bytes(content, "RIFF"sv) && content.substr(8, 4) == "WEBP"sv)
        return "image/webp";
    // The sv suffix keeps the zero bytes: as a plain C string this prefix would end at its first
    // byte, be empty and match everything.
    if (starts_with_bytes(content, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
    if (starts_with_bytes(content, "wOFF"sv) || starts_with_bytes(content, "wOF2"sv)) return "application/font-woff";
    if (starts_with_bytes(content, "\x00\x01\x00\x00"sv) || starts_with_bytes(content, "OTTO"sv))
        return "application/font-sfnt";

    // Markup may follow a byte-order mark and blank space.
    std::string_view text = content;
    if (text.starts_with("\xEF\xBB\xBF"sv)) text.remove_prefix(3);
    while (!text.empty() && is_sniff_whitespace(text.front())) text.remove_prefix(1);
    if (text.starts_with("<?xml"sv)) return "text/xml";
    if (is_html(text)) return "text/html";
    return std::nullopt;
}

std::string_view mime_for_extension(std::string_view path) {
    struct Row {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr Row rows[] = {
        {"css", "text/css"},       {"less", "text/css"},          {"sass", "text/css"},
        {"styl", "text/css"},      {"csv", "text/csv"},           {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},                      {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"json", "application/json"}, {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},      {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"}, {"svg", "image/svg+xml"},     {"txt", "text/plain"},
    };
    auto const dot = path.rfind('.');
    // Dots in a directory name count too: "v1.2/readme" yields "2/readme", which no row names, so
    // the answer is text/html.
    std::string_view const extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (Row const& row : rows)
        if (row.extension == extension) return row.mime;
    return "text/html";
}

std::string_view mime_for(std::string_view path, std::string_view content) {
    if (!path.ends_with(".svg")) {
        if (auto const sniffed = sniff_mime(content)) return *sniffed;
    }
    return mime_for_extension(path);
}

}  // namespace app
