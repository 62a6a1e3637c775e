// The bytes of pond.pod: the header and table written by seal_pod_toc, read back here with OpenSSL
// directly (not with the writer's code), and the reader's checks on hand-made files.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "src/services/pod_file.h"
#include "src/services/pod_format.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using namespace services;
using pod_test::Bytes;
using pod_test::Key;
using pod_test::key_of;

// Reads four bytes as a little-endian number, starting from the highest byte: 40 0D 00 00 gives
// 0x0D40, which is 3392. The cast to an unsigned byte matters because a plain char may be signed,
// and a byte of 0x80 or more would then spread ones over the upper bits. The caller must make sure
// that off + 3 lies inside the string.
std::uint32_t u32_at(std::string const& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[off + i]);
    return v;
}
std::uint64_t u64_at(Bytes const& s, std::size_t off) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | s[off + i];
    return v;
}

// The plain table of an image, decrypted by the test itself; nullopt on a wrong tag.
std::optional<Bytes> independent_open(std::string const& image, Key const& key) {
    // The offsets used below are the file layout: nonce at 16 (12 bytes), tag at 28 (16 bytes),
    // table at 64 (3392 bytes, up to 3456). The size is not checked here, so the image must hold
    // at least 3456 bytes.
    auto const* p = reinterpret_cast<std::uint8_t const*>(image.data());
    Bytes plain(3392);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    Bytes tag(p + 28, p + 44);
    // The order matters to OpenSSL: cipher first, then nonce length, then key and nonce, and the
    // expected tag before the final call, which is the step that compares it. The && chain stops
    // at the first failure, and the context is freed on either outcome.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), p + 16) == 1 &&
              EVP_DecryptUpdate(ctx, plain.data(), &len, p + 64, 3392) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain.data() + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // DecryptUpdate has already filled the buffer before the tag is compared, so on a mismatch
    // those bytes are dropped instead of being returned.
    if (!ok) return std::nullopt;
    return plain;
}

// Builds an entry that depends only on i, so a test can call it again to get the expected value.
// Slots lie back to back after the 3456-byte header and table: entry 2 starts at 3456 + 2 * 65536
// = 134528. Each field differs from the others, so swapped fields would show up in a comparison.
PodTocEntry entry(std::uint64_t i) {
    PodTocEntry e;
    e.name_hash = 0x1122334455667788ull + i;
    e.offset = static_cast<std::uint32_t>(3456 + 65536 * i);
    e.length = static_cast<std::uint32_t>(100 + i);
    e.capacity = 65536;
    for (std::size_t b = 0; b < 32; ++b) e.sha256[b] = static_cast<std::uint8_t>(i + b);
    return e;
}

std::vector<PodTocEntry> entries(std::size_t n) {
    std::vector<PodTocEntry> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(entry(i));
    return v;
}

// Writes a hand-made pod: header fields as given, the plain table sealed by the test itself.
std::string craft_pod(Key const& key, Bytes const& plain_toc, std::uint32_t version = 1, std::uint32_t toc_len = 3392) {
    std::string image(3456, '\0');
    std::memcpy(image.data(), "FINPOD1\0", 8);
    // Both numbers are stored lowest byte first. toc_len changes only this header field; the
    // sealed table stays 3392 bytes, so a row with 3391 tests the length check and not a damaged
    // table.
    for (int i = 0; i < 4; ++i) {
        image[8 + i] = static_cast<char>(version >> (8 * i));
        image[12 + i] = static_cast<char>(toc_len >> (8 * i));
    }
    // A fixed nonce, not one derived from the table as seal_pod_toc does. These pods still load,
    // which shows that the reader takes the nonce from the header and does not derive it again.
    std::uint8_t nonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    std::memcpy(image.data() + 16, nonce, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(image.data());
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce);
    EVP_EncryptUpdate(ctx, out + 64, &len, plain_toc.data(), 3392);
    EVP_EncryptFinal_ex(ctx, out + 64 + len, &len);
    // The tag exists only after EncryptFinal, so it is fetched last and written into the header at
    // byte 28.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + 28);
    EVP_CIPHER_CTX_free(ctx);
    return image;
}

// The count is written as given, even when the table cannot hold that many entries, so the
// reader's bounds check can be tested. Only the first byte of each entry is set, to i + 1; at most
// 65 entries fit, so the values never wrap and stay distinct.
Bytes plain_toc_with_count(std::uint32_t count) {
    Bytes t(3392, 0);
    for (int i = 0; i < 4; ++i) t[i] = static_cast<std::uint8_t>(count >> (8 * i));
    // Distinct entries as far as the area reaches.
    for (std::size_t i = 0; i < count && 4 + 52 * (i + 1) <= 3392; ++i) t[4 + 52 * i] = static_cast<std::uint8_t>(i + 1);
    return t;
}

class PodFormat : public pod_test::PodHome {};

TEST_F(PodFormat, SealedLayoutReadByAnIndependentReader) {
    Key const key = key_of(1);
    auto const list = entries(3);
    std::string image = new_pod_image();
    ASSERT_EQ(image.size(), 3456u);
    ASSERT_TRUE(seal_pod_toc(image, KeyView(key), list));
    ASSERT_EQ(image.size(), 3456u);

    EXPECT_EQ(std::memcmp(image.data(), "FINPOD1\0", 8), 0);
    EXPECT_EQ(u32_at(image, 8), 1u);
    EXPECT_EQ(u32_at(image, 12), 3392u);
    EXPECT_EQ(image.substr(44, 20), std::string(20, '\0'));

    auto plain = independent_open(image, key);
    ASSERT_TRUE(plain);
    EXPECT_EQ(u32_at(std::string(plain->begin(), plain->end()), 0), 3u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        std::size_t const at = 4 + 52 * i;
        // A copy as a string, because u32_at reads from a string while the decrypted table is a
        // byte vector.
        std::string const s(plain->begin(), plain->end());
        EXPECT_EQ(u64_at(*plain, at), list[i].name_hash);
        EXPECT_EQ(u32_at(s, at + 8), list[i].offset);
        EXPECT_EQ(u32_at(s, at + 12), list[i].length);
        EXPECT_EQ(u32_at(s, at + 16), list[i].capacity);
        EXPECT_TRUE(std::equal(list[i].sha256.begin(), list[i].sha256.end(), plain->begin() + at + 20));
    }
    // Everything after the third entry, from byte 4 + 52 * 3 = 160 to the end, must be zero.
    EXPECT_TRUE(std::all_of(plain->begin() + 4 + 52 * 3, plain->end(), [](std::uint8_t b) { return b == 0; }));

    // The nonce is the start of SHA-256 over the format's label, the key and the plain table.
    std::string const label = "finwhirl pod toc v1";
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::uint8_t d[32];
    unsigned int n = 0;
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    EVP_DigestUpdate(md, label.data(), label.size());
    EVP_DigestUpdate(md, key.data(), key.size());
    // The whole 3392-byte table goes into the hash, including the zero bytes after the last entry,
    // not just the part in use.
    EVP_DigestUpdate(md, plain->data(), plain->size());
    EVP_DigestFinal_ex(md, d, &n);
    EVP_MD_CTX_free(md);
    EXPECT_EQ(image.substr(16, 12), std::string(reinterpret_cast<char*>(d), 12));
}

// Equal key and entries must give equal files byte for byte, which works because the nonce comes
// from the content and not from a random source.
TEST_F(PodFormat, SealingIsDeterministicAndKeepsReservedBytesAndSlots) {
    Key const key = key_of(2);
    std::string a = new_pod_image(), b = new_pod_image();
    ASSERT_TRUE(seal_pod_toc(a, KeyView(key), entries(5)));
    ASSERT_TRUE(seal_pod_toc(b, KeyView(key), entries(5)));
    EXPECT_EQ(a, b);

    // An existing pod's reserved bytes and slot bytes survive a reseal with other entries.
    std::string image = a + std::string(70000, 'S');
    // Fills the reserved bytes with 0xE0 to 0xF3, all different and none zero, so clearing or
    // shifting them would be noticed.
    for (int i = 44; i < 64; ++i) image[i] = static_cast<char>(0xE0 + i - 44);
    std::string const before = image;
    ASSERT_TRUE(seal_pod_toc(image, KeyView(key), entries(2)));
    EXPECT_EQ(image.substr(44, 20), before.substr(44, 20));
    EXPECT_EQ(image.substr(3456), before.substr(3456));
    EXPECT_NE(image.substr(16, 12), before.substr(16, 12));  // another table, another nonce

    // A short image grows to the header and table.
    std::string empty;
    ASSERT_TRUE(seal_pod_toc(empty, KeyView(key), {}));
    EXPECT_EQ(empty.size(), 3456u);
}

TEST_F(PodFormat, SealCapIs64) {
    Key const key = key_of(3);
    std::string image = new_pod_image();
    // 64 entries take 4 + 52 * 64 = 3332 bytes. A 65th would still fit in the 3392-byte area, so
    // the writer's limit is a rule of its own and not a matter of space.
    ASSERT_TRUE(seal_pod_toc(image, KeyView(key), entries(64)));
    auto loaded = parse_pod_toc(image, KeyView(key));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, entries(64));

    std::string const before = image;
    auto st = seal_pod_toc(image, KeyView(key), entries(65));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "pod toc overflow: 65 entries > cap 64");
    // A refused seal must leave the image as it was, so the caller still holds a valid pod.
    EXPECT_EQ(image, before);
}

// The reader on hand-made files: each row one change to a valid pod and the answer it gets.
TEST_F(PodFormat, LoadChecksInOrder) {
    Key const key = key_of(4);
    std::string const good = craft_pod(key, plain_toc_with_count(0));
    // g++ 12 at -O2 wrongly sees a write past the end of the copied string here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    auto flip = [](std::string s, std::size_t byte) {
        s.at(byte) = static_cast<char>(s.at(byte) ^ 0x01);
        return s;
    };
#pragma GCC diagnostic pop
    // The count rows follow from the table size: 65 entries need 4 + 52 * 65 = 3384 bytes and are
    // read, although the writer stops at 64, while 66 need 3436 and are refused. The version is
    // not checked, so changed version bytes still load. A file one byte short of 3456 gets the
    // same answer as a wrong magic.
    struct Row {
        char const* what;
        std::string file;
        Key key;
        std::string result;  // "n" entries, or the error text
    } const rows[] = {
        {"empty 3456-byte pod", good, key, "0"},
        {"cut to 3455 bytes", good.substr(0, 3455), key, "pod bad magic"},
        {"empty file", "", key, "pod bad magic"},
        {"magic without its zero byte", flip(good, 7), key, "pod bad magic"},
        {"version 2", craft_pod(key, plain_toc_with_count(0), 2), key, "0"},
        {"version bytes changed", flip(good, 9), key, "0"},
        {"reserved bytes changed", flip(flip(good, 44), 63), key, "0"},
        {"toc_len 3391", craft_pod(key, plain_toc_with_count(0), 1, 3391), key, "pod toc len mismatch"},
        {"another key", good, key_of(5), "pod toc decrypt failed"},
        {"nonce bit", flip(good, 16), key, "pod toc decrypt failed"},
        {"tag bit", flip(good, 43), key, "pod toc decrypt failed"},
        {"first toc bit", flip(good, 64), key, "pod toc decrypt failed"},
        {"last toc bit", flip(good, 3455), key, "pod toc decrypt failed"},
        {"count 65", craft_pod(key, plain_toc_with_count(65)), key, "65"},
        {"count 66", craft_pod(key, plain_toc_with_count(66)), key, "pod toc truncated"},
        {"count 2^32-1", craft_pod(key, plain_toc_with_count(0xFFFFFFFF)), key, "pod toc truncated"},
        {"slot bytes after the table", good + "anything", key, "0"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::create_directories(cache_dir());
        pod_test::write_all(pod_path(), r.file);
        auto loaded = load_pod_toc(KeyView(r.key));
        // Success and failure are both compared as text, so a row that loads when it should fail,
        // or the reverse, reports what it got.
        if (loaded) EXPECT_EQ(std::to_string(loaded->size()), r.result);
        else EXPECT_EQ(loaded.error().message, r.result);
        EXPECT_EQ(pod_test::read_all(pod_path()), r.file);  // never changed by a load
    }
}

// Bits from byte 16 to the end of the table are covered by the tag; the reserved bytes 44 to 63
// are not, and a change there goes unnoticed.
TEST_F(PodFormat, EveryAuthenticatedBitIsChecked) {
    Key const key = key_of(6);
    std::string image = new_pod_image();
    ASSERT_TRUE(seal_pod_toc(image, KeyView(key), entries(2)));
    // Flips one bit in every third byte. Since 3 and 8 share no factor, the bit position runs
    // through all eight values: byte 16 flips bit 0, byte 19 bit 3, byte 22 bit 6, byte 25 bit 1.
    // The steps land in the nonce, the tag, the reserved bytes and the table.
    for (std::size_t byte = 16; byte < 3456; byte += 3) {
        std::string bad = image;
        bad[byte] = static_cast<char>(bad[byte] ^ (1 << (byte % 8)));
        auto r = parse_pod_toc(bad, KeyView(key));
        bool const reserved = byte >= 44 && byte < 64;
        if (reserved) {
            ASSERT_TRUE(r) << byte;
            ASSERT_EQ(*r, entries(2)) << byte;
        } else {
            ASSERT_FALSE(r) << byte;
            ASSERT_EQ(r.error().message, "pod toc decrypt failed") << byte;
        }
    }
}

// With no pod written, the two readers report the absence differently: load_pod_toc by its
// message, read_pod_file by the error code ENOENT. A caller can use that code to tell a missing
// file from other read errors.
TEST_F(PodFormat, MissingFileIsNotFound) {
    auto r = load_pod_toc(KeyView(key_of(7)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "pod not found");
    // Ties the path used by the code to the one the fixture writes to; the tests that place a file
    // by hand depend on the two being equal.
    EXPECT_EQ(pod_file_path(), pod_path());
    auto raw = read_pod_file();
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().code, ENOENT);
}

}  // namespace
