#include "src/services/pod_cipher.h"

#include <algorithm>
#include <array>

namespace services {

base::Status aes256_gcm_encrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView plain,
                                std::span<std::uint8_t> out, std::span<std::uint8_t, gcm_tag_size> tag) {
    return base::aes256_gcm_seal(key, nonce, plain, out, tag);
}

base::Status aes256_gcm_decrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView cipher,
                                std::span<std::uint8_t const, gcm_tag_size> tag, std::span<std::uint8_t> out) {
    return base::aes256_gcm_open(key, nonce, cipher, tag, out);
}

base::Status aes256_ctr(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv, ByteView in,
                        std::span<std::uint8_t> out) {
    base::Aes256Ctr ctr;
    if (auto st = ctr.start(key, iv); !st) return st;
    return ctr.apply(in, out);
}

base::Status CtrPlainDigest::start(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv) {
    return m_ctr.start(key, iv);
}

base::Status CtrPlainDigest::add(ByteView cipher) {
    // Small enough to stay in the cache between the cipher and the digest.
    std::array<std::uint8_t, 32 * 1024> plain;
    base::Status st;
    for (std::size_t done = 0; st && done < cipher.size(); done += plain.size()) {
        std::size_t const n = std::min(plain.size(), cipher.size() - done);
        std::span<std::uint8_t> const piece(plain.data(), n);
        st = m_ctr.apply(cipher.subspan(done, n), piece);
        if (st) st = m_md.add(piece);
    }
    secure_zero(plain.data(), plain.size());
    return st;
}

base::Result<Sha256> CtrPlainDigest::finish() { return m_md.finish(); }

Sha256 sha256(ByteView data) {
    base::Sha256Hasher md;
    (void)md.add(data);
    // The system's digest does not fail on memory it was given; a zero digest matches nothing.
    return md.finish().value_or(Sha256{});
}

base::Result<Sha256> sha256_of_parts(std::initializer_list<ByteView> parts) {
    base::Sha256Hasher md;
    for (ByteView part : parts)
        if (auto st = md.add(part); !st) return st.error();
    return md.finish();
}

std::string hex_lower(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

}  // namespace services
