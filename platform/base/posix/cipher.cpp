/*
 * Wraps OpenSSL's EVP interface for AES-256-GCM, AES-256 in counter mode and SHA-256. The two GCM
 * functions set up a fresh context per call, while Aes256Ctr and Sha256Hasher keep theirs between
 * calls, so data may arrive in pieces. Both cipher modes send their bytes through cipher_update.
 */
#include "platform/base/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace base {

namespace {

// EVP takes int lengths; larger buffers go through in pieces.
constexpr std::size_t evp_chunk = std::size_t{1} << 30;

Error cipher_error(char const* what) { return make_error(std::string("cipher failure: ") + what); }

// Sole owner of its context, since a copy would free it twice. p is null when allocation fails, so
// it is tested before use.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }  // also cleanses the key schedule
    CipherCtx() = default;
    CipherCtx(CipherCtx const&) = delete;
    CipherCtx& operator=(CipherCtx const&) = delete;
};

// Runs `in` through an initialised context into `out` (same size).
bool cipher_update(EVP_CIPHER_CTX* ctx, bool encrypt, ByteSpan in, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < in.size()) {
        // A buffer of 2.5 GiB goes through as 1, 1 and 0.5 GiB; the context carries on between
        // pieces, so the result equals that of a single call.
        int const n = static_cast<int>(std::min(evp_chunk, in.size() - done));
        int outl = 0;
        int const ok = encrypt ? EVP_EncryptUpdate(ctx, out.data() + done, &outl, in.data() + done, n)
                               : EVP_DecryptUpdate(ctx, out.data() + done, &outl, in.data() + done, n);
        // GCM and counter mode give one byte out per byte in. A differing count would break the
        // shared offset of input and output.
        if (ok != 1 || outl != n) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The library takes bare pointers for key and nonce, so their sizes are checked first. The cipher
// is chosen before the nonce length, and the length is set before the nonce is read.
bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, ByteSpan key, ByteSpan nonce) {
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    return ctx && key.size() == aes256_key_size && nonce.size() == gcm_nonce_bytes &&
           init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(gcm_nonce_bytes), nullptr) == 1 &&
           init(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1;
}

}  // namespace

// A nonce must not repeat under the same key, or GCM loses both its secrecy and its protection
// against forgery.
Status aes256_gcm_seal(ByteSpan key, ByteSpan nonce, ByteSpan plain, std::span<std::uint8_t> out,
                       std::span<std::uint8_t, gcm_tag_bytes> tag) {
    if (out.size() != plain.size()) return cipher_error("output size");
    CipherCtx ctx;
    if (!gcm_init(ctx.p, true, key, nonce)) return cipher_error("gcm init");
    if (!cipher_update(ctx.p, true, plain, out)) return cipher_error("gcm encrypt");
    int outl = 0;
    std::uint8_t tail[16];
    // GCM has no padding, so the final step yields no bytes, but the tag can be fetched only after
    // it.
    if (EVP_EncryptFinal_ex(ctx.p, tail, &outl) != 1 || outl != 0) return cipher_error("gcm final");
    if (EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcm_tag_bytes), tag.data()) != 1)
        return cipher_error("gcm tag");
    return {};
}

Status aes256_gcm_open(ByteSpan key, ByteSpan nonce, ByteSpan cipher, std::span<std::uint8_t const, gcm_tag_bytes> tag,
                       std::span<std::uint8_t> out) {
    if (out.size() != cipher.size()) return cipher_error("output size");
    CipherCtx ctx;
    if (!gcm_init(ctx.p, false, key, nonce)) return cipher_error("gcm init");
    // The library writes plain bytes before it knows the tag; they are wiped below on a mismatch.
    bool ok = cipher_update(ctx.p, false, cipher, out);
    // The control call takes a non-const pointer, hence the copy of the tag.
    std::array<std::uint8_t, gcm_tag_bytes> expected;
    std::copy(tag.begin(), tag.end(), expected.begin());
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcm_tag_bytes), expected.data()) == 1;
    int outl = 0;
    std::uint8_t tail[16];
    // The final step compares the tag in constant time.
    ok = ok && EVP_DecryptFinal_ex(ctx.p, tail, &outl) == 1;
    // Every failure since the setup ends here, so a failed update is wiped and reported as a
    // mismatch too.
    if (!ok) {
        secure_zero(out.data(), out.size());
        return make_error("tag mismatch");
    }
    return {};
}

struct Aes256Ctr::State {
    CipherCtx ctx;
};

Aes256Ctr::Aes256Ctr() = default;
// Defined where State is complete, as deleting it requires.
Aes256Ctr::~Aes256Ctr() = default;

// Starting again drops the old state and begins a new key stream. A failure leaves no state, so
// apply then refuses to run.
Status Aes256Ctr::start(ByteSpan key, ByteSpan iv) {
    m_state = std::make_unique<State>();
    // OpenSSL's counter mode increments the whole 16-byte block as one big-endian number, wrapping
    // at 2^128, and keeps its place in the key stream between updates.
    if (!m_state->ctx.p || key.size() != aes256_key_size || iv.size() != ctr_iv_bytes ||
        EVP_EncryptInit_ex(m_state->ctx.p, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) != 1) {
        m_state.reset();
        return cipher_error("ctr init");
    }
    return {};
}

// Counter mode XORs data with the key stream, so this same call also decrypts. Calls with 10 and
// then 6 bytes give the same result as one with 16.
Status Aes256Ctr::apply(ByteSpan in, std::span<std::uint8_t> out) {
    if (!m_state) return cipher_error("ctr not started");
    if (out.size() != in.size()) return cipher_error("output size");
    if (!cipher_update(m_state->ctx.p, true, in, out)) return cipher_error("ctr");
    return {};
}

struct Sha256Hasher::State {
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    // Must stay declared after p, which its initialiser reads. Once false it stays false, so one
    // failed step makes all later calls fail.
    bool ok = p && EVP_DigestInit_ex(p, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(p); }
};

Sha256Hasher::Sha256Hasher() : m_state(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;

Status Sha256Hasher::add(ByteSpan data) {
    m_state->ok = m_state->ok && EVP_DigestUpdate(m_state->p, data.data(), data.size()) == 1;
    if (!m_state->ok) return cipher_error("sha256");
    return {};
}

Result<Sha256Digest> Sha256Hasher::finish() {
    Sha256Digest out{};
    unsigned int len = 0;
    if (!m_state->ok || EVP_DigestFinal_ex(m_state->p, out.data(), &len) != 1) return cipher_error("sha256");
    // The digest can be taken once; a later add or finish reports an error.
    m_state->ok = false;
    return out;
}

// Unlike a plain memset, OPENSSL_cleanse is not optimised away when the memory is never read
// again.
void secure_zero(void* p, std::size_t n) {
    if (p && n) OPENSSL_cleanse(p, n);
}

// The time taken depends on n, not on where the first difference lies.
bool equal_in_constant_time(void const* a, void const* b, std::size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

}  // namespace base
