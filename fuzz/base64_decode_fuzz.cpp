// The strict Base64 decoder on arbitrary text: it never crashes, and whatever it accepts is
// canonical, so encoding the result gives back exactly the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/services/base64.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto decoded = services::base64_decode(text);
    if (decoded && services::base64_encode(*decoded) != text) std::abort();
    return 0;
}
