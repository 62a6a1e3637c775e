#include "src/services/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace services {

namespace {

constexpr std::uint8_t no_symbol = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = no_symbol;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}
constexpr auto symbol_value = make_table();

std::string symbol_error(char const* what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<std::uint8_t const> bytes) {
    // EVP_EncodeBlock writes the standard alphabet with padding and no line breaks.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    // EncodeBlock takes an int length; encode in whole 3-byte groups of at most ~768 MiB.
    constexpr std::size_t chunk = std::size_t{3} << 28;
    std::size_t in_done = 0, out_done = 0;
    while (in_done < bytes.size()) {
        std::size_t const n = std::min(chunk, bytes.size() - in_done);
        int const w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + out_done), bytes.data() + in_done,
                                      static_cast<int>(n));
        in_done += n;
        out_done += static_cast<std::size_t>(w);
    }
    out.resize(out_done);
    return out;
}

// Written by hand: OpenSSL's decoders accept white space and line breaks, skip or tolerate
// non-canonical padding and ignore leftover bits, and they report no offset. The pages and the host
// must agree byte for byte on what a valid key or asset text is, and rejections name the exact
// offending byte.
base::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::size_t const n = text.size();
    // First pass: every byte is a symbol or '=', and '=' appears only at the end.
    std::size_t first_pad = n;
    for (std::size_t i = 0; i < n; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (first_pad == n) first_pad = i;
            continue;
        }
        if (symbol_value[c] == no_symbol) return base::make_error(symbol_error("Invalid symbol", c, i));
        if (first_pad != n) return base::make_error(symbol_error("Invalid symbol", '=', first_pad));
    }
    std::size_t const pad = n - first_pad;
    std::size_t const data = first_pad;
    if (pad == 0 && data % 4 == 1) return base::make_error("Invalid input length: " + std::to_string(n));
    if (n % 4 != 0 || pad > 2) return base::make_error("Invalid padding");
    if (pad > 0) {
        auto const last = static_cast<unsigned char>(text[data - 1]);
        std::uint8_t const spare = pad == 1 ? 0x03 : 0x0f;
        if (symbol_value[last] & spare) return base::make_error(symbol_error("Invalid last symbol", last, data - 1));
    }

    // The text is valid: decode whole groups of four symbols, then the two or three of a padded end.
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    std::vector<std::uint8_t> out(data * 3 / 4);
    std::size_t o = 0, i = 0;
    for (; i + 4 <= data; i += 4) {
        std::uint32_t const v = std::uint32_t{symbol_value[in[i]]} << 18 | std::uint32_t{symbol_value[in[i + 1]]} << 12 |
                                std::uint32_t{symbol_value[in[i + 2]]} << 6 | symbol_value[in[i + 3]];
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        out[o++] = static_cast<std::uint8_t>(v >> 8);
        out[o++] = static_cast<std::uint8_t>(v);
    }
    if (data - i >= 2) {
        std::uint32_t v = std::uint32_t{symbol_value[in[i]]} << 18 | std::uint32_t{symbol_value[in[i + 1]]} << 12;
        if (data - i == 3) v |= std::uint32_t{symbol_value[in[i + 2]]} << 6;
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        if (data - i == 3) out[o++] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace services
