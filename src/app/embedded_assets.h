#pragma once
// The page files built into the program: every file of dist/ as a Brotli stream, keyed by "/" and
// its path below the page root ("/assets/main-C4ktvPqU.js"). The table itself is generated at build
// time (tools/pagegen) and never changes while the program runs.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

struct EmbeddedAsset {
    std::string_view key;   // byte-exact, case-sensitive
    std::string_view data;  // the file as a Brotli stream
    std::size_t plain_size = 0;
};

// Rows sorted by key (byte order), keys unique. Defined by the generated source.
extern std::span<EmbeddedAsset const> const EmbeddedAssetTable;

// Looks `key` up and decodes its stream into a new buffer that the caller owns; nullopt when the
// table holds no such key. Nothing is cached: every call decodes anew. Thread-safe.
std::optional<std::string> embedded_asset_get(std::string_view key);

// Decodes one Brotli stream whose decoded length is known; nullopt when the stream is damaged or
// its length differs.
std::optional<std::string> brotli_decode(std::string_view stream, std::size_t plain_size);

}  // namespace app
