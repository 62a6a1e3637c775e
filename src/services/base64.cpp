#include "src/services/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Every 12-bit value as its two symbols, the first in the low byte: three bytes are two look-ups.
constexpr std::array<std::uint16_t, 4096> make_pairs() {
    std::array<std::uint16_t, 4096> t{};
    for (std::size_t v = 0; v < 4096; ++v)
        t[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(alphabet[v >> 6]) |
                                          static_cast<unsigned char>(alphabet[v & 63]) << 8);
    return t;
}
constexpr auto symbol_pairs = make_pairs();

// The group readers and writers below load and store whole words, least significant byte first.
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

#if defined(__x86_64__)
// Sixteen symbols at a time with byte shuffles, for the processors that have them (nearly all):
// every byte is classified by its two halves through two small tables (a byte that is no symbol,
// '=' included, sets a common bit in both), moved to its six-bit value by a third, and the values
// are packed by two multiply-adds. Decodes whole steps of four groups while at least two more
// groups follow (each step stores 16 bytes for 12); gives the groups decoded, fewer at a byte
// that is no symbol, which the caller's table path then finds.
__attribute__((target("ssse3"))) std::size_t decode_groups_ssse3(unsigned char const* in, std::size_t groups,
                                                                 std::uint8_t* out) {
    __m128i const lut_lo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                         0x1B, 0x1B, 0x1A);
    __m128i const lut_hi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10);
    __m128i const lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i const mask_2f = _mm_set1_epi8(0x2f);
    __m128i const pack_pairs = _mm_set1_epi32(0x01400140);
    __m128i const pack_quads = _mm_set1_epi32(0x00011000);
    __m128i const order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; done + 6 <= groups; done += 4, in += 16, out += 12) {
        __m128i const text = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in));
        __m128i const hi_nibbles = _mm_and_si128(_mm_srli_epi32(text, 4), mask_2f);
        __m128i const lo_nibbles = _mm_and_si128(text, mask_2f);
        __m128i const hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
        __m128i const lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0xffff) break;
        __m128i const slash = _mm_cmpeq_epi8(text, mask_2f);
        __m128i const values = _mm_add_epi8(text, _mm_shuffle_epi8(lut_roll, _mm_add_epi8(slash, hi_nibbles)));
        __m128i const packed = _mm_madd_epi16(_mm_maddubs_epi16(values, pack_pairs), pack_quads);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(packed, order));
    }
    return done;
}

// Twelve bytes to sixteen symbols a step: the bytes are spread so each 32-bit lane holds one
// group, two multiplies move the four six-bit values into their bytes, and a small table moves each
// value range to its letters. Reads 16 bytes a step, so it stops where fewer than 16 are left;
// gives the groups encoded.
__attribute__((target("ssse3"))) std::size_t encode_groups_ssse3(std::uint8_t const* in, std::size_t groups,
                                                                 std::size_t readable, char* out) {
    __m128i const spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    __m128i const shift_lut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                            '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    for (; done + 4 <= groups && 3 * done + 16 <= readable; done += 4, in += 12, out += 16) {
        __m128i const bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in)), spread);
        __m128i const t0 = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
        __m128i const t1 = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
        __m128i const values = _mm_or_si128(t0, t1);
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        __m128i const symbols = _mm_add_epi8(_mm_shuffle_epi8(shift_lut, range), values);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), symbols);
    }
    return done;
}

bool has_ssse3() {
    static bool const has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Decodes `groups` groups of four symbols at `in` into `out`; false when a byte was no symbol.
bool decode_groups(unsigned char const* in, std::size_t groups, std::uint8_t* out) {
    if (groups == 0) return true;
#if defined(__x86_64__)
    if (has_ssse3()) {
        std::size_t const done = decode_groups_ssse3(in, groups, out);
        in += 4 * done;
        out += 3 * done;
        groups -= done;
    }
#endif
    // Without a branch per byte, checked once at the end. Four bytes are stored for three, the
    // fourth where the next group writes; the last group stores its three alone, so nothing lands
    // past the piece.
    std::uint32_t seen = 0;
    for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, out += 3) {
        std::uint32_t const v = placed0[in[0]] | placed1[in[1]] | placed2[in[2]] | placed3[in[3]];
        seen |= v;
        std::uint32_t const be = __builtin_bswap32(v << 8);
        std::memcpy(out, &be, 4);
    }
    std::uint32_t const v = placed0[in[0]] | placed1[in[1]] | placed2[in[2]] | placed3[in[3]];
    seen |= v;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
    return (seen & not_symbol_bit) == 0;
}

// The last group, already checked by base64_decoded_size: four symbols, or two or three and its
// padding. Writes its one to three bytes.
void decode_last_group(unsigned char const* in, std::uint8_t* out) {
    std::size_t const symbols = in[3] != '=' ? 4 : in[2] != '=' ? 3 : 2;
    std::uint32_t v = std::uint32_t{symbol_value[in[0]]} << 18 | std::uint32_t{symbol_value[in[1]]} << 12;
    if (symbols >= 3) v |= std::uint32_t{symbol_value[in[2]]} << 6;
    if (symbols == 4) v |= symbol_value[in[3]];
    *out++ = static_cast<std::uint8_t>(v >> 16);
    if (symbols >= 3) *out++ = static_cast<std::uint8_t>(v >> 8);
    if (symbols == 4) *out = static_cast<std::uint8_t>(v);
}

}  // namespace

std::size_t base64_encoded_size(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

void base64_encode_append(std::span<std::uint8_t const> bytes, std::string& out) {
    // Symbols go through a small buffer that stays in cache, so the answer is written once and
    // never zero-filled first.
    constexpr std::size_t chunk_groups = 4096;
    std::array<char, 4 * chunk_groups> chunk;
    std::uint8_t const* in = bytes.data();
    std::size_t groups = bytes.size() / 3;
    while (groups > 0) {
        std::size_t const now = std::min(groups, chunk_groups);
        char* o = chunk.data();
        std::size_t g = 0;
#if defined(__x86_64__)
        if (has_ssse3()) {
            g = encode_groups_ssse3(in, now, static_cast<std::size_t>(bytes.data() + bytes.size() - in), o);
            in += 3 * g;
            o += 4 * g;
        }
#endif
        // Two groups a step from one 8-byte load (its last two bytes unused, and never read past
        // the input: a third group or more follows).
        for (; g + 2 < now || (g + 2 == now && now < groups); g += 2, in += 6, o += 8) {
            std::uint64_t v;
            std::memcpy(&v, in, 8);
            v = __builtin_bswap64(v);
            std::uint64_t const symbols = std::uint64_t{symbol_pairs[(v >> 52) & 0xfff]} |
                                          std::uint64_t{symbol_pairs[(v >> 40) & 0xfff]} << 16 |
                                          std::uint64_t{symbol_pairs[(v >> 28) & 0xfff]} << 32 |
                                          std::uint64_t{symbol_pairs[(v >> 16) & 0xfff]} << 48;
            std::memcpy(o, &symbols, 8);
        }
        for (; g < now; ++g, in += 3, o += 4) {
            std::uint32_t const v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            std::uint32_t const symbols = std::uint32_t{symbol_pairs[v >> 12]} | std::uint32_t{symbol_pairs[v & 0xfff]} << 16;
            std::memcpy(o, &symbols, 4);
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
}

std::string base64_encode(std::span<std::uint8_t const> bytes) {
    std::string out;
    out.reserve(base64_encoded_size(bytes.size()));
    base64_encode_append(bytes, out);
    return out;
}

base::Result<std::size_t> base64_decoded_size(std::string_view text) {
    std::size_t const n = text.size();
    if (n == 0) return std::size_t{0};
    // Any fault is reported as the first of the whole text, wherever it was seen.
    if (n % 4 != 0 || first_fault(text, n - 4)) return base::make_error(*first_fault(text, 0));
    std::size_t const pad = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
    return n / 4 * 3 - pad;
}

base::Status base64_decode_piece(std::string_view text, std::size_t at, std::span<std::uint8_t> out) {
    if (out.empty()) return {};
    std::size_t const all_groups = text.size() / 4;
    std::size_t const first = at / 3;
    std::size_t const reach = (at + out.size() + 2) / 3;  // groups up to the piece's end
    bool const to_end = reach == all_groups;
    auto const* in = reinterpret_cast<unsigned char const*>(text.data()) + 4 * first;
    std::size_t const inner = (to_end ? all_groups - 1 : reach) - first;
    if (!decode_groups(in, inner, out.data())) return base::make_error(*first_fault(text, 0));
    if (to_end) decode_last_group(in + 4 * inner, out.data() + 3 * inner);
    return {};
}

// Written by hand: OpenSSL's decoders accept white space and line breaks, tolerate non-canonical
// padding and ignore leftover bits, and they report no offset. The pages and the host must agree
// byte for byte on what a valid key or asset text is, and rejections name the exact offending byte.
base::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto size = base64_decoded_size(text);
    if (!size) return size.error();
    std::vector<std::uint8_t> out(*size);
    if (auto st = base64_decode_piece(text, 0, out); !st) return st.error();
    return out;
}

}  // namespace services
