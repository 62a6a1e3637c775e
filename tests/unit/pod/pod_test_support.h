#pragma once
// Helpers of the asset-cache tests: a throw-away user-data folder and data-protection folder, the
// page's side of an asset (encrypting it as the page does, with OpenSSL directly; on Windows, which
// has no OpenSSL, with the system's primitives that the cipher tests check against published
// vectors), hex and Base64 for fixtures, and a recorded command call.

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/base/cipher.h"
#else
#include <openssl/evp.h>
#endif

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/app.h"
#include "platform/win32/crypt.h"
#include "platform/win32/kernel32.h"
#include "src/services/content_key.h"
#include "src/services/harden.h"
#include "tests/support/test_os.h"
#include "tests/unit/pod/pod_bytes.h"

namespace pod_test {

inline Key key_of(std::uint8_t seed) {
    Key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return k;
}

#ifdef _WIN32
// Standard padded Base64 (the fixture's own encoder, not the one under test).
inline std::string b64(std::span<std::uint8_t const> bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

inline Bytes ctr(Key const& key, Bytes const& iv, Bytes const& in) {
    Bytes out(in.size());
    base::Aes256Ctr stream;
    EXPECT_TRUE(stream.start(key, iv) && stream.apply(in, out));
    return out;
}

inline std::string sha_hex(Bytes const& data) {
    base::Sha256Hasher h;
    EXPECT_TRUE(h.add(data));
    auto d = h.finish();
    return d ? to_hex(*d) : std::string();
}
#else
// Standard padded Base64, via OpenSSL (the fixture's own encoder, not the one under test).
inline std::string b64(std::span<std::uint8_t const> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline Bytes ctr(Key const& key, Bytes const& iv, Bytes const& in) {
    Bytes out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), iv.data());
    if (!in.empty()) EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline std::string sha_hex(Bytes const& data) {
    std::array<std::uint8_t, 32> d{};
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr);
    return to_hex(d);
}

#endif

inline Bytes plain_of(std::size_t n, std::uint8_t seed) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return p;
}

// An asset as the page sends it: IV and ciphertext in Base64, and the plain digest.
struct PageAsset {
    Bytes plain;
    Bytes slot;  // IV and ciphertext
    std::string data_b64;
    std::string sha;
};

inline PageAsset page_asset(Key const& key, Bytes plain, std::uint8_t iv_seed = 1) {
    Bytes iv(16);
    for (std::size_t i = 0; i < 16; ++i) iv[i] = static_cast<std::uint8_t>(iv_seed + i);
    Bytes slot = iv;
    Bytes const c = ctr(key, iv, plain);
    slot.insert(slot.end(), c.begin(), c.end());
    PageAsset a;
    a.data_b64 = b64(slot);
    a.slot = slot;
    a.sha = sha_hex(plain);
    a.plain = std::move(plain);
    return a;
}

inline std::string read_all(std::filesystem::path const& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_all(std::filesystem::path const& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The simulated data protection, as key.bin uses it: an empty text when protection fails.
inline std::string protect(std::string_view data) {
    win::DATA_BLOB in{static_cast<win::DWORD>(data.size()), reinterpret_cast<win::BYTE*>(const_cast<char*>(data.data()))};
    win::DATA_BLOB out;
    if (!win::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return {};
    std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
    win::LocalFree(out.pbData);
    return blob;
}

// nullopt with the last error when it fails.
inline std::optional<std::string> unprotect(std::string blob, win::DWORD* error = nullptr) {
    win::DATA_BLOB in{static_cast<win::DWORD>(blob.size()), reinterpret_cast<win::BYTE*>(blob.data())};
    win::DATA_BLOB out;
    win::SetLastError(0xDEAD);
    if (!win::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        if (error) *error = win::GetLastError();
        return std::nullopt;
    }
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    win::LocalFree(out.pbData);
    return plain;
}


// The key in memory; a test fails when there is none.
inline Key current_key() {
    auto k = services::asset_key();
    EXPECT_TRUE(k);
    Key out{};
    if (k) out = k->bytes;
    return out;
}

// A fresh user-data folder and data-protection folder per test; the key in memory is cleared
// before and after, and hardening threads are waited for.
class PodHome : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fwtest::make_temp_dir("fw-pod-");
        m_userdata = m_root / "userdata";
        std::filesystem::create_directories(m_userdata);
        fwtest::set_env("FINWHIRL_USERDATA_DIR", m_userdata.string());
        fwtest::set_env("FINWHIRL_SIM_PROTECT_DIR", (m_root / "protect").string());
        ASSERT_TRUE(services::asset_key_clear());
    }
    void TearDown() override {
        EXPECT_TRUE(services::wait_hardening_idle(60'000));
        (void)services::asset_key_clear();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        fwtest::set_env("FINWHIRL_USERDATA_DIR", std::nullopt);
        fwtest::set_env("FINWHIRL_SIM_PROTECT_DIR", std::nullopt);
    }

    std::filesystem::path cache_dir() const { return m_userdata / "assets-cache" / "v2"; }
    std::filesystem::path pod_path() const { return cache_dir() / "pond.pod"; }

    void set_key(Key const& k) { ASSERT_TRUE(services::asset_set_key(b64(k))); }

    std::filesystem::path m_root;
    std::filesystem::path m_userdata;
};

// A command call whose answer is recorded.
struct RecordedCall {
    webview::CommandCall call;
    std::optional<bool> ok;
    webview::Json value;
    RecordedCall(std::string name, webview::Json args) {
        call.name = std::move(name);
        call.args = std::move(args);
        call.responder = webview::Responder([this](bool o, webview::Json v) {
            ok = o;
            value = std::move(v);
        });
    }
    RecordedCall(RecordedCall const&) = delete;
};

}  // namespace pod_test
