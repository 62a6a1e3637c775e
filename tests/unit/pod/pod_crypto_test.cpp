// The cipher wrappers against published test vectors, and the format's small helpers (name hash,
// filler generator, capacity and offset rules).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "src/services/pod_format.h"
#include "tests/unit/pod/pod_bytes.h"

namespace {

using namespace services;
using pod_test::Bytes;
using pod_test::from_hex;
using pod_test::to_hex;

KeyView key_view(Bytes const& k) { return KeyView(k.data(), 32); }

// AES-256-GCM without additional data: the published GCM test cases 13, 14 and 15 (AES-256).
TEST(PodCipher, GcmPublishedVectors) {
    struct Row {
        char const* name;
        char const* key;
        char const* nonce;
        char const* plain;
        char const* cipher;
        char const* tag;
    } const rows[] = {
        {"case 13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"case 14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes const key = from_hex(r.key), nonce = from_hex(r.nonce), plain = from_hex(r.plain);
        std::span<std::uint8_t const, 12> const n(nonce.data(), 12);
        Bytes cipher(plain.size());
        std::array<std::uint8_t, 16> tag{};
        ASSERT_TRUE(aes256_gcm_encrypt(key_view(key), n, plain, cipher, tag));
        EXPECT_EQ(to_hex(cipher), r.cipher);
        EXPECT_EQ(to_hex(tag), r.tag);

        Bytes back(cipher.size(), 0xAA);
        ASSERT_TRUE(aes256_gcm_decrypt(key_view(key), n, cipher, tag, back));
        EXPECT_EQ(back, plain);

        // Any changed tag bit is refused, and nothing decrypted is left in the output.
        tag[15] ^= 0x01;
        Bytes refused(cipher.size(), 0xAA);
        auto st = aes256_gcm_decrypt(key_view(key), n, cipher, tag, refused);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "tag mismatch");
        EXPECT_EQ(refused, Bytes(cipher.size(), 0));
    }
}

// AES-256-CTR: SP 800-38A F.5.5 (encrypt) and F.5.6 (decrypt), four blocks.
TEST(PodCipher, CtrPublishedVectors) {
    Bytes const key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    Bytes const iv = from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    Bytes const plain = from_hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    std::string const cipher =
        "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";
    std::span<std::uint8_t const, 16> const ivs(iv.data(), 16);
    Bytes out(plain.size());
    ASSERT_TRUE(aes256_ctr(key_view(key), ivs, plain, out));
    EXPECT_EQ(to_hex(out), cipher);
    Bytes back(out.size());
    ASSERT_TRUE(aes256_ctr(key_view(key), ivs, out, back));
    EXPECT_EQ(back, plain);

    // A last partial block takes only the keystream bytes it needs.
    Bytes part(plain.begin(), plain.begin() + 21), part_out(21);
    ASSERT_TRUE(aes256_ctr(key_view(key), ivs, part, part_out));
    EXPECT_EQ(to_hex(part_out), cipher.substr(0, 42));
}

// The counter is the whole 16-byte block: after ff..ff comes 00..00, and a carry runs through all
// bytes (the low 64 bits alone would not carry into the high ones).
TEST(PodCipher, CtrCounterIsOne128BitNumber) {
    Bytes const key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    struct Row {
        char const* iv;
        char const* next;
    } const rows[] = {
        {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
        {"0000000000000000ffffffffffffffff", "00000000000000010000000000000000"},
        {"000102030405060708090a0b0c0d0eff", "000102030405060708090a0b0c0d0f00"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.iv);
        Bytes const iv = from_hex(r.iv), next = from_hex(r.next);
        Bytes const zeros(32, 0);
        Bytes two(32);
        ASSERT_TRUE(aes256_ctr(key_view(key), std::span<std::uint8_t const, 16>(iv.data(), 16), zeros, two));
        Bytes one(16);
        ASSERT_TRUE(aes256_ctr(key_view(key), std::span<std::uint8_t const, 16>(next.data(), 16), Bytes(16, 0), one));
        EXPECT_EQ(Bytes(two.begin() + 16, two.end()), one);
    }
}

TEST(PodCipher, Sha256AndHex) {
    struct Row {
        std::string in;
        char const* hex;
    } const rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(hex_lower(sha256(byte_view(r.in))), r.hex);
    }
}

TEST(PodFormatHelpers, Fnv1a64) {
    struct Row {
        char const* name;
        std::uint64_t hash;
    } const rows[] = {
        {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fnv1a64(r.name), r.hash);
    }
}

TEST(PodFormatHelpers, SplitMix64FromSeedZeroAndLittleEndianFiller) {
    SplitMix64 g{0};
    EXPECT_EQ(g.next(), 0xe220a8397b1dcdafull);
    EXPECT_EQ(g.next(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(g.next(), 0x06c45d188009454full);

    // 11 bytes: the first value whole, least significant byte first, then 3 bytes of the second.
    Bytes out(11);
    fill_filler(0, out);
    EXPECT_EQ(to_hex(out), "afcd1d7b39a820e2f465b9");
}

TEST(PodFormatHelpers, FillerSeed) {
    EXPECT_EQ(filler_seed(0, 0), 0x2545f4914f6cdd1dull);
    EXPECT_EQ(filler_seed(0x8000000000000001ull, 5), (0x0000000000000002ull ^ 0x2545f4914f6cdd1dull ^ 5));
    // A clock before 1970 counts as 0.
    EXPECT_EQ(filler_seed(7, -1), filler_seed(7, 0));
}

// Capacity of a slot of n bytes (16-byte IV plus the asset), and the refusal past the 32-bit field.
TEST(PodFormatHelpers, SlotCapacity) {
    struct Row {
        std::uint64_t slot_bytes;
        std::uint64_t capacity;  // 0: refused
    } const rows[] = {
        {17, 65536},
        {16 + 65520, 65536},
        {16 + 65521, 131072},
        {65537, 131072},
        {0xFFFF0000ull, 0xFFFF0000ull},
        {0xFFFF0001ull, 0},  // would round up to 2^32, which the field cannot hold
        {0xFFFFFFFFull, 0},
        {std::uint64_t{1} << 40, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.slot_bytes);
        auto c = slot_capacity(r.slot_bytes);
        if (r.capacity == 0) {
            ASSERT_FALSE(c);
            EXPECT_EQ(c.error().message.rfind("asset too large for the pod", 0), 0u) << c.error().message;
        } else {
            ASSERT_TRUE(c);
            EXPECT_EQ(*c, r.capacity);
        }
    }
}

// Where a slot may start: it must end at or before 4 GiB, as 32-bit offsets can describe nothing later.
TEST(PodFormatHelpers, SlotOffsetStaysInsideFourGiB) {
    std::uint64_t const four_gib = std::uint64_t{1} << 32;
    struct Row {
        std::uint64_t offset, capacity;
        bool ok;
    } const rows[] = {
        {3456, 65536, true},
        {four_gib - 65536, 65536, true},
        {four_gib - 65535, 65536, false},
        {four_gib, 65536, false},
        {four_gib + 3456, 65536, false},  // a 32-bit offset would wrap into the header
        {std::numeric_limits<std::uint64_t>::max(), 65536, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.offset);
        auto o = slot_offset(r.offset, r.capacity);
        EXPECT_EQ(o.has_value(), r.ok);
        if (o) EXPECT_EQ(*o, r.offset);
        else EXPECT_EQ(o.error().message.rfind("pod would pass 4 GiB", 0), 0u) << o.error().message;
    }
}

}  // namespace
