#pragma once
// The cipher primitives the host needs, on the system's own library: OpenSSL here, CNG (bcrypt)
// on Windows. AES-256-GCM without additional data, AES-256 in counter mode with the whole 16-byte
// block as a big-endian counter (wrapping at 2^128), SHA-256, and wiping and comparing secrets.
//
// Thread-safe: the free functions share nothing; one Aes256Ctr or Sha256Hasher per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/base/result.h"

namespace base {

using ByteSpan = std::span<std::uint8_t const>;
using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t aes256_key_size = 32;
inline constexpr std::size_t gcm_nonce_bytes = 12;
inline constexpr std::size_t gcm_tag_bytes = 16;
inline constexpr std::size_t ctr_iv_bytes = 16;

// `key` has aes256_key_size bytes, `nonce` gcm_nonce_bytes, `out` the size of the input. Fails
// with "cipher failure: …" when the library fails.
Status aes256_gcm_seal(ByteSpan key, ByteSpan nonce, ByteSpan plain, std::span<std::uint8_t> out,
                       std::span<std::uint8_t, gcm_tag_bytes> tag);
// Checks the tag in constant time; on a wrong tag `out` is wiped and the call fails with
// "tag mismatch", so no unauthenticated byte survives.
Status aes256_gcm_open(ByteSpan key, ByteSpan nonce, ByteSpan cipher, std::span<std::uint8_t const, gcm_tag_bytes> tag,
                       std::span<std::uint8_t> out);

// A counter-mode stream: successive apply calls continue the key stream where the last one ended,
// whatever their sizes. Encryption and decryption are the same.
class Aes256Ctr {
public:
    Aes256Ctr();
    ~Aes256Ctr();  // wipes the key schedule and the unused key stream
    Aes256Ctr(Aes256Ctr const&) = delete;
    Aes256Ctr& operator=(Aes256Ctr const&) = delete;
    Status start(ByteSpan key, ByteSpan iv);
    // `out` has the size of `in` and may be the same memory.
    Status apply(ByteSpan in, std::span<std::uint8_t> out);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher const&) = delete;
    Sha256Hasher& operator=(Sha256Hasher const&) = delete;
    Status add(ByteSpan data);
    Result<Sha256Digest> finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Wipes `n` bytes at `p` in a way the compiler cannot leave out.
void secure_zero(void* p, std::size_t n);
// Compares `n` bytes in a time that does not depend on where they differ.
bool equal_in_constant_time(void const* a, void const* b, std::size_t n);

}  // namespace base
