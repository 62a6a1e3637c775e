/*
 * Implements AES-256 in GCM and counter mode, SHA-256 and two memory helpers on top of Windows
 * CNG. Algorithm providers are opened on first use and shared, while key and hash handles belong
 * to small objects that release them in their destructors. Errors come back as Status or Result
 * values, including the case where a provider could not be opened. Aes256Ctr needs start before
 * apply and keeps its place in the key stream between calls; Sha256Hasher takes any number of add
 * calls and then one finish.
 */
#include "platform/base/cipher.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <limits>
#include <string>

namespace base {

namespace {

// Lets aes256_gcm_open tell a tag that does not match from other CNG failures.
constexpr ::NTSTATUS status_auth_tag_mismatch = static_cast<::NTSTATUS>(0xC000A002L);

Error cipher_error(char const* what) { return make_error(std::string("cipher failure: ") + what); }

// Success and informational codes are non-negative; warnings and errors have the top bit set,
// which makes them negative.
bool ok(::NTSTATUS s) { return s >= 0; }

// One provider per algorithm and chaining mode for the whole process; CNG providers may be shared
// between threads.
::BCRYPT_ALG_HANDLE aes_provider(wchar_t const* mode) {
    ::BCRYPT_ALG_HANDLE alg = nullptr;
    if (!ok(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0))) return nullptr;
    auto* bytes = reinterpret_cast<::PUCHAR>(const_cast<wchar_t*>(mode));
    // The size is in bytes and includes the terminator: "ChainingModeGCM" has 15 characters, so
    // (15 + 1) * 2 = 32.
    if (!ok(::BCryptSetProperty(alg, BCRYPT_CHAINING_MODE, bytes, static_cast<::ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0))) {
        ::BCryptCloseAlgorithmProvider(alg, 0);
        return nullptr;
    }
    return alg;
}
::BCRYPT_ALG_HANDLE gcm_provider() {
    // The static is initialised once, even with several threads arriving together. A null result
    // is kept too, so a failed open is not tried again. The handle stays open until the process
    // ends.
    static ::BCRYPT_ALG_HANDLE const alg = aes_provider(BCRYPT_CHAIN_MODE_GCM);
    return alg;
}
::BCRYPT_ALG_HANDLE ecb_provider() {
    static ::BCRYPT_ALG_HANDLE const alg = aes_provider(BCRYPT_CHAIN_MODE_ECB);
    return alg;
}
::BCRYPT_ALG_HANDLE sha256_provider() {
    static ::BCRYPT_ALG_HANDLE const alg = [] {
        ::BCRYPT_ALG_HANDLE a = nullptr;
        return ok(::BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? a : nullptr;
    }();
    return alg;
}

// A key object that is destroyed (and so wiped by CNG) on every path out.
struct Key {
    ::BCRYPT_KEY_HANDLE h = nullptr;
    Key(::BCRYPT_ALG_HANDLE alg, ByteSpan key) {
        // A missing provider, a wrong key length or a failed call all leave h null, which is what
        // users of Key test.
        if (!alg || key.size() != aes256_key_size ||
            !ok(::BCryptGenerateSymmetricKey(alg, &h, nullptr, 0, const_cast<::PUCHAR>(key.data()),
                                             static_cast<::ULONG>(key.size()), 0)))
            h = nullptr;
    }
    ~Key() {
        if (h) ::BCryptDestroyKey(h);
    }
    // A copy would destroy the same handle twice.
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;
};

// GCM's nonce and tag (CNG reads the tag when decrypting and writes it when encrypting).
::BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcm_info(ByteSpan nonce, ::PUCHAR tag) {
    ::BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // Zeroes the structure and fills in the size and version CNG expects. The fields not set below
    // stay zero, so no additional authenticated data is used.
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    // Only pointers are stored, so the nonce and tag buffers must outlive the CNG call.
    info.pbNonce = const_cast<::PUCHAR>(nonce.data());
    info.cbNonce = static_cast<::ULONG>(nonce.size());
    info.pbTag = tag;
    info.cbTag = static_cast<::ULONG>(gcm_tag_bytes);
    return info;
}

bool fits_ulong(std::size_t n) { return n <= std::numeric_limits<::ULONG>::max(); }

}  // namespace

// Writes ciphertext of the same length as `plain`, as GCM needs no padding, and the tag
// separately. The caller must not use a nonce twice with one key, since GCM then loses both
// secrecy and authenticity.
Status aes256_gcm_seal(ByteSpan key, ByteSpan nonce, ByteSpan plain, std::span<std::uint8_t> out,
                       std::span<std::uint8_t, gcm_tag_bytes> tag) {
    if (out.size() != plain.size()) return cipher_error("output size");
    // CNG takes the whole message in one call here; its lengths are 32-bit.
    if (!fits_ulong(plain.size())) return cipher_error("gcm size");
    Key k(gcm_provider(), key);
    if (!k.h || nonce.size() != gcm_nonce_bytes) return cipher_error("gcm init");
    auto info = gcm_info(nonce, tag.data());
    ::ULONG written = 0;
    if (!ok(::BCryptEncrypt(k.h, const_cast<::PUCHAR>(plain.data()), static_cast<::ULONG>(plain.size()), &info, nullptr, 0,
                            out.data(), static_cast<::ULONG>(out.size()), &written, 0)) ||
        written != plain.size())
        return cipher_error("gcm encrypt");
    return {};
}

Status aes256_gcm_open(ByteSpan key, ByteSpan nonce, ByteSpan cipher, std::span<std::uint8_t const, gcm_tag_bytes> tag,
                       std::span<std::uint8_t> out) {
    if (out.size() != cipher.size()) return cipher_error("output size");
    if (!fits_ulong(cipher.size())) return cipher_error("gcm size");
    if (cipher.empty()) {
        // Wine's CNG accepts any tag on an empty message; the tag of nothing is checked here.
        std::array<std::uint8_t, gcm_tag_bytes> expected{};
        // Sealing an empty message yields just the tag for this key and nonce, and checks the
        // lengths of both on the way.
        if (auto st = aes256_gcm_seal(key, nonce, {}, {}, expected); !st) return st;
        if (!equal_in_constant_time(expected.data(), tag.data(), tag.size())) return make_error("tag mismatch");
        return {};
    }
    Key k(gcm_provider(), key);
    if (!k.h || nonce.size() != gcm_nonce_bytes) return cipher_error("gcm init");
    auto info = gcm_info(nonce, const_cast<::PUCHAR>(tag.data()));
    ::ULONG written = 0;
    ::NTSTATUS const s = ::BCryptDecrypt(k.h, const_cast<::PUCHAR>(cipher.data()), static_cast<::ULONG>(cipher.size()), &info,
                                         nullptr, 0, out.data(), static_cast<::ULONG>(out.size()), &written, 0);
    if (!ok(s) || written != cipher.size()) {
        // Whatever was written before the tag was checked goes.
        secure_zero(out.data(), out.size());
        // A wrong key, a wrong nonce and altered data all show up as a tag mismatch; GCM cannot
        // tell them apart.
        return s == status_auth_tag_mismatch ? make_error("tag mismatch") : cipher_error("gcm decrypt");
    }
    return {};
}

// CNG has no counter mode: the key stream is the ECB encryption of successive counter blocks,
// made a batch at a time.
struct Aes256Ctr::State {
    static constexpr std::size_t batch = 4096;
    Key key;
    std::array<std::uint8_t, 16> counter{};
    std::array<std::uint8_t, batch> stream{};
    // Starting at `batch` marks the stream as empty, so the first apply refills before it reads
    // any of it.
    std::size_t used = batch;  // bytes of `stream` already spent
    // The copy relies on start having checked the length of the iv.
    State(ByteSpan k, ByteSpan iv) : key(ecb_provider(), k) { std::copy(iv.begin(), iv.end(), counter.begin()); }
    ~State() {
        secure_zero(stream.data(), stream.size());
        secure_zero(counter.data(), counter.size());
    }
    // Lays out 4096 / 16 = 256 successive counter blocks and encrypts them in place, leaving
    // `counter` at the first value of the next batch. The increment carries from the last byte: an
    // ending of 00 ff becomes 01 00, because ff wraps to 0 and the loop moves on to the byte
    // before it.
    bool refill() {
        for (std::size_t at = 0; at < batch; at += 16) {
            std::copy(counter.begin(), counter.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
            // The whole block is one big-endian number, wrapping at 2^128.
            for (std::size_t i = counter.size(); i-- > 0 && ++counter[i] == 0;) {
            }
        }
        ::ULONG written = 0;
        if (!ok(::BCryptEncrypt(key.h, stream.data(), batch, nullptr, nullptr, 0, stream.data(), batch, &written, 0)) ||
            written != batch)
            return false;
        used = 0;
        return true;
    }
};

Aes256Ctr::Aes256Ctr() = default;
// Defined after State, because destroying m_state needs the complete type.
Aes256Ctr::~Aes256Ctr() = default;

Status Aes256Ctr::start(ByteSpan key, ByteSpan iv) {
    if (iv.size() != ctr_iv_bytes) return cipher_error("ctr init");
    // Replaces any earlier state, so a second start begins a new key stream.
    m_state = std::make_unique<State>(key, iv);
    if (!m_state->key.h) {
        // Without a usable key the state is dropped, and apply then reports that the cipher was
        // not started.
        m_state.reset();
        return cipher_error("ctr init");
    }
    return {};
}

// XORs with the key stream, so the same call encrypts and decrypts. The position carries over
// between calls: with 4000 bytes of a batch used, an input of 200 takes the last 96, refills and
// takes 104 from the next batch.
Status Aes256Ctr::apply(ByteSpan in, std::span<std::uint8_t> out) {
    if (!m_state) return cipher_error("ctr not started");
    if (out.size() != in.size()) return cipher_error("output size");
    State& s = *m_state;
    for (std::size_t done = 0; done < in.size();) {
        if (s.used == State::batch && !s.refill()) return cipher_error("ctr");
        std::size_t const n = std::min(in.size() - done, State::batch - s.used);
        for (std::size_t i = 0; i < n; ++i) out[done + i] = in[done + i] ^ s.stream[s.used + i];
        s.used += n;
        done += n;
    }
    return {};
}

struct Sha256Hasher::State {
    ::BCRYPT_HASH_HANDLE h = nullptr;
    // Must stay declared after h: its initialiser fills h, and in the other order h's own
    // initialiser would then overwrite the handle with null. The qualified base::ok is needed
    // because this member hides the function.
    bool ok = sha256_provider() && base::ok(::BCryptCreateHash(sha256_provider(), &h, nullptr, 0, nullptr, 0, 0));
    ~State() {
        if (h) ::BCryptDestroyHash(h);
    }
};

Sha256Hasher::Sha256Hasher() : m_state(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;

Status Sha256Hasher::add(ByteSpan data) {
    // CNG takes 32-bit lengths, so input goes in pieces of at most 1 GiB; 2.5 GiB takes three
    // calls.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    for (std::size_t done = 0; m_state->ok && done < data.size(); done += chunk) {
        ::ULONG const n = static_cast<::ULONG>(std::min(chunk, data.size() - done));
        // A failure sticks: every later add and finish on this hasher fails as well.
        m_state->ok = ok(::BCryptHashData(m_state->h, const_cast<::PUCHAR>(data.data() + done), n, 0));
    }
    if (!m_state->ok) return cipher_error("sha256");
    return {};
}

Result<Sha256Digest> Sha256Hasher::finish() {
    Sha256Digest out{};
    if (!m_state->ok || !ok(::BCryptFinishHash(m_state->h, out.data(), static_cast<::ULONG>(out.size()), 0)))
        return cipher_error("sha256");
    // The CNG hash object cannot be reused once finished, so later calls are made to fail here.
    m_state->ok = false;
    return out;
}

void secure_zero(void* p, std::size_t n) {
    // Unlike a plain memset, SecureZeroMemory is not optimised away when the buffer is not read
    // again.
    if (p && n) ::SecureZeroMemory(p, n);
}

// Goes through all n bytes and collects the differences, so the time taken does not show where the
// first one is. The volatile reads keep the compiler from stopping early. With n = 0 the result is
// true.
bool equal_in_constant_time(void const* a, void const* b, std::size_t n) {
    auto const* x = static_cast<unsigned char const volatile*>(a);
    auto const* y = static_cast<unsigned char const volatile*>(b);
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (x[i] ^ y[i]));
    return diff == 0;
}

}  // namespace base
