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
#include "src/services/secret_bytes.h"

namespace services {

std::string base64_encode(std::span<std::uint8_t const> bytes);

// The decoded bytes, or one of the texts "Invalid symbol {byte}, offset {i}.", "Invalid input
// length: {n}", "Invalid last symbol {byte}, offset {i}.", "Invalid padding".
base::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same into a buffer that wipes itself, sized to the decoded bytes without being zeroed first;
// on a failure `out` is left empty.
base::Status base64_decode_into(std::string_view text, SecretBytes& out);

}  // namespace services
