// The content key's cases that need the simulated data protection (another user's blob, a
// CryptProtectData that fails) or a full disk (a cap on file sizes): they stay on this machine.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/win32/sim/crypt_sim.h"
#include "src/services/content_key.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using namespace services;
using pod_test::b64;
using pod_test::current_key;
using pod_test::Key;
using pod_test::key_of;
using pod_test::protect;

class ContentKeySimTest : public pod_test::PodHome {
protected:
    void TearDown() override {
        win::sim::set_protect_user("");
        win::sim::set_protect_failure(false);
        PodHome::TearDown();
    }
};

// A key that the data protection refuses is still usable now, but the command says so, and the
// older key.bin is removed: a later run must not load a stale key.
TEST_F(ContentKeySimTest, SetThatCannotSaveFailsAndLeavesNoStaleFile) {
    set_key(key_of(5));
    ASSERT_TRUE(std::filesystem::exists(key_file_path()));

    win::sim::set_protect_failure(true);
    auto st = asset_set_key(b64(key_of(6)));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "asset key not saved: CryptProtectData failed");
    EXPECT_EQ(current_key(), key_of(6));
    EXPECT_FALSE(std::filesystem::exists(key_file_path()));
    win::sim::set_protect_failure(false);
}

// The disk refuses the new key.bin half-way: a key.bin of another key goes, one holding this very
// key stays (it is not stale).
TEST_F(ContentKeySimTest, SetWhoseWriteFailsRemovesOnlyAStaleFile) {
    struct Row {
        char const* what;
        Key old_key, new_key;
        bool file_stays;
    } const rows[] = {
        {"another key", key_of(11), key_of(12), false},
        {"the same key", key_of(13), key_of(13), true},
    };
    ::signal(SIGXFSZ, SIG_IGN);
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        set_key(r.old_key);
        std::string const old_blob = pod_test::read_all(key_file_path());
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit tight = old;
        tight.rlim_cur = 10;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        auto st = asset_set_key(b64(r.new_key));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message.rfind("asset key not saved: key write: ", 0), 0u) << st.error().message;
        EXPECT_EQ(current_key(), r.new_key);
        if (r.file_stays) EXPECT_EQ(pod_test::read_all(key_file_path()), old_blob);
        else EXPECT_FALSE(std::filesystem::exists(key_file_path()));
    }
}

// A blob that another user protected does not unprotect for this one.
TEST_F(ContentKeySimTest, BlobOfAnotherUserIsRefused) {
    set_key(key_of(8));
    win::sim::set_protect_user("someone-else");
    std::string const foreign = protect(std::string(32, 'k'));
    win::sim::set_protect_user("");
    pod_test::write_all(key_file_path(), foreign);
    auto loaded = asset_load_key();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "CryptUnprotectData failed");
    EXPECT_EQ(current_key(), key_of(8));
}

}  // namespace
