#include "src/services/pod_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace services {

namespace {

// EVP takes int lengths; larger buffers go through in pieces.
constexpr std::size_t evp_chunk = std::size_t{1} << 30;

struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }  // also cleanses the key schedule
    CipherCtx() = default;
    CipherCtx(CipherCtx const&) = delete;
    CipherCtx& operator=(CipherCtx const&) = delete;
};

base::Error cipher_error(char const* what) { return base::make_error(std::string("cipher failure: ") + what); }

// Runs `in` through an initialised context into `out` (same size).
bool cipher_update(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView in, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < in.size()) {
        int const n = static_cast<int>(std::min(evp_chunk, in.size() - done));
        int outl = 0;
        int const ok = encrypt ? EVP_EncryptUpdate(ctx, out.data() + done, &outl, in.data() + done, n)
                               : EVP_DecryptUpdate(ctx, out.data() + done, &outl, in.data() + done, n);
        if (ok != 1 || outl != n) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct DigestCtx {
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~DigestCtx() { EVP_MD_CTX_free(p); }
    DigestCtx() = default;
    DigestCtx(DigestCtx const&) = delete;
    DigestCtx& operator=(DigestCtx const&) = delete;
};

bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce) {
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    return ctx && init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(gcm_nonce_size), nullptr) == 1 &&
           init(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1;
}

}  // namespace

base::Status aes256_gcm_encrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView plain,
                                std::span<std::uint8_t> out, std::span<std::uint8_t, gcm_tag_size> tag) {
    if (out.size() != plain.size()) return cipher_error("output size");
    CipherCtx ctx;
    if (!gcm_init(ctx.p, true, key, nonce)) return cipher_error("gcm init");
    if (!cipher_update(ctx.p, true, plain, out)) return cipher_error("gcm encrypt");
    int outl = 0;
    std::uint8_t tail[16];
    if (EVP_EncryptFinal_ex(ctx.p, tail, &outl) != 1 || outl != 0) return cipher_error("gcm final");
    if (EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcm_tag_size), tag.data()) != 1)
        return cipher_error("gcm tag");
    return {};
}

base::Status aes256_gcm_decrypt(KeyView key, std::span<std::uint8_t const, gcm_nonce_size> nonce, ByteView cipher,
                                std::span<std::uint8_t const, gcm_tag_size> tag, std::span<std::uint8_t> out) {
    if (out.size() != cipher.size()) return cipher_error("output size");
    CipherCtx ctx;
    if (!gcm_init(ctx.p, false, key, nonce)) return cipher_error("gcm init");
    // The library writes plain bytes before it knows the tag; they are wiped below on a mismatch.
    bool ok = cipher_update(ctx.p, false, cipher, out);
    std::array<std::uint8_t, gcm_tag_size> expected;
    std::copy(tag.begin(), tag.end(), expected.begin());
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcm_tag_size), expected.data()) == 1;
    int outl = 0;
    std::uint8_t tail[16];
    // The final step compares the tag in constant time.
    ok = ok && EVP_DecryptFinal_ex(ctx.p, tail, &outl) == 1;
    if (!ok) {
        secure_zero(out.data(), out.size());
        return base::make_error("tag mismatch");
    }
    return {};
}

base::Status aes256_ctr(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv, ByteView in,
                        std::span<std::uint8_t> out) {
    if (out.size() != in.size()) return cipher_error("output size");
    CipherCtx ctx;
    // OpenSSL's counter mode increments the whole 16-byte block as one big-endian number, wrapping
    // at 2^128, which is the pod's slot format.
    if (!ctx.p || EVP_EncryptInit_ex(ctx.p, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) != 1)
        return cipher_error("ctr init");
    if (!cipher_update(ctx.p, true, in, out)) return cipher_error("ctr");
    return {};
}

base::Result<Sha256> sha256_of_ctr_plain(KeyView key, std::span<std::uint8_t const, ctr_iv_size> iv, ByteView in) {
    CipherCtx ctx;
    DigestCtx md;
    if (!ctx.p || EVP_EncryptInit_ex(ctx.p, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) != 1)
        return cipher_error("ctr init");
    if (!md.p || EVP_DigestInit_ex(md.p, EVP_sha256(), nullptr) != 1) return cipher_error("sha256");
    // Small enough to stay in the cache between the cipher and the digest.
    std::array<std::uint8_t, 32 * 1024> plain;
    bool ok = true;
    for (std::size_t done = 0; ok && done < in.size(); done += plain.size()) {
        std::size_t const n = std::min(plain.size(), in.size() - done);
        std::span<std::uint8_t> const piece(plain.data(), n);
        ok = cipher_update(ctx.p, true, in.subspan(done, n), piece) &&
             EVP_DigestUpdate(md.p, piece.data(), piece.size()) == 1;
    }
    secure_zero(plain.data(), plain.size());
    if (!ok) return cipher_error("ctr");
    Sha256 out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md.p, out.data(), &len) != 1) return cipher_error("sha256");
    return out;
}

Sha256 sha256(ByteView data) {
    Sha256 out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

base::Result<Sha256> sha256_of_parts(std::initializer_list<ByteView> parts) {
    DigestCtx md;
    if (!md.p || EVP_DigestInit_ex(md.p, EVP_sha256(), nullptr) != 1) return cipher_error("sha256");
    for (ByteView part : parts)
        if (EVP_DigestUpdate(md.p, part.data(), part.size()) != 1) return cipher_error("sha256");
    Sha256 out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md.p, out.data(), &len) != 1) return cipher_error("sha256");
    return out;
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
