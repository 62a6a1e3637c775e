/*
 * Finds a page file by binary search in the generated table and unpacks its Brotli stream into a
 * fresh string.
 */
#include "src/app/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace app {

std::optional<std::string> brotli_decode(std::string_view stream, std::size_t plain_size) {
    std::string out(plain_size, '\0');
    std::size_t decoded = plain_size;
    auto const result = BrotliDecoderDecompress(stream.size(), reinterpret_cast<std::uint8_t const*>(stream.data()),
                                                &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    // The output buffer is exactly plain_size bytes, so a longer stream fails in the decoder; a
    // shorter one decodes successfully and only the length comparison rejects it.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size) return std::nullopt;
    return out;
}

std::optional<std::string> embedded_asset_get(std::string_view key) {
    auto const rows = EmbeddedAssetTable;
    auto const it = std::lower_bound(rows.begin(), rows.end(), key,
                                     [](EmbeddedAsset const& row, std::string_view k) { return row.key < k; });
    if (it == rows.end() || it->key != key) return std::nullopt;
    return brotli_decode(it->data, it->plain_size);
}

}  // namespace app
