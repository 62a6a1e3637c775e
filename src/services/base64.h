#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/'), as the asset commands exchange keys
// and asset bytes with the pages. Encoding pads with '='. Decoding accepts only canonical text: the
// padding exactly as the encoder writes it, zero leftover bits in the last symbol, no white space.
//
// Thread-safe (no state).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace services {

std::string base64_encode(std::span<std::uint8_t const> bytes);
// The same appended to `out` piece by piece: every piece but the last a multiple of 3 bytes long,
// so the pieces give the text of their bytes together.
void base64_encode_append(std::span<std::uint8_t const> bytes, std::string& out);
// The text length of `bytes` bytes.
std::size_t base64_encoded_size(std::size_t bytes);

// The decoded bytes, or one of the texts "Invalid symbol {byte}, offset {i}.", "Invalid input
// length: {n}", "Invalid last symbol {byte}, offset {i}.", "Invalid padding".
base::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The decoder in pieces, for texts too long to want whole in memory. First the decoded size, which
// checks the length, the padding and the last group and fails with the texts above; then pieces of
// the decoded bytes [at, at + out.size()) in any order, `at` a multiple of 3, and so is out.size()
// unless the piece ends at the decoded end. A piece holding a byte that is no symbol fails with
// the whole text's first fault.
base::Result<std::size_t> base64_decoded_size(std::string_view text);
base::Status base64_decode_piece(std::string_view text, std::size_t at, std::span<std::uint8_t> out);

}  // namespace services
