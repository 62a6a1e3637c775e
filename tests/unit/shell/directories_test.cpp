#include <gtest/gtest.h>

#include <fstream>

#include "platform/win32/sim/system_knobs.h"
#include "src/common/directories.h"
#include "tests/support/temp_home.h"

namespace {
namespace fs = std::filesystem;
using win::sim::KnownFolderMode;

// Restores the known-folder knob after each test.
class Directories : public ::testing::Test {
protected:
    void TearDown() override { win::sim::set_documents_folder_mode(KnownFolderMode::Normal); }
    fwtest::TempHome home;
};

void touch(fs::path const& p) { std::ofstream(p) << "x"; }

// documents_dir: the known folder, then USERPROFILE, then the relative .\Documents.
TEST_F(Directories, DocumentsFallbacks) {
    struct Row {
        char const* name;
        KnownFolderMode mode;
        std::optional<std::string> userprofile;
        fs::path expected;  // relative to the temporary root when it starts with "@"
    } const rows[] = {
        {"known folder", KnownFolderMode::Normal, "/profile", "@home/Documents"},
        {"shell fails, profile", KnownFolderMode::Fail, "/profile", "/profile/Documents"},
        {"shell empty, profile", KnownFolderMode::Empty, "/profile", "/profile/Documents"},
        {"empty profile", KnownFolderMode::Fail, "", "Documents"},
        {"no profile", KnownFolderMode::Fail, std::nullopt, "./Documents"},
        {"ill-formed profile", KnownFolderMode::Empty, std::string("/pro\xff" "file"), "./Documents"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        win::sim::set_documents_folder_mode(r.mode);
        home.set("USERPROFILE", r.userprofile);
        fs::path expected = r.expected;
        if (r.expected.string().front() == '@') expected = home.root() / r.expected.string().substr(1);
        EXPECT_EQ(common::documents_dir(), expected);
    }
}

// The XDG documents directory: the variable, else user-dirs.dirs, else $HOME/Documents.
TEST_F(Directories, XdgDocumentsSources) {
    home.set("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(common::documents_dir(), home.home() / "Documents");
    fs::create_directories(home.home() / ".config");
    std::ofstream(home.home() / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(common::documents_dir(), home.home() / "Papers");
    home.set("XDG_DOCUMENTS_DIR", "/elsewhere/docs");
    EXPECT_EQ(common::documents_dir(), fs::path("/elsewhere/docs"));
}

TEST_F(Directories, ProductDirIsBelowDocuments) {
    EXPECT_EQ(common::product_dir(), home.documents() / "Finwhirl");
    EXPECT_FALSE(fs::exists(common::product_dir()));  // not created by asking for it
}

// user_data_dir: the variable when set and not empty, else Documents\Finwhirl\userdata (the
// portable folder beside the executable is covered by the integration tests, which can place one).
TEST_F(Directories, UserDataPrecedence) {
    struct Row {
        char const* name;
        std::optional<std::string> value;
        bool from_variable;
    } const rows[] = {
        {"set", "@custom/data", true},
        {"empty counts as unset", "", false},
        {"unset", std::nullopt, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<std::string> value = r.value;
        if (value && !value->empty() && value->front() == '@') value = (home.root() / value->substr(1)).string();
        home.set("FINWHIRL_USERDATA_DIR", value);
        fs::path got = common::user_data_dir();
        fs::path expected = r.from_variable ? fs::path(*value) : home.product_dir() / "userdata";
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(fs::is_directory(got));
    }
}

TEST_F(Directories, UserDataVariableStaysRelativeAndIsReturnedEvenIfUncreatable) {
    touch(home.root() / "blocker");
    fs::path impossible = home.root() / "blocker" / "data";
    home.set("FINWHIRL_USERDATA_DIR", impossible.string());
    EXPECT_EQ(common::user_data_dir(), impossible);
    EXPECT_FALSE(fs::exists(impossible));

    home.set("FINWHIRL_USERDATA_DIR", "rel/data");
    EXPECT_EQ(common::user_data_dir(), fs::path("rel/data"));
    std::error_code ec;
    fs::remove_all("rel", ec);
}

// choose_log_dir tries Documents\Finwhirl, the user-data directory, then temp\Finwhirl, and
// finally the temporary directory itself with a line on standard error.
TEST_F(Directories, LogDirCandidates) {
    struct Row {
        char const* name;
        bool block_product;
        bool block_userdata;
        bool block_temp_sub;
        fs::path expected;  // relative to the temporary root
        bool stderr_line;
    } const rows[] = {
        {"documents", false, false, false, "home/Documents/Finwhirl", false},
        {"user data", true, false, false, "userdata", false},
        {"temp subfolder", true, true, false, "tmp/Finwhirl", false},
        {"temp itself", true, true, true, "tmp/", true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        fwtest::TempHome inner;
        // A regular file where a directory should be makes the candidate unwritable, even as root.
        auto block = [](fs::path const& dir) {
            fs::create_directories(dir.parent_path());
            touch(dir);
        };
        if (r.block_product) block(inner.product_dir());
        if (r.block_userdata) {
            inner.set("FINWHIRL_USERDATA_DIR", (inner.root() / "blocked" / "userdata").string());
            block(inner.root() / "blocked");
        }
        if (r.block_temp_sub) block(inner.tmp() / "Finwhirl");
        ::testing::internal::CaptureStderr();
        fs::path got = common::choose_log_dir();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, inner.root() / r.expected);
        EXPECT_EQ(err, r.stderr_line ? "[fin] no writable log dir, falling back to temp\n" : "");
        EXPECT_FALSE(fs::exists(got / ".log_probe"));
        // The user-data directory is created whichever candidate wins.
        if (!r.block_userdata) {
            EXPECT_TRUE(fs::is_directory(inner.userdata()));
        }
    }
}

TEST_F(Directories, LogDirIsSettledOnce) {
    fs::path first = common::log_dir();
    home.set("XDG_DOCUMENTS_DIR", (home.root() / "moved").string());
    EXPECT_EQ(common::log_dir(), first);
}

}  // namespace
