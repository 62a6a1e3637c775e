/*
 * Converts between UTF-8 and UTF-16 one code point at a time: a decoder yields a code point or a
 * failure, and an appender writes it in the other encoding. The two templates share this path for
 * the strict and the lenient forms, which differ only in what a failure does: return nullopt or
 * put U+FFFD. Sanitizing is a lenient round trip through UTF-16.
 */
#include "platform/base/text.h"

#include <cstdint>

namespace base {
namespace {

// Decodes one code point at `i`; returns false (and consumes one byte) on an invalid sequence.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and is refused.
    char32_t min = 0;
    if (b0 < 0x80) { cp = b0; ++i; return true; }
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return false; }
    // A sequence cut off by the end of the text costs one byte, and the rest is examined again: a
    // final E2 82 becomes two U+FFFD.
    if (i + len > s.size()) { ++i; return false; }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return false; }
        // Six payload bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
    i += len;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) out += static_cast<char16_t>(cp);
    else {
        // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, giving D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

template <bool Strict>
std::optional<std::u16string> utf8_to_16(std::string_view s) {
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        if (!decode_utf8(s, i, cp)) {
            if (Strict) return std::nullopt;
            cp = 0xFFFD;
        }
        append_utf16(out, cp);
    }
    return out;
}

template <bool Strict>
std::optional<std::string> utf16_to_8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // The bounds check comes before the look at the next unit, so a high surrogate at the end
        // falls through to the unpaired case.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (Strict) return std::nullopt;
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace

// Dereferencing without a check holds because the lenient form has no path that returns nullopt.
std::u16string to_utf16(std::string_view utf8) { return *utf8_to_16<false>(utf8); }
std::string to_utf8(std::u16string_view utf16) { return *utf16_to_8<false>(utf16); }
std::optional<std::u16string> to_utf16_strict(std::string_view utf8) { return utf8_to_16<true>(utf8); }
std::optional<std::string> to_utf8_strict(std::u16string_view utf16) { return utf16_to_8<true>(utf16); }
std::string sanitize_utf8(std::string_view bytes) { return to_utf8(to_utf16(bytes)); }

}  // namespace base
