/*
 * Checks how a page request becomes a response: the path is decoded and trimmed by asset_path,
 * turned into a table key by asset_key, and tried in several forms until a lookup finds a file.
 * The tests pass their own lookup over a small fixed table, and RecordingLookup also notes the
 * keys asked for, so both the answer and the way to it can be compared. A miss normally ends at
 * the main page with status 200, and only a table without that page gives 404.
 */
#include "src/app/serve_app_asset.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// A small page table, so the answers do not depend on which pages dist/ holds. Each file's
// content starts the way real files of its kind do, for the content sniffer.
std::map<std::string, std::string> const fixture = {
    {"/index.html", "<!doctype html><title>main</title>"},
    {"/settings.html", "<!DOCTYPE html><title>settings</title>"},
    {"/pond.html", "<!doctype html><title>pond</title>"},
    {"/docs/index.html", "<html><title>docs</title></html>"},
    {"/assets/main-C4ktvPqU.js", "import { a } from './fish-p5Xuy_30.js';"},
    {"/assets/fish-X_t7_R-m.css", ":root { --font-ui: sans-serif; }"},
    {"/fonts/brand-ja.woff2", "wOF2\x00\x01\x00\x00"s},
    {"/icon.ico", "\x00\x00\x01\x00\x01\x00"s},
    {"/bg-thumb-deep.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s},
    {"/data.json", "{\"a\": 1}"},
    {"/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"/feed.xml", "<?xml version=\"1.0\"?><feed/>"},
    {"/notes.txt", "plain words"},
    {"/readme", "plain words"},
    {"/anim.bin", "GIF89a\x01\x00"s},
    {"/caf\xC3\xA9.txt", "accented"},
};

// Answers from the fixture and remembers every key it was asked for.
struct RecordingLookup {
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the RecordingLookup must outlive it
    // and must not be moved while it is in use.
    app::AssetLookup lookup() {
        return [this](std::string_view key) -> std::optional<std::string> {
            // Noted before the search, so failed tries appear in the list too.
            asked.emplace_back(key);
            // The map compares std::string keys only, so the view has to be copied for the search.
            auto it = fixture.find(std::string(key));
            if (it == fixture.end()) return std::nullopt;
            return it->second;
        };
    }
};

webview::AssetRequest get(std::string path, std::string method = "GET") {
    // Elements of a braced list are evaluated from left to right, so path is still intact when the
    // URL is built and is moved only afterwards. In a plain function call that order would not be
    // guaranteed.
    return {std::move(method), "http://finwhirl.localhost" + path, std::move(path)};
}

// serve_app_asset on the fixture: which file answers a request path, and with which type.
TEST(ServeAppAsset, AnswersEachPathWithItsFileAndType) {
    // The query and fragment are cut off, escapes are decoded, and backslashes count as slashes,
    // so "/assets%5Cmain-C4ktvPqU.js" finds the file in /assets. Names are case-sensitive:
    // "/POND.HTML" misses and gets the main page. The type follows the file that answers, not the
    // path asked for, which is why "/no-such-file.js" is text/html.
    struct Row {
        std::string path;
        std::string file;
        std::string mime;
    } const rows[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings.html?view=about", "/settings.html", "text/html"},
        {"/settings.html?a=1#b?c", "/settings.html", "text/html"},
        {"/pond.html#top", "/pond.html", "text/html"},
        {"/pond", "/pond.html", "text/html"},
        {"/pond.html/", "/pond.html", "text/html"},
        {"/pond%2Ehtml", "/pond.html", "text/html"},
        {"/pond%2ehtml", "/pond.html", "text/html"},
        {"//pond.html", "/pond.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/Index.html", "/index.html", "text/html"},
        {"/POND.HTML", "/index.html", "text/html"},
        {"/no-such-file.js", "/index.html", "text/html"},
        {"/no-such.css", "/index.html", "text/html"},
        {"/%zz.js", "/index.html", "text/html"},
        {"/assets/main-C4ktvPqU.js", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets/main-C4ktvPqU.js?v=2", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets\\main-C4ktvPqU.js", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets%5Cmain-C4ktvPqU.js", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets/./main-C4ktvPqU.js", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets//main-C4ktvPqU.js", "/assets/main-C4ktvPqU.js", "text/javascript"},
        {"/assets/fish-X_t7_R-m.css", "/assets/fish-X_t7_R-m.css", "text/css"},
        {"/fonts/brand-ja.woff2", "/fonts/brand-ja.woff2", "application/font-woff"},
        {"/icon.ico", "/icon.ico", "image/vnd.microsoft.icon"},
        {"/bg-thumb-deep.jpg", "/bg-thumb-deep.jpg", "image/jpeg"},
        {"/data.json", "/data.json", "application/json"},
        {"/logo.svg", "/logo.svg", "image/svg+xml"},
        {"/feed.xml", "/feed.xml", "text/xml"},
        {"/notes.txt", "/notes.txt", "text/plain"},
        {"/readme", "/readme", "text/html"},
        {"/anim.bin", "/anim.bin", "image/gif"},
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
        {"/caf\xC3\xA9.txt", "/caf\xC3\xA9.txt", "text/plain"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE("path \"" + row.path + "\"");
        // A fresh recorder for each row keeps the asked keys of one path out of the next.
        RecordingLookup lookup;
        auto const response = app::serve_app_asset(get(row.path), lookup.lookup());
        EXPECT_EQ(response.status, 200);
        // at() throws if a row names a file that the fixture lacks, so a typing error in the table
        // cannot pass unnoticed.
        EXPECT_EQ(response.body, fixture.at(row.file));
        EXPECT_EQ(response.mime, row.mime);
        EXPECT_TRUE(response.headers.empty()) << "no header, in particular no content-security policy";
    }
}

// The order of the tries: the path, then with ".html", then with "/index.html", then the main page.
TEST(ServeAppAsset, TriesThePathThenHtmlThenFolderIndexThenMainPage) {
    // The tries stop at the first hit: "/pond" is found with ".html", so the folder index is never
    // asked for. "/" already becomes "/index.html" before the first try and needs one lookup,
    // while "/Index.html" misses three times before the main page answers.
    struct Row {
        std::string path;
        std::vector<std::string> asked;
    } const rows[] = {
        {"/Index.html", {"/Index.html", "/Index.html.html", "/Index.html/index.html", "/index.html"}},
        {"/pond", {"/pond", "/pond.html"}},
        {"/docs", {"/docs", "/docs.html", "/docs/index.html"}},
        {"/", {"/index.html"}},
        // An invalid UTF-8 byte is replaced before the key is made.
        {"/caf%E9.txt",
         {"/caf\xEF\xBF\xBD.txt", "/caf\xEF\xBF\xBD.txt.html", "/caf\xEF\xBF\xBD.txt/index.html", "/index.html"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.path);
        RecordingLookup lookup;
        (void)app::serve_app_asset(get(row.path), lookup.lookup());
        // Compares order and number of lookups, so a repeated or extra try fails even when the
        // response would be the same.
        EXPECT_EQ(lookup.asked, row.asked);
    }
}

// Paths that would climb out of a folder on disk only ever name rows of the table; none of these
// names a file the table holds, so each gets the main page.
TEST(ServeAppAsset, TraversalLookingPathsStayInTheTable) {
    // ".." is kept as an ordinary part of the key and not resolved. "/assets/../pond.html"
    // therefore does not reach "/pond.html", and "/../index.html" gets the main page only as the
    // fallback. "%00" decodes to a zero byte that stays in the key, so "/pond.html%00" is not
    // taken for "/pond.html".
    std::string const paths[] = {
        "/../index.html",       "/../../etc/passwd",        "/%2e%2e/%2e%2e/etc/passwd", "/%2E%2E%2F%2E%2E%2Fsecret",
        "/..\\..\\secret",      "/%5C..%5C..%5Csecret",    "/assets/../pond.html",     "/pond.html%00",
        "/%00",                 "/%00/../index.html",       "/C:%5CWindows%5Cwin.ini",  "/\\\\server\\share\\x",
    };
    for (std::string const& path : paths) {
        SCOPED_TRACE(path);
        RecordingLookup lookup;
        auto const response = app::serve_app_asset(get(path), lookup.lookup());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, fixture.at("/index.html"));
        EXPECT_EQ(response.mime, "text/html");
        // Holds for each key tried, not just the one that answered: one leading slash, no
        // backslash and no empty part. A path such as "/..\..\secret" has to be looked up with
        // forward slashes.
        for (std::string const& key : lookup.asked) {
            EXPECT_TRUE(key.starts_with('/')) << key;
            EXPECT_EQ(key.find('\\'), std::string::npos) << key;
            EXPECT_EQ(key.find("//"), std::string::npos) << key;
        }
    }
}

TEST(ServeAppAsset, AnswersEveryMethodAlike) {
    // One path each for the main page, a script, a binary file and a miss, so the method is tried
    // on each kind of answer.
    for (std::string const path : {"/", "/assets/main-C4ktvPqU.js", "/icon.ico", "/missing.png"}) {
        SCOPED_TRACE(path);
        RecordingLookup lookup;
        auto const got = app::serve_app_asset(get(path, "GET"), lookup.lookup());
        // Even HEAD and OPTIONS get the full body, exactly as GET does.
        for (std::string const method : {"HEAD", "POST", "OPTIONS"}) {
            auto const other = app::serve_app_asset(get(path, method), lookup.lookup());
            EXPECT_EQ(other.status, got.status) << method;
            EXPECT_EQ(other.mime, got.mime) << method;
            EXPECT_EQ(other.body, got.body) << method;
        }
    }
}

// A table without the main page (which the build never makes) cannot answer with it.
TEST(ServeAppAsset, WithoutTheMainPageAMissIsNotFound) {
    // Finds nothing, not even "/index.html", so the last fallback fails as well.
    auto const empty = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto const response = app::serve_app_asset(get("/anything"), empty);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.body.empty());
}

TEST(ServeAppAsset, ServerAdapterAnswersLikeServe) {
    RecordingLookup lookup;
    // The server holds a function that points into lookup, so lookup is declared first and is
    // destroyed last.
    auto const server = app::make_asset_server(lookup.lookup());
    for (std::string const path : {"/", "/pond", "/fonts/brand-ja.woff2", "/nope.js"}) {
        SCOPED_TRACE(path);
        // Both sides use the same table, so a difference can only come from the adapter.
        auto const a = server(get(path));
        auto const b = app::serve_app_asset(get(path), lookup.lookup());
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.mime, b.mime);
        EXPECT_EQ(a.body, b.body);
    }
}

// asset_path and asset_key: the two halves of how a request path becomes a table key.
TEST(AssetPath, DecodesAndTrimsTheRequestPath) {
    // asset_path cuts the query, drops the leading slash and one trailing slash, and decodes
    // escapes; an empty result becomes "index.html". Incomplete or non-hex escapes such as "%4"
    // and "%g1" stay as written. asset_key then turns backslashes into slashes and drops empty and
    // "." parts: "/a//" gives the path "a/" and the key "/a", and "/./a/./b" gives the key "/a/b".
    struct Row {
        std::string in, path, key;
    } const rows[] = {
        {"", "index.html", "/index.html"},
        {"/", "index.html", "/index.html"},
        {"/?x", "index.html", "/index.html"},
        {"/a/b/", "a/b", "/a/b"},
        {"/a//", "a/", "/a"},
        {"/a%2Fb", "a/b", "/a/b"},
        {"/a%5Cb", "a\\b", "/a/b"},
        {"/%41%62", "Ab", "/Ab"},
        {"/100%", "100%", "/100%"},
        {"/%4", "%4", "/%4"},
        {"/%g1", "%g1", "/%g1"},
        {"/./a/./b", "./a/./b", "/a/b"},
        {"/../a", "../a", "/../a"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(app::asset_path(row.in), row.path);
        // The key is made from the decoded path, not the raw request, so an escaped slash
        // separates parts: "/a%2Fb" ends as "/a/b".
        EXPECT_EQ(app::asset_key(app::asset_path(row.in)), row.key);
    }
}

}  // namespace
