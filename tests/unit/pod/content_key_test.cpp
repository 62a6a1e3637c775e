// The content key commands and the data protection behind key.bin: the simulator's here, the
// system's CryptProtectData under Wine. (content_key_sim_test.cpp holds the cases that need the
// simulator or a full disk.)

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "src/services/content_key.h"
#include "src/services/pod_commands.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using namespace services;
using pod_test::b64;
using pod_test::current_key;
using pod_test::Key;
using pod_test::key_of;
using pod_test::protect;
using pod_test::unprotect;

using ContentKeyTest = pod_test::PodHome;

TEST_F(ContentKeyTest, SetStoresInMemoryAndProtectedFile) {
    Key const key = key_of(1);
    ASSERT_TRUE(asset_set_key(b64(key)));
    EXPECT_EQ(current_key(), key);
    std::string const blob = pod_test::read_all(key_file_path());
    EXPECT_EQ(blob.find(std::string(key.begin(), key.end())), std::string::npos);
    EXPECT_EQ(unprotect(blob), std::string(key.begin(), key.end()));
#ifndef _WIN32  // file modes are POSIX's; Windows' owner-only DACL is checked in tests/wine
    struct stat st{};
    ASSERT_EQ(::stat(key_file_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
#endif

    // A later run: nothing in memory, the key comes back from key.bin.
    ASSERT_TRUE(asset_key_clear());
    ASSERT_TRUE(asset_set_key(b64(key_of(2))));
    pod_test::write_all(key_file_path(), blob);
    auto loaded = asset_load_key();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded);
    EXPECT_EQ(current_key(), key);
    EXPECT_EQ(pod_test::read_all(key_file_path()), blob);  // loading never rewrites key.bin
}

// "asset_set_key" with bad text: the rejection, and a key already present stays as it was.
TEST_F(ContentKeyTest, SetRejectsBadKeysAndKeepsTheOldOne) {
    Key const old = key_of(3);
    set_key(old);
    std::string const old_blob = pod_test::read_all(key_file_path());
    struct Row {
        std::string text, error;
    } const rows[] = {
        {b64(pod_test::plain_of(31, 1)), "asset key must be 32 bytes"},
        {b64(pod_test::plain_of(33, 1)), "asset key must be 32 bytes"},
        {b64(pod_test::plain_of(16, 1)), "asset key must be 32 bytes"},
        {"", "asset key must be 32 bytes"},
        {b64(key_of(4)).substr(0, 43), "asset key b64: Invalid padding"},
        {b64(key_of(4)) + "\n", "asset key b64: Invalid symbol 10, offset 44."},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text);
        auto st = asset_set_key(r.text);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, r.error);
        EXPECT_EQ(current_key(), old);
        EXPECT_EQ(pod_test::read_all(key_file_path()), old_blob);
    }
}

// A key whose folder cannot be made (a file stands where the cache folder goes) is still usable
// now, but the command says so and a later run finds no key.
TEST_F(ContentKeyTest, SetWhoseFolderCannotBeMadeFails) {
    set_key(key_of(5));
    ASSERT_TRUE(asset_key_clear());
    std::filesystem::remove_all(m_userdata / "assets-cache");
    pod_test::write_all(m_userdata / "assets-cache", "not a folder");
    auto st2 = asset_set_key(b64(key_of(7)));
    ASSERT_FALSE(st2);
    EXPECT_EQ(st2.error().message.rfind("asset key not saved: key dir: ", 0), 0u) << st2.error().message;
    EXPECT_EQ(current_key(), key_of(7));
    auto loaded = asset_load_key();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded);
}

TEST_F(ContentKeyTest, LoadCases) {
    // No key.bin: false, and a key in memory stays.
    set_key(key_of(8));
    std::filesystem::remove(key_file_path());
    auto none = asset_load_key();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(current_key(), key_of(8));

    struct Row {
        char const* what;
        std::string file;
        std::string error;
    } const rows[] = {
        {"damaged blob", "garbage that is no blob at all, 48 bytes long..", "CryptUnprotectData failed"},
        {"empty file", "", "CryptUnprotectData failed"},
        {"protects 16 bytes", protect(std::string(16, 'k')), "stored key not 32 bytes"},
        {"protects nothing", protect(""), "stored key not 32 bytes"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        pod_test::write_all(key_file_path(), r.file);
        auto loaded = asset_load_key();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, r.error);
        EXPECT_EQ(current_key(), key_of(8));
    }

    // key.bin that exists but is no file: the OS error text.
    std::filesystem::remove(key_file_path());
    std::filesystem::create_directory(key_file_path());
    auto dir = asset_load_key();
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().message.find("(os error " + std::to_string(fwtest::error_is_folder) + ")"), std::string::npos) << dir.error().message;
}

TEST_F(ContentKeyTest, ClearWipesMemoryAndFile) {
    set_key(key_of(9));
    ASSERT_TRUE(asset_key_clear());
    auto k = asset_key();
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().message, "asset key not set");
    EXPECT_FALSE(std::filesystem::exists(key_file_path()));
    EXPECT_TRUE(asset_key_clear());  // no key.bin: still fine

    // key.bin that cannot be deleted: the key is gone from memory all the same.
    set_key(key_of(9));
    std::filesystem::remove(key_file_path());
    std::filesystem::create_directories(key_file_path() / "inside");
    auto st = asset_key_clear();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message.rfind("key clear: ", 0), 0u) << st.error().message;
    EXPECT_FALSE(asset_key());
}

// Clearing what is not there answers success, also when a file stands where a folder belongs.
TEST_F(ContentKeyTest, ClearsOfNothingSucceed) {
    std::filesystem::path const cache = key_file_path().parent_path();
    struct Row {
        char const* what;
        std::filesystem::path file;  // a plain file put in the way, or none
    } const rows[] = {
        {"no cache folder", {}},
        {"a file where the cache folder goes", cache},
        {"a file where its parent goes", cache.parent_path()},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(cache.parent_path());
        if (!r.file.empty()) {
            std::filesystem::create_directories(r.file.parent_path());
            pod_test::write_all(r.file, "in the way");
        }
        auto const key = asset_key_clear();
        EXPECT_TRUE(key) << key.error().message;
        auto const pod = asset_pod_clear();
        EXPECT_TRUE(pod) << pod.error().message;
        if (!r.file.empty()) {
            EXPECT_EQ(pod_test::read_all(r.file), "in the way");
        }
        auto const wipe = asset_cache_wipe();  // removes the cache folders, whatever stands there
        EXPECT_TRUE(wipe) << wipe.error().message;
    }
    std::filesystem::remove_all(cache.parent_path());
}

// The commands read "keyB64" and answer through the responder; the argument's text is wiped.
TEST_F(ContentKeyTest, Commands) {
    std::string const text = b64(key_of(10));
    pod_test::RecordedCall set("asset_set_key", {{"keyB64", text}});
    cmd_asset_set_key(set.call);
    ASSERT_EQ(set.ok, true);
    EXPECT_TRUE(set.value.is_null());
    EXPECT_EQ(current_key(), key_of(10));
    EXPECT_NE(set.call.args["keyB64"].get<std::string>(), text);

    pod_test::RecordedCall missing("asset_set_key", webview::Json::object());
    cmd_asset_set_key(missing.call);
    EXPECT_EQ(missing.ok, false);
    EXPECT_EQ(missing.value, "invalid args `keyB64` for command `asset_set_key`: command asset_set_key missing required key keyB64");

    pod_test::RecordedCall load("asset_load_key", webview::Json::object());
    cmd_asset_load_key(load.call);
    EXPECT_EQ(load.ok, true);
    EXPECT_EQ(load.value, true);

    pod_test::RecordedCall clear("asset_key_clear", webview::Json::object());
    cmd_asset_key_clear(clear.call);
    EXPECT_EQ(clear.ok, true);
    EXPECT_TRUE(clear.value.is_null());

    pod_test::RecordedCall load2("asset_load_key", webview::Json::object());
    cmd_asset_load_key(load2.call);
    EXPECT_EQ(load2.ok, true);
    EXPECT_EQ(load2.value, false);
}

}  // namespace
