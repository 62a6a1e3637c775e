#include "src/services/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace services {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t no_symbol = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = no_symbol;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}
constexpr auto symbol_value = make_table();

// A symbol's six bits already at their place in a group's 24 bits; a byte that is no symbol sets
// bit 24 instead, so one OR over a whole text tells whether every byte was a symbol.
constexpr std::uint32_t not_symbol_bit = std::uint32_t{1} << 24;
constexpr std::array<std::uint32_t, 256> make_placed(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t c = 0; c < 256; ++c)
        t[c] = symbol_value[c] == no_symbol ? not_symbol_bit : std::uint32_t{symbol_value[c]} << shift;
    return t;
}
constexpr auto placed0 = make_placed(18);
constexpr auto placed1 = make_placed(12);
constexpr auto placed2 = make_placed(6);
constexpr auto placed3 = make_placed(0);

// Every 12-bit value as its two symbols: a group of three bytes is two look-ups.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
    std::array<std::array<char, 2>, 4096> t{};
    for (std::size_t v = 0; v < 4096; ++v) t[v] = {alphabet[v >> 6], alphabet[v & 63]};
    return t;
}
constexpr auto symbol_pairs = make_pairs();

// The group writer below stores four bytes for three.
static_assert(std::endian::native == std::endian::little);

std::string symbol_error(char const* what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// The first fault of `text` in the order the rejections are specified: symbols left to right, then
// the length, the padding and the last symbol's spare bits. Scanning starts at `from`: the bytes
// before it are known to be symbols, so the result is the same as scanning from the start.
std::optional<std::string> first_fault(std::string_view text, std::size_t from) {
    std::size_t const n = text.size();
    std::size_t first_pad = n;
    for (std::size_t i = from; i < n; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (first_pad == n) first_pad = i;
            continue;
        }
        if (symbol_value[c] == no_symbol) return symbol_error("Invalid symbol", c, i);
        if (first_pad != n) return symbol_error("Invalid symbol", '=', first_pad);
    }
    std::size_t const pad = n - first_pad;
    std::size_t const data = first_pad;
    if (pad == 0 && data % 4 == 1) return "Invalid input length: " + std::to_string(n);
    if (n % 4 != 0 || pad > 2) return std::string("Invalid padding");
    if (pad > 0) {
        auto const last = static_cast<unsigned char>(text[data - 1]);
        std::uint8_t const spare = pad == 1 ? 0x03 : 0x0f;
        if (symbol_value[last] & spare) return symbol_error("Invalid last symbol", last, data - 1);
    }
    return std::nullopt;
}

// Decodes `text` into `out`, which has room for text.size() / 4 * 3 bytes; gives the bytes
// written. Written by hand: OpenSSL's decoders accept white space and line breaks, tolerate
// non-canonical padding and ignore leftover bits, and they report no offset. The pages and the
// host must agree byte for byte on what a valid key or asset text is, and rejections name the
// exact offending byte.
base::Result<std::size_t> decode_to(std::string_view text, std::uint8_t* out) {
    std::size_t const n = text.size();
    if (n == 0) return std::size_t{0};
    if (n % 4 != 0) return base::make_error(*first_fault(text, 0));

    // Every group but the last has four symbols: decoded without a branch per byte, checked once.
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const inner = n / 4 - 1;
    std::uint32_t seen = 0;
    std::uint8_t* o = out;
    for (std::size_t g = 0; g < inner; ++g, in += 4, o += 3) {
        std::uint32_t const v = placed0[in[0]] | placed1[in[1]] | placed2[in[2]] | placed3[in[3]];
        seen |= v;
        // Four bytes stored for three: the fourth lands where the next group writes, and the last
        // group always follows, so it stays inside `out`.
        std::uint32_t const be = __builtin_bswap32(v << 8);
        std::memcpy(o, &be, 4);
    }
    if (seen & not_symbol_bit) return base::make_error(*first_fault(text, 0));
    if (auto fault = first_fault(text, n - 4)) return base::make_error(*fault);

    // The last group: four symbols, or two or three and its padding.
    std::size_t const symbols = in[3] != '=' ? 4 : in[2] != '=' ? 3 : 2;
    std::uint32_t v = std::uint32_t{symbol_value[in[0]]} << 18 | std::uint32_t{symbol_value[in[1]]} << 12;
    if (symbols >= 3) v |= std::uint32_t{symbol_value[in[2]]} << 6;
    if (symbols == 4) v |= symbol_value[in[3]];
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (symbols >= 3) *o++ = static_cast<std::uint8_t>(v >> 8);
    if (symbols == 4) *o++ = static_cast<std::uint8_t>(v);
    return static_cast<std::size_t>(o - out);
}

template <typename Bytes>
base::Status decode_into(std::string_view text, Bytes& out) {
    out.resize(text.size() / 4 * 3);
    auto written = decode_to(text, out.data());
    if (!written) {
        out.clear();
        return written.error();
    }
    out.resize(*written);
    return {};
}

}  // namespace

std::string base64_encode(std::span<std::uint8_t const> bytes) {
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    // Symbols go through a small buffer that stays in cache, so the answer is written once and
    // never zero-filled first.
    constexpr std::size_t chunk_groups = 1024;
    std::array<char, 4 * chunk_groups> chunk;
    std::uint8_t const* in = bytes.data();
    std::size_t groups = bytes.size() / 3;
    while (groups > 0) {
        std::size_t const now = std::min(groups, chunk_groups);
        char* o = chunk.data();
        for (std::size_t g = 0; g < now; ++g, in += 3, o += 4) {
            std::uint32_t const v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            std::memcpy(o, symbol_pairs[v >> 12].data(), 2);
            std::memcpy(o + 2, symbol_pairs[v & 0xfff].data(), 2);
        }
        out.append(chunk.data(), 4 * now);
        groups -= now;
    }
    std::size_t const rest = bytes.size() % 3;
    if (rest > 0) {
        std::uint32_t const v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

base::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    if (auto st = decode_into(text, out); !st) return st.error();
    return out;
}

base::Status base64_decode_into(std::string_view text, SecretBytes& out) { return decode_into(text, out); }

}  // namespace services
