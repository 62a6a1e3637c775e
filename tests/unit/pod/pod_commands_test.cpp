// The asset pod commands: put, plain, has, health, clear, wipe and the page's metadata file.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/base/file.h"
#include "platform/base/virtual_clock.h"
#include "src/services/pod_commands.h"
#include "src/services/pod_file.h"
#include "src/services/pod_format.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using namespace services;
using pod_test::Key;
using pod_test::key_of;
using pod_test::page_asset;
using pod_test::plain_of;
using pod_test::read_all;

class PodCommands : public pod_test::PodHome {
protected:
    void put_ok(std::string const& name, pod_test::PageAsset const& a) {
        auto st = asset_pod_put(name, a.sha, a.data_b64);
        ASSERT_TRUE(st) << st.error().message;
    }
    std::string put_error(std::string const& name, pod_test::PageAsset const& a) {
        auto st = asset_pod_put(name, a.sha, a.data_b64);
        return st ? "ok" : st.error().message;
    }
    // The plain asset as the page decodes it, "null" when absent, or the rejection text.
    std::string plain(std::string const& name) {
        auto r = asset_pod_plain(name);
        if (!r) return r.error().message;
        if (!r->has_value()) return "null";
        return **r;
    }
    std::vector<PodTocEntry> toc(Key const& key) {
        auto t = load_pod_toc(KeyView(key));
        EXPECT_TRUE(t) << t.error().message;
        return t ? *t : std::vector<PodTocEntry>{};
    }
    std::uintmax_t pod_size() { return std::filesystem::file_size(pod_path()); }
};

TEST_F(PodCommands, PutThenPlainHasHealth) {
    Key const key = key_of(1);
    set_key(key);
    auto const a = page_asset(key, plain_of(1000, 3));
    put_ok("fish/koi-1.png", a);

    EXPECT_EQ(plain("fish/koi-1.png"), pod_test::b64(a.plain));
    EXPECT_EQ(plain("fish/koi-2.png"), "null");
    EXPECT_EQ(asset_pod_has("fish/koi-1.png").value_or(false), true);
    EXPECT_EQ(asset_pod_has("fish/koi-2.png").value_or(true), false);
    PodHealth const h = asset_pod_health();
    EXPECT_TRUE(h.exists);
    EXPECT_EQ(h.entries, 1u);
    EXPECT_TRUE(h.keyed);

    // The file: header and table, then one 64 KiB slot holding exactly what the page sent.
    EXPECT_EQ(pod_size(), 3456u + 65536u);
    auto const entries = toc(key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name_hash, fnv1a64("fish/koi-1.png"));
    EXPECT_EQ(entries[0].offset, 3456u);
    EXPECT_EQ(entries[0].length, 1000u);
    EXPECT_EQ(entries[0].capacity, 65536u);
    EXPECT_EQ(pod_test::to_hex(entries[0].sha256), a.sha);
    std::string const file = read_all(pod_path());
    EXPECT_EQ(file.substr(3456, a.slot.size()), std::string(a.slot.begin(), a.slot.end()));
}

// Assets go in and out a piece at a time: sizes around the pieces' ends round-trip, the bytes in
// the file are the page's, and the filler runs on across pieces.
TEST_F(PodCommands, RoundTripsAtPieceBoundaries) {
    Key const key = key_of(21);
    set_key(key);
    std::size_t const put_piece = pod_put_piece, plain_piece = pod_read_piece;
    std::size_t const sizes[] = {1, plain_piece - 1, plain_piece, plain_piece + 1, put_piece - 16, put_piece - 15,
                                 put_piece, 2 * put_piece - 16, 2 * put_piece + 7, 65536 - 16, 65536 - 15};
    std::uint8_t seed = 0;
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        ++seed;
        auto const a = page_asset(key, plain_of(n, seed), seed);
        std::string const name = "sizes/" + std::to_string(n);
        put_ok(name, a);
        EXPECT_EQ(plain(name), pod_test::b64(a.plain));
        auto const t = toc(key);
        auto const e = std::find_if(t.begin(), t.end(), [&](PodTocEntry const& x) { return x.name_hash == fnv1a64(name); });
        ASSERT_NE(e, t.end());
        EXPECT_EQ(e->capacity, (n + 16 + 65535) / 65536 * 65536);
        std::string const file = read_all(pod_path());
        ASSERT_GE(file.size(), std::size_t{e->offset} + e->capacity);
        EXPECT_EQ(file.substr(e->offset, a.slot.size()), std::string(a.slot.begin(), a.slot.end()));
    }
    // Every earlier asset is still whole after the later puts.
    seed = 0;
    for (std::size_t n : sizes) EXPECT_EQ(plain("sizes/" + std::to_string(n)), pod_test::b64(plain_of(n, ++seed))) << n;
}

// A fault the put finds late in a long text, or at the digest, is what it answers even when a
// step around it failed first; the old pod stays and no temporary file is left.
TEST_F(PodCommands, ChecksOfThePagesBytesComeFirst) {
    Key const key = key_of(23);
    set_key(key);
    put_ok("keep", page_asset(key, plain_of(50, 1)));
    std::string const before = read_all(pod_path());
    auto const big = page_asset(key, plain_of(700'000, 2));  // four pieces and more
    std::string late = big.data_b64;
    late[late.size() - 1000] = '*';
    std::string const late_error = "asset b64: Invalid symbol 42, offset " + std::to_string(late.size() - 1000) + ".";
    auto const other_sha = pod_test::sha_hex(plain_of(700'000, 3));
    auto names = [&] {
        std::vector<std::string> out;
        for (auto const& entry : std::filesystem::directory_iterator(cache_dir())) out.push_back(base::path_to_utf8(entry.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto const files_before = names();

    EXPECT_EQ(asset_pod_put("big", big.sha, late).error().message, late_error);
    EXPECT_EQ(asset_pod_put("big", other_sha, big.data_b64).error().message, "asset sha mismatch");
    EXPECT_EQ(read_all(pod_path()), before);
    EXPECT_EQ(names(), files_before);

    // With pond.pod unreadable (a folder), the same answers; the page's bytes right, the read's.
    std::filesystem::rename(pod_path(), cache_dir() / "saved");
    std::filesystem::create_directories(pod_path());
    EXPECT_EQ(asset_pod_put("big", big.sha, late).error().message, late_error);
    EXPECT_EQ(asset_pod_put("big", other_sha, big.data_b64).error().message, "asset sha mismatch");
    EXPECT_EQ(put_error("big", big).rfind("pod read: ", 0), 0u);

    // Without the pod's folder, a rejected put makes none; an accepted one makes it and the pod.
    std::filesystem::remove_all(cache_dir());
    EXPECT_EQ(asset_pod_put("big", other_sha, big.data_b64).error().message, "asset sha mismatch");
    EXPECT_EQ(asset_pod_put("big", big.sha, late).error().message, late_error);
    EXPECT_FALSE(std::filesystem::exists(cache_dir()));
    put_ok("big", big);
    EXPECT_EQ(plain("big"), pod_test::b64(big.plain));
}

// The filler after the asset comes from SplitMix64 seeded with the name hash and the wall clock;
// a long one, written in pieces, is the generator's one stream.
TEST_F(PodCommands, FillerFollowsTheAssetToTheSlotEnd) {
    Key const key = key_of(2);
    set_key(key);
    struct Row {
        char const* name;
        std::size_t plain, slots;  // slots of 64 KiB
    } const rows[] = {{"a", 17, 1}, {"long", 65536 * 5 + 3, 6}};
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(pod_path());
        base::VirtualClock::Options opt;
        opt.start_unix_ns = 1'790'000'000'123'456'789;
        base::VirtualClock vc(opt);
        base::set_clock(&vc);
        auto const a = page_asset(key, plain_of(r.plain, 1));
        auto st = asset_pod_put(r.name, a.sha, a.data_b64);
        EXPECT_TRUE(wait_hardening_idle(60'000));
        base::set_clock(nullptr);
        ASSERT_TRUE(st) << st.error().message;

        std::string const file = read_all(pod_path());
        ASSERT_EQ(file.size(), 3456u + r.slots * 65536u);
        std::vector<std::uint8_t> filler(r.slots * 65536 - a.slot.size());
        fill_filler(filler_seed(fnv1a64(r.name), opt.start_unix_ns), filler);
        EXPECT_EQ(file.substr(3456 + a.slot.size()), std::string(filler.begin(), filler.end()));
    }
}

// Putting a name again: same size reuses the slot, larger appends, smaller keeps the capacity.
TEST_F(PodCommands, RePutSameLargerSmaller) {
    Key const key = key_of(3);
    set_key(key);
    put_ok("x", page_asset(key, plain_of(1000, 1)));
    put_ok("y", page_asset(key, plain_of(2000, 2)));
    auto const size0 = pod_size();

    auto const same = page_asset(key, plain_of(1000, 9), 7);
    put_ok("x", same);
    EXPECT_EQ(pod_size(), size0);
    auto t = toc(key);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].offset, 3456u);
    EXPECT_EQ(plain("x"), pod_test::b64(same.plain));

    // 65521 plain bytes need 131072: no longer fits, goes to the end; the old slot stays as dead bytes.
    auto const larger = page_asset(key, plain_of(65521, 5));
    put_ok("x", larger);
    EXPECT_EQ(pod_size(), size0 + 131072);
    t = toc(key);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].name_hash, fnv1a64("x"));  // keeps its place in the table
    EXPECT_EQ(t[0].offset, size0);
    EXPECT_EQ(t[0].capacity, 131072u);
    EXPECT_EQ(plain("x"), pod_test::b64(larger.plain));
    EXPECT_EQ(plain("y"), pod_test::b64(plain_of(2000, 2)));

    // A smaller asset reuses the big slot in place and keeps its capacity; only 64 KiB of the slot
    // are rewritten, the rest keeps the old bytes.
    std::string const before = read_all(pod_path());
    auto const smaller = page_asset(key, plain_of(10, 6));
    put_ok("x", smaller);
    EXPECT_EQ(pod_size(), size0 + 131072);
    t = toc(key);
    EXPECT_EQ(t[0].offset, size0);
    EXPECT_EQ(t[0].capacity, 131072u);
    EXPECT_EQ(t[0].length, 10u);
    EXPECT_EQ(plain("x"), pod_test::b64(smaller.plain));
    std::string const after = read_all(pod_path());
    EXPECT_EQ(after.substr(size0 + 65536), before.substr(size0 + 65536));

    // Capacity edges: 65520 plain bytes fill one slot, 65521 need two.
    put_ok("edge-a", page_asset(key, plain_of(65520, 1)));
    put_ok("edge-b", page_asset(key, plain_of(65521, 1)));
    t = toc(key);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].capacity, 65536u);
    EXPECT_EQ(t[3].capacity, 131072u);
}

// "expectedSha": any letter case; otherwise the exact digest or "asset sha mismatch", file untouched.
TEST_F(PodCommands, ShaCheck) {
    Key const key = key_of(4);
    set_key(key);
    put_ok("keep", page_asset(key, plain_of(50, 1)));
    std::string const before = read_all(pod_path());
    auto const a = page_asset(key, plain_of(300, 2));
    std::string upper = a.sha;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row {
        std::string sha;
        bool ok;
    } const rows[] = {
        {a.sha.substr(0, 63), false},
        {a.sha + "0", false},
        {"", false},
        {std::string(64, '0'), false},
        {pod_test::sha_hex(plain_of(300, 3)), false},  // digest of other bytes
        {upper, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.sha);
        auto st = asset_pod_put("new", r.sha, a.data_b64);
        if (r.ok) {
            EXPECT_TRUE(st);
        } else {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().message, "asset sha mismatch");
            EXPECT_EQ(read_all(pod_path()), before);
        }
    }
    EXPECT_EQ(plain("new"), pod_test::b64(a.plain));
}

// "dataB64": canonical Base64 of at least 17 bytes (16-byte IV and one asset byte).
TEST_F(PodCommands, SlotDataRules) {
    Key const key = key_of(5);
    set_key(key);
    struct Row {
        std::string data;
        std::string error;
    } const rows[] = {
        {pod_test::b64(plain_of(16, 1)), "asset slot too short"},
        {"", "asset slot too short"},
        {"AAAA AAA=", "asset b64: Invalid symbol 32, offset 4."},
        {"AAAAAAA", "asset b64: Invalid padding"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.data);
        auto st = asset_pod_put("a", pod_test::sha_hex({}), r.data);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, r.error);
    }
    EXPECT_FALSE(std::filesystem::exists(pod_path()));

    auto const one = page_asset(key, plain_of(1, 42));
    put_ok("a", one);
    EXPECT_EQ(pod_size(), 3456u + 65536u);
    auto t = toc(key);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].length, 1u);
    EXPECT_EQ(plain("a"), pod_test::b64(one.plain));
}

// With a pod sealed under key A and key B in memory, a put starts a new table holding only the
// new asset; the old bytes stay in the file.
TEST_F(PodCommands, WrongKeyPutStartsOver) {
    Key const a = key_of(6), b = key_of(7);
    set_key(a);
    put_ok("old", page_asset(a, plain_of(100, 1)));
    auto const size_a = pod_size();

    set_key(b);
    EXPECT_EQ(plain("old"), "pod toc decrypt failed");
    EXPECT_FALSE(asset_pod_has("old").value_or(true));
    PodHealth const h = asset_pod_health();
    EXPECT_TRUE(h.exists);
    EXPECT_EQ(h.entries, 0u);
    EXPECT_TRUE(h.keyed);

    auto const fresh = page_asset(b, plain_of(100, 2));
    put_ok("new", fresh);
    EXPECT_EQ(plain("old"), "null");
    EXPECT_EQ(plain("new"), pod_test::b64(fresh.plain));
    EXPECT_EQ(pod_size(), size_a + 65536);
    auto t = toc(b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].offset, size_a);
}

// A pod whose table is damaged counts as empty for a put; a pod that exists but cannot be read is
// not thrown away: the put fails with the read's error.
TEST_F(PodCommands, DamagedAndUnreadablePods) {
    Key const key = key_of(8);
    set_key(key);
    std::filesystem::create_directories(cache_dir());
    auto const a = page_asset(key, plain_of(10, 1));
    struct Row {
        char const* what;
        std::string file;
        std::uint64_t offset;  // where the new slot goes
    } const rows[] = {
        {"empty file", "", 3456},
        {"short file", "FINPOD1", 3456},  // shorter than header and table: replaced
        {"garbage", std::string(5000, 'g'), 5000},  // longer: its bytes stay as dead ones
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        pod_test::write_all(pod_path(), r.file);
        put_ok("a", a);
        auto t = toc(key);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].offset, r.offset);
        EXPECT_EQ(plain("a"), pod_test::b64(a.plain));
        std::filesystem::remove(pod_path());
    }

    // A flipped bit in the table, as every command sees it.
    put_ok("a", a);
    std::string f = read_all(pod_path());
    f[1000] = static_cast<char>(f[1000] ^ 0x10);
    pod_test::write_all(pod_path(), f);
    EXPECT_EQ(plain("a"), "pod toc decrypt failed");
    EXPECT_FALSE(asset_pod_has("a").value_or(true));
    EXPECT_EQ(asset_pod_health().entries, 0u);

    // pond.pod that is a folder cannot be read: the put fails and the folder is left alone.
    std::filesystem::remove(pod_path());
    std::filesystem::create_directories(pod_path() / "keep");
    std::string const e = put_error("a", a);
    EXPECT_EQ(e.rfind("pod read: ", 0), 0u) << e;
    EXPECT_NE(e.find("(os error " + std::to_string(fwtest::error_is_folder) + ")"), std::string::npos) << e;
    EXPECT_TRUE(std::filesystem::exists(pod_path() / "keep"));
}

// A pod cut short inside a slot's capacity: a new slot goes after every slot of the table, so a
// later in-place put of the cut slot's asset cannot overwrite it.
TEST_F(PodCommands, AppendAfterTheLastSlotOfACutPod) {
    Key const key = key_of(18);
    set_key(key);
    put_ok("a", page_asset(key, plain_of(100, 1)));
    put_ok("b", page_asset(key, plain_of(100, 2)));
    auto t = toc(key);
    ASSERT_EQ(t.size(), 2u);
    std::uint64_t const b_end = std::uint64_t{t[1].offset} + t[1].capacity;
    // Cut within b's filler: b's ciphertext is whole, the file ends well inside its capacity.
    std::filesystem::resize_file(pod_path(), t[1].offset + 16 + 100 + 1000);

    auto const c = page_asset(key, plain_of(100, 3));
    put_ok("c", c);
    t = toc(key);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].offset, b_end);
    auto const b_again = page_asset(key, plain_of(100, 4));
    put_ok("b", b_again);
    EXPECT_EQ(plain("c"), pod_test::b64(c.plain));
    EXPECT_EQ(plain("b"), pod_test::b64(b_again.plain));
    EXPECT_EQ(plain("a"), pod_test::b64(plain_of(100, 1)));
}

// The reader checks a slot's range and digest before it answers.
TEST_F(PodCommands, PlainChecksSlotRangeAndDigest) {
    Key const key = key_of(9);
    set_key(key);
    put_ok("a", page_asset(key, plain_of(100, 1)));
    put_ok("b", page_asset(key, plain_of(100, 2)));

    // A changed ciphertext byte decrypts to other bytes.
    std::string f = read_all(pod_path());
    f[3456 + 16 + 5] = static_cast<char>(f[3456 + 16 + 5] ^ 1);
    pod_test::write_all(pod_path(), f);
    EXPECT_EQ(plain("a"), "pod slot sha mismatch");
    EXPECT_EQ(plain("b"), pod_test::b64(plain_of(100, 2)));

    // Entries reaching past the end of the file; offset + 16 + length is computed without wrapping.
    std::uint32_t const file_size = static_cast<std::uint32_t>(f.size());
    struct Row {
        std::uint32_t offset, length;
    } const rows[] = {
        {file_size - 116, 101},  // one byte past the end
        {file_size - 116, 100},  // ends exactly at the end: in range (then the digest differs)
        {0xFFFFFFF0u, 0x20},     // wraps to a small number in 32 bits
        {3456, 0xFFFFFFFFu},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.offset);
        std::string image = read_all(pod_path());
        auto t = toc(key);
        t[1].offset = r.offset;
        t[1].length = r.length;
        ASSERT_TRUE(seal_pod_toc(image, KeyView(key), t));
        pod_test::write_all(pod_path(), image);
        bool const in_range = std::uint64_t{r.offset} + 16 + r.length <= f.size();
        EXPECT_EQ(plain("b"), in_range ? "pod slot sha mismatch" : "pod slot out of range");
    }
}

// A 65th distinct name does not fit the table: rejected, and the file stays byte for byte.
TEST_F(PodCommands, SixtyFifthAssetOverflows) {
    Key const key = key_of(10);
    set_key(key);
    for (int i = 0; i < 64; ++i) put_ok("n" + std::to_string(i), page_asset(key, plain_of(20, static_cast<std::uint8_t>(i))));
    EXPECT_EQ(asset_pod_health().entries, 64u);
    std::string const before = read_all(pod_path());
    EXPECT_EQ(put_error("n64", page_asset(key, plain_of(20, 1))), "pod toc overflow: 65 entries > cap 64");
    EXPECT_EQ(read_all(pod_path()), before);
    // An existing name still updates.
    auto const update = page_asset(key, plain_of(20, 99));
    put_ok("n3", update);
    EXPECT_EQ(plain("n3"), pod_test::b64(update.plain));
}

TEST_F(PodCommands, StatesWithoutKeyOrPod) {
    // No pod, never a key.
    PodHealth h = asset_pod_health();
    EXPECT_FALSE(h.exists);
    EXPECT_EQ(h.entries, 0u);
    EXPECT_TRUE(h.keyed);
    EXPECT_EQ(plain("a"), "asset key not set");
    EXPECT_EQ(put_error("a", page_asset(key_of(1), plain_of(5, 1))), "asset key not set");
    EXPECT_FALSE(asset_pod_has("a").value_or(true));

    Key const key = key_of(11);
    set_key(key);
    EXPECT_EQ(plain("a"), "pod not found");
    put_ok("a", page_asset(key, plain_of(5, 1)));

    // A pod but no key.
    ASSERT_TRUE(asset_key_clear());
    EXPECT_FALSE(asset_pod_has("a").value_or(true));
    EXPECT_EQ(plain("a"), "asset key not set");
    h = asset_pod_health();
    EXPECT_TRUE(h.exists);
    EXPECT_EQ(h.entries, 0u);
    EXPECT_FALSE(h.keyed);
}

TEST_F(PodCommands, AssetNames) {
    struct Row {
        std::string name;
        bool valid;
    } const rows[] = {
        {"a", true},
        {"a-1/b_2.c", true},
        {"Fish/Koi.v2/x-y_z", true},
        {"..a", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/./b", false},
        {"a/../b", false},
        {"a b", false},
        {"a\\b", false},
        {"a//b", false},
        {"/a", false},
        {"a/", false},
        {"a\xc3\xa9", false},
        {std::string("a\0b", 3), false},
        {"a:b", false},
    };
    Key const key = key_of(12);
    set_key(key);
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(valid_asset_name(r.name), r.valid);
        if (r.valid) continue;
        EXPECT_EQ(put_error(r.name, page_asset(key, plain_of(5, 1))), "asset_pod_put: bad name");
        EXPECT_EQ(plain(r.name), "asset_pod_plain: bad name");
        auto has = asset_pod_has(r.name);
        ASSERT_FALSE(has);
        EXPECT_EQ(has.error().message, "asset_pod_has: bad name");
    }
}

TEST_F(PodCommands, MetaFile) {
    auto st = asset_meta_write("{\"v\":1}");
    ASSERT_FALSE(st);  // the folder is not made for it
    EXPECT_EQ(st.error().message.rfind("meta write: ", 0), 0u) << st.error().message;
    auto none = asset_meta_read();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    Key const key = key_of(13);
    set_key(key);
    put_ok("a", page_asset(key, plain_of(5, 1)));
    std::string const text = "not json at all \xe6\xb1\xa0 {";
    ASSERT_TRUE(asset_meta_write(text));
    auto back = asset_meta_read();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value_or(""), text);
#ifndef _WIN32  // file modes are POSIX's; Windows' owner-only DACL is checked in tests/wine
    EXPECT_EQ(std::filesystem::status(cache_dir() / "_meta.json").permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
#endif

    pod_test::write_all(cache_dir() / "_meta.json", "\xff\xfe");
    auto bad = asset_meta_read();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
}

TEST_F(PodCommands, ClearKeepsMetaWipeRemovesFolders) {
    Key const key = key_of(14);
    set_key(key);
    put_ok("a", page_asset(key, plain_of(5, 1)));
    ASSERT_TRUE(asset_meta_write("{}"));
    ASSERT_TRUE(asset_pod_clear());
    EXPECT_FALSE(std::filesystem::exists(pod_path()));
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "key.bin"));
    EXPECT_TRUE(std::filesystem::exists(cache_dir() / "_meta.json"));
    EXPECT_EQ(asset_key().error().message, "asset key not set");

    set_key(key);
    put_ok("a", page_asset(key, plain_of(5, 1)));
    std::filesystem::create_directories(m_userdata / "assets-cache" / "v1" / "deep");
    pod_test::write_all(m_userdata / "assets-cache" / "v1" / "deep" / "f", "x");
    ASSERT_TRUE(asset_cache_wipe());
    EXPECT_FALSE(std::filesystem::exists(m_userdata / "assets-cache" / "v1"));
    EXPECT_FALSE(std::filesystem::exists(cache_dir()));
    EXPECT_TRUE(std::filesystem::exists(m_userdata / "assets-cache"));
    EXPECT_FALSE(asset_key());
    EXPECT_TRUE(asset_cache_wipe());  // nothing left to wipe
}

// mingw-w64's std::filesystem makes no symbolic links, so this case runs on POSIX only.
#ifndef _WIN32
// Links inside the cache, or a cache folder that is itself a link, are removed as links: what they
// point at outside the cache survives a wipe.
TEST_F(PodCommands, WipeNeverFollowsLinksOutOfTheCache) {
    Key const key = key_of(15);
    set_key(key);
    put_ok("a", page_asset(key, plain_of(5, 1)));
    auto const outside = m_root / "outside";
    std::filesystem::create_directories(outside / "sub");
    pod_test::write_all(outside / "precious.txt", "keep me");
    pod_test::write_all(outside / "sub" / "also.txt", "keep me too");
    std::filesystem::create_directory_symlink(outside, cache_dir() / "dir-link");
    std::filesystem::create_symlink(outside / "precious.txt", cache_dir() / "file-link");
    std::filesystem::create_directory_symlink(outside / "sub", m_userdata / "assets-cache" / "v1");

    ASSERT_TRUE(asset_cache_wipe());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cache_dir())));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_userdata / "assets-cache" / "v1")));
    EXPECT_EQ(read_all(outside / "precious.txt"), "keep me");
    EXPECT_EQ(read_all(outside / "sub" / "also.txt"), "keep me too");
}

// Faults of the folders and files: the put fails with the step and the old pod stays as it was.
#endif

TEST_F(PodCommands, FolderAndWriteFaults) {
    Key const key = key_of(16);
    set_key(key);
    // A file where the cache folder belongs: the folder cannot be made.
    std::filesystem::remove_all(m_userdata / "assets-cache");
    pod_test::write_all(m_userdata / "assets-cache", "file");
    std::string const e = put_error("a", page_asset(key, plain_of(5, 1)));
    EXPECT_EQ(e.rfind("pod dir: ", 0), 0u) << e;
    std::filesystem::remove(m_userdata / "assets-cache");

    // A missing folder is made.
    put_ok("a", page_asset(key, plain_of(5, 1)));
    std::string const before = read_all(pod_path());
    EXPECT_FALSE(before.empty());

    // A full disk (a cap on file sizes) and file modes are POSIX's; on Windows the file's DACL
    // makes it owner-only, which tests/wine/base_file_test.cpp checks as far as Wine keeps it.
#ifndef _WIN32
    // The disk gives out half-way through the new file: the old pod is intact and no temporary
    // file stays behind.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = before.size() + 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string const big = put_error("b", page_asset(key, plain_of(300'000, 2)));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(big.rfind("pod write: ", 0), 0u) << big;
    EXPECT_NE(big.find("(os error 27)"), std::string::npos) << big;
    EXPECT_EQ(read_all(pod_path()), before);
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(cache_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pond.pod"}));  // key.bin went with the folder above
    EXPECT_EQ(plain("a"), pod_test::b64(plain_of(5, 1)));

    // The pod is owner-only.
    EXPECT_EQ(std::filesystem::status(pod_path()).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
#endif
}

// The page commands: arguments by key and in order, answers through the responder.
TEST_F(PodCommands, CommandsThroughTheResponder) {
    Key const key = key_of(17);
    set_key(key);
    auto const a = page_asset(key, plain_of(40, 1));

    pod_test::RecordedCall missing("asset_pod_put", {{"name", "a"}, {"dataB64", a.data_b64}});
    cmd_asset_pod_put(missing.call);
    EXPECT_EQ(missing.ok, false);
    EXPECT_EQ(missing.value,
              "invalid args `expectedSha` for command `asset_pod_put`: command asset_pod_put missing required key expectedSha");
    EXPECT_FALSE(std::filesystem::exists(pod_path()));

    pod_test::RecordedCall put("asset_pod_put", {{"name", "a"}, {"expectedSha", a.sha}, {"dataB64", a.data_b64}});
    cmd_asset_pod_put(put.call);
    EXPECT_EQ(put.ok, true);
    EXPECT_TRUE(put.value.is_null());

    pod_test::RecordedCall get("asset_pod_plain", {{"name", "a"}});
    cmd_asset_pod_plain(get.call);
    EXPECT_EQ(get.ok, true);
    EXPECT_EQ(get.value, pod_test::b64(a.plain));

    pod_test::RecordedCall absent("asset_pod_plain", {{"name", "zz"}});
    cmd_asset_pod_plain(absent.call);
    EXPECT_EQ(absent.ok, true);
    EXPECT_TRUE(absent.value.is_null());

    pod_test::RecordedCall has("asset_pod_has", {{"name", "a"}});
    cmd_asset_pod_has(has.call);
    EXPECT_EQ(has.value, true);

    pod_test::RecordedCall bad("asset_pod_has", {{"name", "a b"}});
    cmd_asset_pod_has(bad.call);
    EXPECT_EQ(bad.ok, false);
    EXPECT_EQ(bad.value, "asset_pod_has: bad name");

    pod_test::RecordedCall health("asset_pod_health", webview::Json::object());
    cmd_asset_pod_health(health.call);
    EXPECT_EQ(health.value, (webview::Json{{"exists", true}, {"entries", 1}, {"keyed", true}}));

    pod_test::RecordedCall meta_w("asset_meta_write", {{"json", "[1]"}});
    cmd_asset_meta_write(meta_w.call);
    EXPECT_EQ(meta_w.ok, true);
    pod_test::RecordedCall meta_r("asset_meta_read", webview::Json::object());
    cmd_asset_meta_read(meta_r.call);
    EXPECT_EQ(meta_r.value, "[1]");

    pod_test::RecordedCall clear("asset_pod_clear", webview::Json::object());
    cmd_asset_pod_clear(clear.call);
    EXPECT_EQ(clear.ok, true);
    pod_test::RecordedCall wipe("asset_cache_wipe", webview::Json::object());
    cmd_asset_cache_wipe(wipe.call);
    EXPECT_EQ(wipe.ok, true);
    pod_test::RecordedCall meta_gone("asset_meta_read", webview::Json::object());
    cmd_asset_meta_read(meta_gone.call);
    EXPECT_EQ(meta_gone.ok, true);
    EXPECT_TRUE(meta_gone.value.is_null());
}

}  // namespace
