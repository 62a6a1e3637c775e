/*
 * Checks how a MIME type is chosen for a page file, in three table-driven tests. sniff_mime looks
 * only at the content and may find nothing, mime_for_extension looks only at the path and falls
 * back to HTML, and mime_for combines them. The first two tests settle each half alone, so a
 * failure in the last one alone points at the order in which they are combined.
 */
#include "src/app/mime_type.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// sniff_mime: the content signatures, and contents that carry none.
TEST(SniffMime, KnowsTheSignaturesOfThePageFiles) {
    // Contents with zero bytes need the s suffix: a plain literal would end at the first zero, and
    // the icon row would become an empty string. For RIFF the kind stands at offset 8, after the
    // four size bytes, so WEBP is recognised, WAVE is not, and a file cut after six bytes gives no
    // type. White space or a byte order mark before a tag is skipped.
    struct Row {
        std::string content;
        std::optional<std::string> mime;
    } const rows[] = {
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
        {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
        {"GIF87a", "image/gif"},
        {"GIF89a\x01"s, "image/gif"},
        {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\x00\x00\x00WAVEfmt "s, std::nullopt},
        {"RIFF\x10\x00"s, std::nullopt},
        {"\x00\x00\x01\x00\x01\x00"s, "image/vnd.microsoft.icon"},
        {"\x00\x00\x02\x00\x01\x00"s, std::nullopt},
        {"wOFF\x00\x01\x00\x00"s, "application/font-woff"},
        {"wOF2\x00\x01\x00\x00"s, "application/font-woff"},
        {"\x00\x01\x00\x00\x00\x0F"s, "application/font-sfnt"},
        {"OTTO\x00\x0B"s, "application/font-sfnt"},
        {"<?xml version=\"1.0\"?>", "text/xml"},
        {"  \n<?xml version=\"1.0\"?>", "text/xml"},
        {"<!doctype html>", "text/html"},
        {"<!DOCTYPE html>\n<html lang=\"zh-CN\">", "text/html"},
        {"\xEF\xBB\xBF<!DOCTYPE html>", "text/html"},
        {"\r\n\t <html>", "text/html"},
        {"<HTML lang=x>", "text/html"},
        {"<head>", "text/html"},
        {"<script>", "text/html"},
        {"<p>hello", "text/html"},
        {"<br>", "text/html"},
        {"<b>x</b>", "text/html"},
        {"<!-- note -->", "text/html"},
        {"<brand>", std::nullopt},  // a tag name only counts when it ends there
        {"<html", std::nullopt},     // nor without anything after it
        {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
        {"import { a } from './fish.js';", std::nullopt},
        {":root { --x: 1; }", std::nullopt},
        {"{\"a\": 1}", std::nullopt},
        {"plain words", std::nullopt},
        {"", std::nullopt},
    };
    for (Row const& row : rows) {
        // Prints control and non-ASCII bytes in escaped form, which keeps the trace readable for
        // binary rows.
        SCOPED_TRACE(testing::PrintToString(row.content));
        auto const got = app::sniff_mime(row.content);
        // Converts a found type to an owned string so both sides have the same type, and keeps
        // "nothing found" apart from any text.
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, row.mime);
    }
}

// mime_for_extension: the last dot-separated part of the path decides; unknown parts are HTML.
TEST(MimeForExtension, FollowsTheExtensionTable) {
    // Only the text after the last dot counts, and case matters: "a.tar.gz" is looked up as "gz",
    // "a.JS" as "JS", and "a.js/readme" as "js/readme", none of which is known. "a.png" also ends
    // as HTML, so pictures get their proper type from their content instead.
    struct Row {
        std::string path, mime;
    } const rows[] = {
        {"a.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"a.csv", "text/csv"},
        {"a.html", "text/html"},
        {"icon.ico", "image/vnd.microsoft.icon"},
        {"assets/main-C4ktvPqU.js", "text/javascript"},
        {"a.mjs", "text/javascript"},
        {"a.json", "application/json"},
        {"a.jsonld", "application/ld+json"},
        {"a.mp4", "video/mp4"},
        {"a.bin", "application/octet-stream"},
        {"a.rtf", "application/rtf"},
        {"a.svg", "image/svg+xml"},
        {"a.txt", "text/plain"},
        {"a.png", "text/html"},
        {"a.tar.gz", "text/html"},
        {"a.JS", "text/html"},
        {"js", "text/javascript"},  // no dot: the whole path is the last part
        {"readme", "text/html"},
        {"a.js/readme", "text/html"},
        {"a.", "text/html"},
        {"", "text/html"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(app::mime_for_extension(row.path), row.mime);
    }
}

// mime_for: the content first, except for ".svg", which goes by its extension alone.
TEST(MimeFor, SniffsBeforeTheExtensionExceptForSvg) {
    // Several rows let path and content disagree to show which one wins. "picture.txt" holding PNG
    // bytes is a PNG, and a ".js" path answered with an HTML page stays HTML. "main.js" and
    // "notes.txt" carry no signature, so the extension decides. The first SVG row would be
    // text/xml if it were sniffed.
    struct Row {
        std::string path, content, mime;
    } const rows[] = {
        {"logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
        {"logo.svg", "\x89PNG\r\n\x1A\n"s, "image/svg+xml"},
        {"picture.txt", "\x89PNG\r\n\x1A\n"s, "image/png"},
        {"no-such-file.js", "<!doctype html>", "text/html"},
        {"feed.xml", "<?xml version=\"1.0\"?>", "text/xml"},
        {"main.js", "export {};", "text/javascript"},
        {"notes.txt", "words", "text/plain"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.path);
        // A failure here with the other two tests passing means the precedence changed, not the
        // tables.
        EXPECT_EQ(app::mime_for(row.path, row.content), row.mime);
    }
}

}  // namespace
