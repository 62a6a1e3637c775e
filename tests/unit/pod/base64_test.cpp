// The strict Base64 decoder and the encoder.

#include <gtest/gtest.h>

#include <string>

#include "src/services/base64.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using services::base64_decode;
using services::base64_encode;

std::string as_text(std::vector<std::uint8_t> const& v) { return std::string(v.begin(), v.end()); }

// Canonical texts decode to their bytes (RFC 4648 section 10 vectors and the full alphabet).
TEST(Base64Strict, DecodesCanonicalText) {
    struct Row {
        std::string in, out;
    } const rows[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.in);
        auto d = base64_decode(r.in);
        ASSERT_TRUE(d) << d.error().message;
        EXPECT_EQ(as_text(*d), r.out);
    }
}

// Non-canonical or foreign text: the first fault found, with its exact text. Scanning runs left to
// right over symbols; then the length, the padding and the last symbol's spare bits.
TEST(Base64Strict, RejectsWithExactTexts) {
    struct Row {
        std::string in, error;
    } const rows[] = {
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9-", "Invalid symbol 45, offset 3."},          // URL-safe alphabet is not ours
        {"Zm9_", "Invalid symbol 95, offset 3."},
        {std::string("Zm9\xc3\xa9", 5), "Invalid symbol 195, offset 3."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},      // '=' in the middle
        {"Z=g=", "Invalid symbol 61, offset 1."},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},                        // unpadded
        {"Zm8", "Invalid padding"},
        {"Zg=", "Invalid padding"},                       // short padding
        {"Zg===", "Invalid padding"},                     // surplus padding
        {"Z===", "Invalid padding"},
        {"====", "Invalid padding"},
        {"=", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},    // leftover bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.in);
        auto d = base64_decode(r.in);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message, r.error);
    }
}

// A 32-byte key: 44 padded characters decode, the 43 unpadded ones do not.
TEST(Base64Strict, KeyLengths) {
    auto const key = pod_test::key_of(3);
    std::string const text = pod_test::b64(key);
    ASSERT_EQ(text.size(), 44u);
    auto d = base64_decode(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()), *d);
    auto unpadded = base64_decode(text.substr(0, 43));
    ASSERT_FALSE(unpadded);
    EXPECT_EQ(unpadded.error().message, "Invalid padding");
}

// Encoding every length from 0 to 300 matches OpenSSL's output and decodes back.
TEST(Base64Strict, EncodeRoundTrip) {
    for (std::size_t n = 0; n <= 300; ++n) {
        auto const bytes = pod_test::plain_of(n, static_cast<std::uint8_t>(n));
        std::string const text = base64_encode(bytes);
        ASSERT_EQ(text, pod_test::b64(bytes)) << n;
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << n;
        ASSERT_EQ(*back, bytes) << n;
    }
}

// Long texts go through the encoder in pieces and the decoder a group at a time: lengths around a
// piece's end round-trip, and a fault anywhere in a long text is named at its offset.
TEST(Base64Strict, LongTexts) {
    for (std::size_t n : {3071u, 3072u, 3073u, 6145u, 100000u}) {
        auto const bytes = pod_test::plain_of(n, static_cast<std::uint8_t>(n));
        std::string const text = base64_encode(bytes);
        ASSERT_EQ(text, pod_test::b64(bytes)) << n;
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << n;
        ASSERT_EQ(*back, bytes) << n;
    }
    std::string const text = base64_encode(pod_test::plain_of(30000, 5));
    struct Row {
        std::size_t at;
        char byte;
        std::string error;
    } const rows[] = {
        {0, '-', "Invalid symbol 45, offset 0."},
        {17, '\n', "Invalid symbol 10, offset 17."},
        {20001, '=', "Invalid symbol 61, offset 20001."},
        {39997, '*', "Invalid symbol 42, offset 39997."},  // in the last group
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.at);
        std::string bad = text;
        bad[r.at] = r.byte;
        auto d = base64_decode(bad);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message, r.error);
    }
}

// Every byte that is no symbol is found wherever it stands in a long text: at each place of the
// 16-symbol steps of the fast path, in its last steps and in the tail it leaves to the tables.
TEST(Base64Strict, EveryForeignByteAtEveryPlace) {
    std::string const text = base64_encode(pod_test::plain_of(300, 9));  // 400 symbols
    std::string const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t const places[] = {0, 1, 7, 15, 16, 31, 200, 359, 370, 383, 384, 391, 395};
    for (int b = 0; b < 256; ++b) {
        if (alphabet.find(static_cast<char>(b)) != std::string::npos) continue;
        for (std::size_t at : places) {
            std::string bad = text;
            bad[at] = static_cast<char>(b);
            auto d = base64_decode(bad);
            ASSERT_FALSE(d) << b << " at " << at;
            EXPECT_EQ(d.error().message, "Invalid symbol " + std::to_string(b) + ", offset " + std::to_string(at) + ".")
                << b << " at " << at;
        }
    }
    // And every symbol decodes to its value at every place of a step.
    for (std::size_t i = 0; i < 64; ++i) {
        std::string t = text;
        for (std::size_t k = 0; k < 16; ++k) t[32 + k] = alphabet[(i + k) % 64];
        auto d = base64_decode(t);
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(base64_encode(*d), t) << i;
    }
}

// Decoding in pieces gives the bytes of the whole text, whatever the pieces' size; the size
// check rejects with the same texts as the whole decoder.
TEST(Base64Strict, PiecesJoinToTheWhole) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 47u, 48u, 49u, 1000u, 1001u, 1002u}) {
        auto const bytes = pod_test::plain_of(n, static_cast<std::uint8_t>(n));
        std::string const text = base64_encode(bytes);
        auto size = services::base64_decoded_size(text);
        ASSERT_TRUE(size) << n;
        ASSERT_EQ(*size, n);
        for (std::size_t piece : {3u, 6u, 48u, 999u}) {
            std::vector<std::uint8_t> out(n);
            for (std::size_t at = 0; at < n; at += piece) {
                std::size_t const len = std::min(piece, n - at);
                ASSERT_TRUE(services::base64_decode_piece(text, at, std::span<std::uint8_t>(out.data() + at, len)));
            }
            EXPECT_EQ(out, bytes) << n << " in pieces of " << piece;
        }
        // Appending pieces of a multiple of 3 gives the whole text.
        std::string joined;
        for (std::size_t at = 0; at < n; at += 48)
            services::base64_encode_append(std::span<std::uint8_t const>(bytes.data() + at, std::min<std::size_t>(48, n - at)), joined);
        EXPECT_EQ(joined, text) << n;
    }
    for (std::string const bad : {"Zm9vY", "Zg=", "Zh==", "Zm 9v"}) {
        auto whole = base64_decode(bad);
        auto size = services::base64_decoded_size(bad);
        ASSERT_FALSE(whole);
        if (size) {
            // Only the symbols of the groups before the last are left to the pieces.
            std::vector<std::uint8_t> out(*size);
            auto st = services::base64_decode_piece(bad, 0, out);
            ASSERT_FALSE(st) << bad;
            EXPECT_EQ(st.error().message, whole.error().message);
        } else {
            EXPECT_EQ(size.error().message, whole.error().message);
        }
    }
}

}  // namespace
