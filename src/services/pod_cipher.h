#pragma once
// AES-256-GCM, AES-256 in counter mode and SHA-256 (the system's cipher library through
// platform/base/cipher.h), the primitives of the pod.
//
// Thread-safe (no shared state).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "platform/base/cipher.h"
#include "platform/base/result.h"
#include "src/services/secret_bytes.h"

namespace services {

using Sha256 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t gcm_nonce_size = 12;
inline constexpr std::size_t gcm_tag_size = 16;
inline constexpr std::size_t ctr_iv_size = 16;

// AES-256-GCM without additional data. `out` has the size of `plain`. Fails only when the cipher
// library fails.
base::Status aes256_gcm_encrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView plain,
                                std::span<std::uint8_t> out, std::span<std::uint8_t, gcm_tag_size> tag);
// Decrypts and checks the tag (constant-time). On a wrong tag `out` is zeroed and the call fails
// with "tag mismatch", so no unauthenticated byte survives.
base::Status aes256_gcm_decrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView cipher,
                                std::span<std::uint8_t const, gcm_tag_size> tag, std::span<std::uint8_t> out);
// AES-256 in counter mode with the whole 16-byte block as a big-endian counter; encryption and
// decryption are the same. `out` has the size of `in` and may be the same memory.
base::Status aes256_ctr(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv, ByteView in,
                        std::span<std::uint8_t> out);
// The SHA-256 of what aes256_ctr would give for the ciphertext added piece by piece, without the
// plain text ever existing whole: it passes through a small buffer that is wiped afterwards.
class CtrPlainDigest {
public:
    base::Status start(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv);
    base::Status add(ByteView cipher);
    base::Result<Sha256> finish();

private:
    base::Aes256Ctr m_ctr;
    base::Sha256Hasher m_md;
};
Sha256 sha256(ByteView data);
// SHA-256 over `parts` one after the other, as if they were one buffer, without joining them.
base::Result<Sha256> sha256_of_parts(std::initializer_list<ByteView> parts);
// 64 lower-case hexadecimal digits.
std::string hex_lower(ByteView data);

}  // namespace services
