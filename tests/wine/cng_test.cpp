// The cipher facility the Windows build uses instead of OpenSSL (CNG, bcrypt.dll): the three
// primitives the host needs give the published known answers where the tests run.

#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes hex(std::string const& s) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

struct Aes {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    Aes(wchar_t const* mode, Bytes k) {
        EXPECT_EQ(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0), 0);
        EXPECT_EQ(::BCryptSetProperty(alg, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                      static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0),
                  0);
        EXPECT_EQ(::BCryptGenerateSymmetricKey(alg, &key, nullptr, 0, k.data(), static_cast<ULONG>(k.size()), 0), 0);
    }
    ~Aes() {
        if (key) ::BCryptDestroyKey(key);
        if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
    }
};

TEST(Cng, Sha256KnownAnswer) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    ASSERT_EQ(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
    Bytes digest(32);
    std::string abc = "abc";
    EXPECT_EQ(::BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(abc.data()), 3, digest.data(), 32), 0);
    ::BCryptCloseAlgorithmProvider(alg, 0);
    EXPECT_EQ(digest, hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Cng, AesEcbBlockKnownAnswer) {
    Aes aes(BCRYPT_CHAIN_MODE_ECB, hex("000102030405060708090a0b0c0d0e0f"));
    Bytes in = hex("00112233445566778899aabbccddeeff"), out(16);
    ULONG n = 0;
    ASSERT_EQ(::BCryptEncrypt(aes.key, in.data(), 16, nullptr, nullptr, 0, out.data(), 16, &n, 0), 0);
    EXPECT_EQ(out, hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Cng, AesGcmKnownAnswerAndTagCheck) {
    Aes aes(BCRYPT_CHAIN_MODE_GCM, Bytes(16, 0));
    Bytes nonce(12, 0), plain(16, 0), sealed(16), tag(16);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce.data();
    info.cbNonce = 12;
    info.pbTag = tag.data();
    info.cbTag = 16;
    ULONG n = 0;
    ASSERT_EQ(::BCryptEncrypt(aes.key, plain.data(), 16, &info, nullptr, 0, sealed.data(), 16, &n, 0), 0);
    EXPECT_EQ(sealed, hex("0388dace60b6a392f328c2b971b2fe78"));
    EXPECT_EQ(tag, hex("ab6e47d42cec13bdf53a67b21257bddf"));

    Bytes back(16);
    tag[0] ^= 1;
    EXPECT_NE(::BCryptDecrypt(aes.key, sealed.data(), 16, &info, nullptr, 0, back.data(), 16, &n, 0), 0);
    tag[0] ^= 1;
    ASSERT_EQ(::BCryptDecrypt(aes.key, sealed.data(), 16, &info, nullptr, 0, back.data(), 16, &n, 0), 0);
    EXPECT_EQ(back, plain);
}

}  // namespace
