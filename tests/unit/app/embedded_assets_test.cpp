/*
 * Compares the asset table compiled into the program with the dist/ folder it stands for, then
 * checks the route from a request to the served bytes. dist_files reads the folder anew on each
 * call and keys it the way the table is keyed, so both sides can be compared directly. Lookups go
 * through app::embedded_asset_get, page requests through app::serve_app_asset, and the decoder is
 * also tried alone on a stream made by compress. The tests need the source tree at run time, and a
 * changed dist/ fails until the table is regenerated.
 */
#include "src/app/embedded_assets.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "src/app/serve_app_asset.h"

namespace {

namespace fs = std::filesystem;

// Every file of the source tree's dist/, by table key.
std::map<std::string, std::string> dist_files() {
    std::map<std::string, std::string> files;
    fs::path const root = fs::path(FW_SOURCE_DIR) / "dist";
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode keeps line endings and control bytes as they are on Windows, which the
        // byte-for-byte comparison needs.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // generic_string gives forward slashes on every platform, so dist/assets/x.js becomes
        // "/assets/x.js".
        files["/" + entry.path().lexically_relative(root).generic_string()] = bytes.str();
    }
    return files;
}

std::string compress(std::string const& plain) {
    // The buffer starts at the encoder's worst-case size plus some slack, and is cut to the real
    // length afterwards.
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<std::uint8_t const*>(plain.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(EmbeddedAssets, TableHoldsEveryDistFileByteForByte) {
    auto const files = dist_files();
    ASSERT_FALSE(files.empty());
    // Equal counts, together with each file being found below, leave no room for a stale row whose
    // file is gone from dist/.
    ASSERT_EQ(app::EmbeddedAssetTable.size(), files.size());
    for (auto const& [key, bytes] : files) {
        SCOPED_TRACE(key);
        auto const decoded = app::embedded_asset_get(key);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(EmbeddedAssets, KeysAreSortedUniqueAndRooted) {
    auto const rows = app::EmbeddedAssetTable;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].key.starts_with('/')) << rows[i].key;
        if (i > 0) {
            // Strictly less covers both rules at once: equal neighbours would be duplicates, and a
            // larger one before a smaller one would be out of order.
            EXPECT_LT(rows[i - 1].key, rows[i].key);
        }
    }
}

TEST(EmbeddedAssets, MissesAreNone) {
    // The lookup takes keys literally. Even "/" misses, because turning it into the main page is
    // the work of serve_app_asset.
    for (std::string const key : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm", "/nope"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(app::embedded_asset_get(key).has_value());
    }
}

TEST(EmbeddedAssets, EachCallDecodesIntoItsOwnBuffer) {
    auto a = app::embedded_asset_get("/index.html");
    auto const b = app::embedded_asset_get("/index.html");
    ASSERT_TRUE(a && b);
    // If both calls shared storage, this write would show up in b and in the later lookup.
    a->assign("changed");
    EXPECT_EQ(*b, dist_files().at("/index.html"));
    EXPECT_EQ(*app::embedded_asset_get("/index.html"), *b);
}

TEST(EmbeddedAssets, MainPageIsServedFromTheTable) {
    // No lookup is passed, so the answer comes from the embedded table.
    auto const response = app::serve_app_asset({"GET", "http://finwhirl.localhost/", "/"});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mime, "text/html");
    EXPECT_EQ(response.body, dist_files().at("/index.html"));
}

// Every page file is answered with its own bytes (never the main page in its place) and with the
// type its kind needs: a module script under any other type is refused by the browser, and a
// picture whose bytes are not of the kind its name says would get another type.
TEST(EmbeddedAssets, EveryFileIsServedAsItselfWithTheTypeOfItsKind) {
    std::map<std::string, std::string> const type_of_kind = {
        {"html", "text/html"},  {"js", "text/javascript"}, {"css", "text/css"},
        {"woff2", "application/font-woff"}, {"webp", "image/webp"}, {"jpg", "image/jpeg"},
        {"png", "image/png"},   {"ico", "image/vnd.microsoft.icon"},
    };
    for (auto const& [key, bytes] : dist_files()) {
        SCOPED_TRACE(key);
        // "/icon.ico" gives "ico". Without a dot, rfind returns npos and adding one wraps to 0, so
        // the whole key is taken and the next check rejects it.
        std::string const kind = key.substr(key.rfind('.') + 1);
        ASSERT_EQ(type_of_kind.count(kind), 1u) << "a page file of an unexpected kind";
        auto const response = app::serve_app_asset({"GET", "http://finwhirl.localhost" + key, key});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, bytes);
        EXPECT_EQ(response.mime, type_of_kind.at(kind));
    }
}

TEST(BrotliDecode, RefusesDamagedStreamsAndWrongLengths) {
    std::string const plain = "<!doctype html><p>the pond</p>";
    std::string const stream = compress(plain);
    // The caller states the decoded length, and it must be exact: the text has 30 bytes, so 29 and
    // 31 are both refused below.
    EXPECT_EQ(app::brotli_decode(stream, plain.size()), plain);
    EXPECT_FALSE(app::brotli_decode(stream, plain.size() - 1).has_value());
    EXPECT_FALSE(app::brotli_decode(stream, plain.size() + 1).has_value());
    EXPECT_FALSE(app::brotli_decode(stream.substr(0, stream.size() / 2), plain.size()).has_value());
    EXPECT_FALSE(app::brotli_decode("not a brotli stream", plain.size()).has_value());
}

}  // namespace
