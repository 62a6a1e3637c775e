#pragma once
// Wide-string arguments of the simulated window calls: NUL-terminated input, Windows' ASCII
// case folding for class names and titles, and the truncating copy into a caller's buffer.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace win::sim::detail {

inline std::u16string_view view(LPCWSTR s) {
    if (!s) return {};
    std::size_t n = 0;
    while (s[n]) ++n;
    return {s, n};
}

inline char16_t ascii_lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

inline std::u16string ascii_lower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

inline bool ascii_iequal(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Copies as much of `text` as fits with its NUL; returns the characters copied (0 without a buffer).
inline int copy_text(std::u16string const& text, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0) return 0;
    auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(max_count - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace win::sim::detail
