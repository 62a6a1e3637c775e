// Feeds arbitrary pods to the reader. The first 3392 input bytes are taken as a plain table and
// sealed under a fixed key (a fuzzer cannot forge the GCM tag, so without this it would never get
// past the header); the rest becomes the slot area. Every entry the reader returns is then opened,
// as "asset_pod_plain" does. The raw input is also parsed unsealed, for the header checks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <iterator>

#include "src/services/pod_format.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace services;
    static constexpr std::array<std::uint8_t, 32> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    (void)parse_pod_toc(input, KeyView(key));

    // Seal the input's table bytes as they stand, with the encryption the writer uses.
    std::string plain_toc(pod_toc_len, '\0');
    plain_toc.replace(0, std::min<std::size_t>(size, pod_toc_len), input.substr(0, pod_toc_len));
    std::string image(pod_min_size, '\0');
    std::array<std::uint8_t, gcm_tag_size> tag{};
    std::array<std::uint8_t, gcm_nonce_size> const nonce{};
    auto* head = reinterpret_cast<std::uint8_t*>(image.data());
    if (!aes256_gcm_encrypt(KeyView(key), nonce, byte_view(plain_toc), std::span<std::uint8_t>(head + pod_header_size, pod_toc_len), tag))
        return 0;
    std::copy(std::begin(pod_magic), std::end(pod_magic), image.begin());
    head[12] = static_cast<std::uint8_t>(pod_toc_len & 0xff);
    head[13] = static_cast<std::uint8_t>(pod_toc_len >> 8);
    std::copy(tag.begin(), tag.end(), head + 28);
    if (size > pod_toc_len) image.append(input.substr(pod_toc_len));

    auto entries = parse_pod_toc(image, KeyView(key));
    if (!entries) return 0;
    for (PodTocEntry const& e : *entries) (void)pod_slot_b64(image_source(image), image.size(), KeyView(key), e);
    return 0;
}
