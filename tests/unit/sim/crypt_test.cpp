// The data protection of the simulated Windows: per-user keys in owner-only files, blobs that only
// the same user can open, and the folder the keys live in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/win32/sim/crypt_sim.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using pod_test::protect;
using pod_test::unprotect;

// PodHome supplies the temporary m_root that the key paths below are compared with. The tests here
// also choose which user protect and unprotect act for, and that choice outlives a single test.
class DataProtection : public pod_test::PodHome {
protected:
    // The user is put back first, so a test that ended with someone else selected does not pass
    // that user on to the next one.
    void TearDown() override {
        win::sim::set_protect_user("");
        PodHome::TearDown();
    }
};

TEST_F(DataProtection, DataProtectionRoundTripAndOwnerOnlyKeyFile) {
    std::string const secret = "thirty-two bytes of key material";
    std::string const blob = protect(secret);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(blob.find(secret), std::string::npos);  // not in the clear
    EXPECT_EQ(unprotect(blob), secret);
    EXPECT_NE(protect(secret), blob);  // a fresh nonce each time
    EXPECT_EQ(unprotect(protect("")), "");

    auto const key_file = win::sim::protect_key_file();
    EXPECT_EQ(key_file.parent_path(), m_root / "protect");
    struct stat st{};
    ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits: read and write
    // for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key_file.parent_path().c_str(), &st), 0);
    // Only the group and other bits are tested here: a folder with mode 0700 passes, while 0750
    // would leave 0050 and fail.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(DataProtection, DataProtectionRefusesForeignAndDamagedBlobs) {
    std::string const blob = protect("secret");
    ASSERT_FALSE(blob.empty());
    // XOR with 0x40 inverts one bit, so the copy keeps its length and is certain to differ from
    // the blob in that byte.
    auto flip = [&](std::size_t i) {
        std::string b = blob;
        b[i] = static_cast<char>(b[i] ^ 0x40);
        return b;
    };
    // The offsets pick one part of the blob each, as the row names say; the 20-byte cut ends
    // before the nonce byte at 26. A damaged user id must give the same error as a blob of another
    // user, while the other kinds of damage count as invalid data.
    struct Row {
        char const* what;
        std::string blob;
        char const* user;
        win::DWORD error;
    } const rows[] = {
        {"another user", blob, "someone-else", 0x8009000B},
        {"magic", flip(0), "", win::ERROR_INVALID_DATA},
        {"user id", flip(10), "", 0x8009000B},
        {"nonce", flip(26), "", win::ERROR_INVALID_DATA},
        {"ciphertext", flip(36), "", win::ERROR_INVALID_DATA},
        {"tag", flip(blob.size() - 1), "", win::ERROR_INVALID_DATA},
        {"truncated", blob.substr(0, 20), "", win::ERROR_INVALID_DATA},
        {"empty", "", "", win::ERROR_INVALID_DATA},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // Set for every row, because the first one leaves another user selected and the later rows
        // would then be refused for the wrong reason.
        win::sim::set_protect_user(r.user);
        win::DWORD err = 0;
        EXPECT_FALSE(unprotect(r.blob, &err));
        EXPECT_EQ(err, r.error);
    }
    // The other user's own blobs work for them, under their own key file.
    auto const own_file = win::sim::protect_key_file();
    // The path in own_file had to be read before this switch: protect_key_file answers for the
    // user selected at the time of the call.
    win::sim::set_protect_user("someone-else");
    std::string const theirs = protect("theirs");
    EXPECT_EQ(unprotect(theirs), "theirs");
    EXPECT_NE(win::sim::protect_key_file(), own_file);
    EXPECT_TRUE(std::filesystem::exists(win::sim::protect_key_file()));
    win::sim::set_protect_user("");
    // Refusal works in both directions, and the second user's key has not replaced the first,
    // since the blob from the start of the test still opens.
    EXPECT_FALSE(unprotect(theirs));
    EXPECT_EQ(unprotect(blob), "secret");
}

// Many first uses at once make one key: every blob opens afterwards.
TEST_F(DataProtection, ConcurrentFirstUseMakesOneKey) {
    // Sized up front, so each thread writes its own element without a lock and the vector never
    // reallocates under them.
    std::vector<std::string> blobs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i)
        threads.emplace_back([&, i] { blobs[i] = protect("data " + std::to_string(i)); });
    // The blobs may be read only after all the joins, which order the threads' writes before the
    // checks.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(unprotect(blobs[i]), "data " + std::to_string(i));
    }
    std::size_t files = 0;
    for (auto const& e : std::filesystem::directory_iterator(m_root / "protect")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // the key file, no temporary left
}

// Where the key files live: the test folder, else the XDG configuration folder, else ~/.config.
TEST_F(DataProtection, KeyFolderFromTheEnvironment) {
    // The values are copied because setenv may invalidate what getenv returned. The old pointers
    // are afterwards only compared with null, to tell an unset variable from an empty one.
    char const* old_home = std::getenv("HOME");
    std::string const saved_home = old_home ? old_home : "";
    char const* old_xdg = std::getenv("XDG_CONFIG_HOME");
    std::string const saved_xdg = old_xdg ? old_xdg : "";
    // A null pointer means that the variable is removed. The test folder is used as it stands,
    // while the other two places get a finwhirl-sim folder of their own.
    struct Row {
        char const* protect_dir;
        char const* xdg;
        std::filesystem::path expected;
    } const rows[] = {
        {"/x/protect", "/x/xdg", "/x/protect"},
        {"", "/x/xdg", "/x/xdg/finwhirl-sim"},
        {nullptr, "/x/xdg", "/x/xdg/finwhirl-sim"},
        {nullptr, "", m_root / "home" / ".config" / "finwhirl-sim"},
        {nullptr, nullptr, m_root / "home" / ".config" / "finwhirl-sim"},
    };
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    for (auto const& r : rows) {
        SCOPED_TRACE(r.expected);
        if (r.protect_dir) ::setenv("FINWHIRL_SIM_PROTECT_DIR", r.protect_dir, 1);
        else ::unsetenv("FINWHIRL_SIM_PROTECT_DIR");
        if (r.xdg) ::setenv("XDG_CONFIG_HOME", r.xdg, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(win::sim::protect_key_file().parent_path(), r.expected);
    }
    // First use under HOME creates the folder owner-only and the key file 0600.
    EXPECT_FALSE(protect("x").empty());
    // The environment of the last row is still in force, so the key was made under the temporary
    // home and not in the real one.
    struct stat st{};
    ASSERT_EQ(::stat(win::sim::protect_key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(win::sim::protect_key_file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
    else ::unsetenv("HOME");
    if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
